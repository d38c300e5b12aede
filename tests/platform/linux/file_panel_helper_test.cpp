// The program's side of the file panel helper: the command line it hands
// the helper, what it takes back as an answer, when the portal serves the
// panels, where the helper is found, and the wait for it, run against fake
// helpers (small shell scripts) that hold their answer until the test lets
// them go.
#include "platform/linux/file_panel_helper.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quillory::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a request with only a title and filters set. Only save_request sets a kind, so this one
// keeps FilePanelRequest's default kind.
FilePanelRequest open_request(std::string title, std::vector<FileFilter> filters = {}) {
  FilePanelRequest request;
  request.title = std::move(title);
  request.filters = std::move(filters);
  return request;
}

// Unlike an open request, a save request also carries a proposed file name and a parent-window
// handle; an empty parent leaves that field empty.
FilePanelRequest save_request(std::string title, std::string name, std::string parent = {}) {
  FilePanelRequest request;
  request.kind = FilePanelKind::Save;
  request.title = std::move(title);
  request.current_name = std::move(name);
  request.parent_window = std::move(parent);
  return request;
}

// Formatting a request as helper arguments and parsing them back must give an equal request, so
// every field survives the command line, including empty titles, empty extension lists and empty
// names. The "--title" case checks that a value spelled like an option is read as the value of the
// option before it and does not start a new option.
TEST(FilePanelHelperArguments, EachRequestComesBackAsItWasSent) {
  const FilePanelRequest requests[] = {
      open_request("Restore backup", {{"Vault", {"json"}}}),
      open_request("Import CSV", {{"CSV", {"csv", "tsv"}}, {"All", {}}}),
      open_request("No filters"),
      // Values that look like options stay values.
      open_request("--title", {{"--filter", {"--extension"}}}),
      open_request(""),
      save_request("Back up vault", "quillory-backup.json", "x11:3a0000c"),
      save_request("Back up vault", "", "wayland:abc-123"),
  };
  for (const FilePanelRequest& request : requests) {
    SCOPED_TRACE(request.title);
    EXPECT_EQ(parse_file_panel_helper_arguments(file_panel_helper_arguments(request)), request);
  }
}

TEST(FilePanelHelperArguments, ACommandLineThatIsNoRequestIsRefused) {
  // Each entry breaks one rule of the helper's grammar: the first word is open or save, a title is
  // required, every option needs its value, an extension follows a filter, title and parent appear
  // at most once, a name belongs only to a save panel, and unknown options are refused. A refusal
  // is std::nullopt, never a partial request.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"open"},                                         // no title
      {"pick", "--title", "T"},                         // neither open nor save
      {"open", "--title"},                              // an option without its value
      {"open", "--title", "T", "--extension", "json"},  // an extension of no filter
      {"open", "--title", "T", "--title", "U"},         // two titles
      {"open", "--title", "T", "--name", "x.json"},     // an open panel proposes no name
      {"save", "--title", "T", "--parent", "a", "--parent", "b"},
      {"open", "--title", "T", "--colour", "red"},
  };
  for (const auto& arguments : refused) {
    // Brackets each argument so that empty ones stay visible in the message: {"open", "--title"}
    // shows as [open][--title], and the empty command line shows as nothing.
    std::string shown;
    for (const auto& argument : arguments) shown += "[" + argument + "]";
    EXPECT_EQ(parse_file_panel_helper_arguments(arguments), std::nullopt) << shown;
  }
}

