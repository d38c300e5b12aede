#include "platform/linux/file_panel_helper.h"

#include <gio/gio.h>
#include <limits.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

namespace quillory::platform::linux_backend {

namespace {

constexpr std::string_view kOpen = "open";
constexpr std::string_view kSave = "save";
constexpr std::string_view kTitle = "--title";
constexpr std::string_view kName = "--name";
constexpr std::string_view kParent = "--parent";
constexpr std::string_view kFilter = "--filter";
constexpr std::string_view kExtension = "--extension";

}  // namespace

std::string case_insensitive_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern.push_back('[');
      pattern.push_back(static_cast<char>(std::tolower(u)));
      pattern.push_back(static_cast<char>(std::toupper(u)));
      pattern.push_back(']');
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern.push_back('\\');
      pattern.push_back(c);
    } else {
      pattern.push_back(c);
    }
  }
  return pattern;
}

std::vector<std::string> file_panel_helper_arguments(const FilePanelRequest& request) {
  std::vector<std::string> arguments{std::string(request.kind == FilePanelKind::Save ? kSave : kOpen),
                                     std::string(kTitle), request.title};
  if (!request.current_name.empty()) {
    arguments.insert(arguments.end(), {std::string(kName), request.current_name});
  }
  if (!request.parent_window.empty()) {
    arguments.insert(arguments.end(), {std::string(kParent), request.parent_window});
  }
  for (const FileFilter& filter : request.filters) {
    arguments.insert(arguments.end(), {std::string(kFilter), filter.name});
    for (const std::string& extension : filter.extensions) {
      arguments.insert(arguments.end(), {std::string(kExtension), extension});
    }
  }
  return arguments;
}

std::optional<FilePanelRequest> parse_file_panel_helper_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  FilePanelRequest request;
  if (arguments[0] == kOpen) {
    request.kind = FilePanelKind::Open;
  } else if (arguments[0] == kSave) {
    request.kind = FilePanelKind::Save;
  } else {
    return std::nullopt;
  }
  bool titled = false;
  // Every option takes the argument after it as its value, whatever it
  // looks like: a title may start with "--".
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size()) return std::nullopt;
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    if (option == kTitle && !titled) {
      request.title = value;
      titled = true;
    } else if (option == kName && request.current_name.empty() && request.kind == FilePanelKind::Save) {
      request.current_name = value;
    } else if (option == kParent && request.parent_window.empty()) {
      request.parent_window = value;
    } else if (option == kFilter) {
      request.filters.push_back({value, {}});
    } else if (option == kExtension && !request.filters.empty()) {
      request.filters.back().extensions.push_back(value);
    } else {
      return std::nullopt;
    }
  }
  if (!titled) return std::nullopt;
  return request;
}

HelperAnswer read_file_panel_helper_answer(std::string_view printed) {
  if (printed.empty()) return {true, std::nullopt};
  if (printed.back() == '\n') printed.remove_suffix(1);
  const bool one_absolute_path = !printed.empty() && printed.front() == '/' && printed.size() < PATH_MAX &&
                                 printed.find('\n') == std::string_view::npos &&
                                 printed.find('\0') == std::string_view::npos;
  if (!one_absolute_path) return {false, std::nullopt};
  return {true, std::string(printed)};
}

bool portal_serves_file_panels(const std::function<const char*(const char*)>& environment,
                               const std::function<bool(const std::filesystem::path&)>& exists) {
  // GTK 3's own rule for GtkFileChooserNative: always in a sandbox, and
  // elsewhere only when asked, with a value whose first character is "1".
  if (exists("/.flatpak-info")) return true;
  if (environment("SNAP") != nullptr) return true;
  const char* asked = environment("GTK_USE_PORTAL");
  return asked != nullptr && asked[0] == '1';
}

bool portal_serves_file_panels() {
  return portal_serves_file_panels([](const char* name) { return std::getenv(name); },
                                   [](const std::filesystem::path& path) {
                                     std::error_code ignored;
                                     return std::filesystem::exists(path, ignored);
                                   });
}

std::optional<std::filesystem::path> file_panel_helper_for_program(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / ".." / "libexec" / "quillory" / kFilePanelHelperName, folder / kFilePanelHelperName}) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_file_panel_helper() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed) {
    if (auto helper = file_panel_helper_for_program(program)) return helper;
  }
  // Started through the dynamic loader, /proc/self/exe is the loader's.
  const std::filesystem::path installed = QUILLORY_INSTALLED_FILE_PANEL_HELPER;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(installed, ignored)) return installed;
  return std::nullopt;
}