// The helper's standard output is its answer. Empty output is a cancel: accepted, with no path.
// Otherwise only one absolute path, with at most one trailing newline, is taken, and spaces and
// tabs belong to it. A lone newline, a second line, a blank line after the path, a NUL byte, a
// relative path, a file URI and an overlong path are all refused, with no path.
TEST(FilePanelHelperAnswer, OnlyOneAbsolutePathOrNothingIsTaken) {
  struct Case {
    std::string printed;
    bool accepted;
    std::optional<std::string> path;
  };
  // longest has PATH_MAX - 1 characters. "/" + longest.substr(1) keeps that length and is
  // accepted, while "/" + longest reaches PATH_MAX and is refused, which pins the limit to one
  // character.
  const std::string longest(PATH_MAX - 1, 'a');
  const Case cases[] = {
      {"", true, std::nullopt},  // a cancel
      {"/home/u/backup.json\n", true, "/home/u/backup.json"},
      {"/home/u/backup.json", true, "/home/u/backup.json"},
      {"/home/u/with space\tand tab.json\n", true, "/home/u/with space\tand tab.json"},
      {"/" + longest.substr(1) + "\n", true, "/" + longest.substr(1)},
      {"home/u/backup.json\n", false, std::nullopt},
      {"\n", false, std::nullopt},
      {"/a\n/b\n", false, std::nullopt},
      {"/a\n\n", false, std::nullopt},
      {std::string("/a\0b\n", 5), false, std::nullopt},
      {"/" + longest + "\n", false, std::nullopt},
      {"file:///home/u/backup.json\n", false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters are traced, so the long-path cases do not flood the output.
    SCOPED_TRACE(c.printed.substr(0, 40));
    const HelperAnswer answer = read_file_panel_helper_answer(c.printed);
    EXPECT_EQ(answer.accepted, c.accepted);
    EXPECT_EQ(answer.path, c.path);
  }
}

// The portal serves the panels whenever /.flatpak-info exists or SNAP is set, whatever
// GTK_USE_PORTAL says. Otherwise it serves them only when GTK_USE_PORTAL begins with the character
// 1, as "1" and "1yes" show against "true", "0", "" and " 1". Environment and file system come in
// as functions, so no case touches the real ones.
TEST(FilePanelPortalRule, ThePortalServesInASandboxOrWhenAskedWithOne) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool flatpak_info;
    bool portal;
  };
  const Case cases[] = {
      {{}, false, false},
      {{{"GTK_USE_PORTAL", "1"}}, false, true},
      {{{"GTK_USE_PORTAL", "1yes"}}, false, true},
      {{{"GTK_USE_PORTAL", "0"}}, false, false},
      {{{"GTK_USE_PORTAL", ""}}, false, false},
      {{{"GTK_USE_PORTAL", "true"}}, false, false},
      {{{"GTK_USE_PORTAL", " 1"}}, false, false},
      {{}, true, true},
      {{{"GTK_USE_PORTAL", "0"}}, true, true},
      {{{"SNAP", "/snap/quillory/1"}}, false, true},
  };
  for (const Case& c : cases) {
    // Stands in for getenv: a name missing from the map reads as unset (nullptr), which is a
    // different case from one set to an empty string.
    const auto environment = [&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    const auto exists = [&](const fs::path& path) { return c.flatpak_info && path == "/.flatpak-info"; };
    const auto use = c.environment.find("GTK_USE_PORTAL");
    EXPECT_EQ(portal_serves_file_panels(environment, exists), c.portal)
        << "GTK_USE_PORTAL=" << (use == c.environment.end() ? "(unset)" : "'" + use->second + "'")
        << " flatpak=" << c.flatpak_info << " snap=" << c.environment.count("SNAP");
  }
}

// A folder of the test's own, removed afterwards.
class TemporaryFolder {
 public:
  // mkdtemp replaces the XXXXXX in place and creates the folder under a unique name, so each
  // instance gets its own folder; pattern.data() is the writable buffer it needs.
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillory-helper-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // Removes the folder together with everything written into it, fake helpers and FIFOs included.
  ~TemporaryFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates missing parent folders first, then writes the text and sets the mode. The default
// owner_all makes the file executable, as the fake helper scripts need; owner_read gives a file
// that exists but cannot be run.
void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms::owner_all) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

// With the program at <root>/usr/bin/quillory, the helper is looked for first at
// usr/libexec/quillory/quillory-file-panel under the program's grandparent folder, then beside the
// program. "both" shows that libexec wins, and also that the program file itself need not exist; a
// folder named like the helper is not taken.
TEST(FilePanelHelperLookup, InstalledUnderLibexecElseBesideTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"installed",
       {"usr/bin/quillory", "usr/libexec/quillory/quillory-file-panel"},
       "usr/libexec/quillory/quillory-file-panel"},
      {"build tree", {"usr/bin/quillory", "usr/bin/quillory-file-panel"}, "usr/bin/quillory-file-panel"},
      {"both",
       {"usr/bin/quillory-file-panel", "usr/libexec/quillory/quillory-file-panel"},
       "usr/libexec/quillory/quillory-file-panel"},
      {"neither", {"usr/bin/quillory", "usr/libexec/other/quillory-file-panel"}, std::nullopt},
      {"a folder of that name", {"usr/bin/quillory-file-panel/x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder root;
    for (const std::string& file : c.files) write_file(root.path() / file, "");
    const auto found = file_panel_helper_for_program(root.path() / "usr/bin/quillory");
    EXPECT_EQ(found, c.found ? std::optional<fs::path>(root.path() / *c.found) : std::nullopt);
  }
}

// A fake helper: records its command line, waits until the test writes a
// line into its gate (a FIFO), then prints `answer` and exits with `status`.
class FakeHelper {
 public:
  // The script writes each argument on its own line to the arguments file and notes whether it
  // inherited the marked descriptor. It then blocks reading the FIFO and prints the answer as a
  // printf format, so a C++ "\\n" reaches the shell as backslash-n and comes out as a newline. For
  // example, "/a\\n/b\\n" prints two lines.
  FakeHelper(const std::string& answer, int status) {
    gate_ = folder_.path() / "gate";
    // Opening a FIFO for reading blocks until a writer opens it, and that block is what holds the
    // helper until the test lets it go.
    EXPECT_EQ(mkfifo(gate_.c_str(), 0600), 0);
    path_ = folder_.path() / "quillory-file-panel";
    write_file(path_,
               "#!/bin/sh\n"
               "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > '" +
                   (folder_.path() / "arguments").string() +
                   "'\n"
                   "[ -e /proc/$$/fd/" +
                   std::to_string(kMarkedDescriptor) + " ] && echo yes > '" +
                   (folder_.path() / "inherited").string() +
                   "'\n"
                   "read line < '" +
                   gate_.string() + "'\nprintf '" + answer + "'\nexit " + std::to_string(status) + "\n");
  }

  const fs::path& path() const { return path_; }
  const fs::path& gate() const { return gate_; }
  // Reads back the command line the script recorded, one argument per line, without the script's
  // own path.
  std::vector<std::string> arguments() const {
    std::vector<std::string> lines;
    std::ifstream file(folder_.path() / "arguments");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // The script creates the inherited file only if /proc shows the marked descriptor open in its
  // own process.
  bool inherited_the_marked_descriptor() const { return fs::exists(folder_.path() / "inherited"); }

  // A descriptor the program has open, without close-on-exec.
  static constexpr int kMarkedDescriptor = 57;

 private:
  TemporaryFolder folder_;
  fs::path path_;
  fs::path gate_;
};

// Opens the fake's gate from the main loop, which only runs while the
// program waits for the helper if the wait does not block it.
struct GateOpener {
  // Queues open as an idle source on the default main context, with this as its data. It runs only
  // when someone iterates that context.
  explicit GateOpener(fs::path fifo) : gate(std::move(fifo)) { g_idle_add(open, this); }

  // Opening the FIFO for writing blocks until the fake opens it for reading; the one "go" line
  // then releases it. opened stays false if the open or the write fails, or if the source never
  // ran.
  static gboolean open(gpointer data) {
    auto* self = static_cast<GateOpener*>(data);
    // Blocks until the fake has opened its end: it has started by then.
    const int fd = ::open(self->gate.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      self->opened = write(fd, "go\n", 3) == 3;
      close(fd);
    }
    return G_SOURCE_REMOVE;
  }