namespace {

// One wait for the helper. The loop ends once no callback of it is still to
// come: each holds a pointer to this, which lives on the waiting stack.
struct HelperRun {
  GMainLoop* loop = nullptr;
  GSubprocess* process = nullptr;
  GCancellable* reading = nullptr;  // the read of the answer, stopped once given up
  int callbacks_to_come = 0;
  bool answered = false;  // the read of the answer has ended, one way or another
  bool given_up = false;
  bool exited_cleanly = false;
  std::string printed;
};

void one_callback_came(HelperRun* run) {
  if (--run->callbacks_to_come == 0) g_main_loop_quit(run->loop);
}

void on_helper_reaped(GObject* source, GAsyncResult* result, gpointer data) {
  static_cast<void>(g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr));
  one_callback_came(static_cast<HelperRun*>(data));
}

// The helper is killed, not asked: one stuck on the portal's call reads
// nothing of ours. The wait goes on until it is reaped.
void kill_and_reap(HelperRun* run) {
  g_subprocess_force_exit(run->process);
  ++run->callbacks_to_come;
  g_subprocess_wait_async(run->process, nullptr, on_helper_reaped, run);
}

void on_helper_ended(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
  GSubprocess* helper = G_SUBPROCESS(source);
  GBytes* printed = nullptr;
  GError* error = nullptr;
  if (g_subprocess_communicate_finish(helper, result, &printed, nullptr, &error)) {
    // Read to its end, and the helper reaped.
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(printed, &size));
    if (bytes != nullptr) run->printed.assign(bytes, size);
    run->exited_cleanly = g_subprocess_get_if_exited(helper) && g_subprocess_get_exit_status(helper) == 0;
  } else {
    g_error_free(error);
    // A helper whose answer cannot be read answers nobody.
    if (!run->given_up) kill_and_reap(run);
  }
  if (printed != nullptr) g_bytes_unref(printed);
  run->answered = true;
  one_callback_came(run);
}

// From the loop, once `give_up` is cancelled (on whichever thread). The
// read of the answer stops too, so that nothing else holding the helper's
// pipe (a process it started) keeps the wait going.
gboolean on_given_up(GCancellable*, gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
  if (!run->answered) {
    run->given_up = true;
    g_cancellable_cancel(run->reading);
    kill_and_reap(run);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<std::optional<std::string>, FilePanelHelperError> run_file_panel_helper(
    const std::filesystem::path& helper, const FilePanelRequest& request, GCancellable* give_up) {
  if (give_up != nullptr && g_cancellable_is_cancelled(give_up)) return std::optional<std::string>();
  const std::vector<std::string> arguments = file_panel_helper_arguments(request);
  std::vector<const char*> argv{helper.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  // Standard input from /dev/null, the answer through a pipe, standard
  // error shared (the helper's warnings join the program's); GLib closes
  // every other descriptor in the child.
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (process == nullptr) {
    g_error_free(error);
    return err(FilePanelHelperError::NotStarted);
  }
  HelperRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.process = process;
  run.reading = g_cancellable_new();
  // Reads the pipe to its end and waits for the exit, both from the main
  // loop: nothing here blocks it.
  run.callbacks_to_come = 1;
  g_subprocess_communicate_async(process, nullptr, run.reading, on_helper_ended, &run);
  GSource* watch = nullptr;
  if (give_up != nullptr) {
    watch = g_cancellable_source_new(give_up);
    g_source_set_callback(watch, G_SOURCE_FUNC(on_given_up), &run, nullptr);
    g_source_attach(watch, nullptr);
  }
  g_main_loop_run(run.loop);
  if (watch != nullptr) {
    g_source_destroy(watch);
    g_source_unref(watch);
  }
  g_main_loop_unref(run.loop);
  g_object_unref(run.reading);
  g_object_unref(process);

  if (run.given_up) return std::optional<std::string>();
  if (!run.exited_cleanly) return err(FilePanelHelperError::Failed);
  HelperAnswer answer = read_file_panel_helper_answer(run.printed);
  if (!answer.accepted) return err(FilePanelHelperError::AnswerRefused);
  return std::move(answer.path);
}

}  // namespace quillory::platform::linux_backend