  fs::path gate;
  bool opened = false;
};

// The fake answers only after the gate opener, an idle source, has run, so every case checks that
// run_file_panel_helper iterates the main loop while it waits. A nonzero exit is Failed even when
// a valid path was printed; a zero exit with a refused output is AnswerRefused.
TEST(FilePanelHelperRun, TheAnswerArrivesWhileTheMainLoopRuns) {
  struct Case {
    const char* name;
    std::string printed;
    int status;
    bool ok;
    std::optional<std::string> path;
    FilePanelHelperError error;
  };
  const Case cases[] = {
      {"a chosen path", "/home/u/backup.json\\n", 0, true, "/home/u/backup.json", {}},
      {"a cancel", "", 0, true, std::nullopt, {}},
      {"the portal failed", "", 1, false, std::nullopt, FilePanelHelperError::Failed},
      {"a path and a failure", "/home/u/backup.json\\n", 1, false, std::nullopt,
       FilePanelHelperError::Failed},
      {"a relative path", "backup.json\\n", 0, false, std::nullopt, FilePanelHelperError::AnswerRefused},
      {"two paths", "/a\\n/b\\n", 0, false, std::nullopt, FilePanelHelperError::AnswerRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHelper helper(c.printed, c.status);
    GateOpener opener(helper.gate());
    const FilePanelRequest request = save_request("Back up vault", "quillory-backup.json", "x11:1c00007");
    auto answer = run_file_panel_helper(helper.path(), request);
    EXPECT_TRUE(opener.opened) << "the helper answered without the main loop running";
    // The helper must receive exactly file_panel_helper_arguments(request) after its own path.
    EXPECT_EQ(helper.arguments(), file_panel_helper_arguments(request));
    ASSERT_EQ(answer.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(answer.value(), c.path);
    } else {
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

// dup2 clears close-on-exec on the new descriptor, as the next assert confirms. The helper must
// still not see it, so the run has to keep descriptors from the child even when they lack
// close-on-exec.
TEST(FilePanelHelperRun, TheHelperGetsNoDescriptorOfTheProgram) {
  FakeHelper helper("", 0);
  const int marked = dup2(STDERR_FILENO, FakeHelper::kMarkedDescriptor);
  ASSERT_EQ(marked, FakeHelper::kMarkedDescriptor);
  ASSERT_EQ(fcntl(marked, F_GETFD) & FD_CLOEXEC, 0);
  GateOpener opener(helper.gate());
  auto answer = run_file_panel_helper(helper.path(), open_request("Restore backup"));
  // Closed right after the run, so the marked number is free again afterwards.
  close(marked);
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(opener.opened);
  EXPECT_FALSE(helper.inherited_the_marked_descriptor());
}

// A path that does not exist and a file without execute permission both fail as NotStarted. No
// gate opener is needed, since neither script ever runs.
TEST(FilePanelHelperRun, AHelperThatCannotStartIsAnError) {
  TemporaryFolder folder;
  write_file(folder.path() / "not-executable", "#!/bin/sh\n", fs::perms::owner_read);
  for (const fs::path& helper : {folder.path() / "missing", folder.path() / "not-executable"}) {
    auto answer = run_file_panel_helper(helper, open_request("Restore backup"));
    ASSERT_FALSE(answer.ok()) << helper;
    EXPECT_EQ(answer.error(), FilePanelHelperError::NotStarted);
  }
}

// A fake helper that never answers, as one waiting on a portal that took
// the call and never answers: notes its process id, starts a process of its
// own that holds the answer's pipe open too, and waits.
class SilentHelper {
 public:
  // The backgrounded sleep inherits the script's standard output, so the answer pipe stays open
  // even once the shell is killed, and end-of-file alone cannot end the wait. The descendant's pid
  // is written before the started file, so a nonzero started() means both are recorded.
  SilentHelper() {
    path_ = folder_.path() / "quillory-file-panel";
    write_file(path_,
               "#!/bin/sh\n"
               "sleep 600 &\n"
               "echo $! > '" +
                   (folder_.path() / "descendant").string() +
                   "'\n"
                   "echo $$ > '" +
                   (folder_.path() / "started").string() +
                   "'\n"
                   "wait\n");
  }
  // Kills the backgrounded sleep, which nothing else ends; skipped when its pid was never written.
  ~SilentHelper() {
    if (const pid_t descendant = pid_in("descendant"); descendant > 0) kill(descendant, SIGKILL);
  }
  SilentHelper(const SilentHelper&) = delete;
  SilentHelper& operator=(const SilentHelper&) = delete;

  const fs::path& path() const { return path_; }
  // The helper's process id once it has started and holds its pipe, else 0.
  pid_t started() const { return pid_in("started"); }

 private:
  // Returns 0 when the file is missing or holds no number, which callers read as not started yet.
  pid_t pid_in(const char* name) const {
    std::ifstream file(folder_.path() / name);
    pid_t pid = 0;
    return file >> pid ? pid : 0;
  }

  TemporaryFolder folder_;
  fs::path path_;
};

// Has the process left /proc: ended and reaped, not a zombie.
bool has_left(pid_t pid) {
  // A zombie keeps its /proc entry until its parent reaps it, so a missing entry means the process
  // has ended and been waited for.
  return !fs::exists("/proc/" + std::to_string(pid));
}

// The program's window closed while the panel waits: the wait ends as a
// cancel, and the helper has been killed and reaped by then.
TEST(FilePanelHelperRun, GivingUpEndsTheWaitForAHelperThatNeverAnswers) {
  // FromTheLoop cancels from a main-loop timeout, which fires only if the run iterates the loop
  // while waiting. FromAnotherThread needs the cancellation noticed without the loop.
  // BeforeTheStart must not start the helper at all.
  enum class When { FromTheLoop, FromAnotherThread, BeforeTheStart };
  struct Case {
    const char* name;
    When when;
  };
  const Case cases[] = {
      {"from the loop, while the helper waits", When::FromTheLoop},
      {"from another thread, while the helper waits", When::FromAnotherThread},
      {"before the helper starts", When::BeforeTheStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentHelper helper;
    GCancellable* give_up = g_cancellable_new();
    std::thread canceller;
    struct Poll {
      const SilentHelper* helper;
      GCancellable* give_up;
    } state{&helper, give_up};
    switch (c.when) {
      case When::FromTheLoop:
        // Polls every 10 ms, returning G_SOURCE_CONTINUE until the helper has written its started
        // file, then cancels and removes itself.
        g_timeout_add(
            10,
            [](gpointer data) -> gboolean {
              auto* s = static_cast<Poll*>(data);
              if (s->helper->started() == 0) return G_SOURCE_CONTINUE;
              g_cancellable_cancel(s->give_up);
              return G_SOURCE_REMOVE;
            },
            &state);
        break;
      case When::FromAnotherThread:
        // Captures helper and give_up by reference, so the thread has to be joined before this
        // iteration's locals go away.
        canceller = std::thread([&] {
          while (helper.started() == 0) std::this_thread::sleep_for(10ms);
          g_cancellable_cancel(give_up);
        });
        break;
      case When::BeforeTheStart:
        g_cancellable_cancel(give_up);
        break;
    }
    auto answer = run_file_panel_helper(helper.path(), open_request("Restore backup"), give_up);
    // Joined before any assert, since a fatal assert returning with a joinable std::thread would
    // end the program in its destructor.
    if (canceller.joinable()) canceller.join();
    // Giving up counts as a cancel: a successful answer with no path, not an error.
    ASSERT_TRUE(answer.ok()) << error_message(answer.error());
    EXPECT_EQ(answer.value(), std::nullopt);
    if (c.when == When::BeforeTheStart) {
      EXPECT_EQ(helper.started(), 0) << "a helper started for a panel given up already";
    } else {
      ASSERT_NE(helper.started(), 0);
      // started() is the shell's own pid; the descendant sleep is left to SilentHelper's
      // destructor.
      EXPECT_TRUE(has_left(helper.started())) << "the helper was not killed and reaped";
    }
    g_object_unref(give_up);
  }
}

}  // namespace
}  // namespace quillory::platform::linux_backend
