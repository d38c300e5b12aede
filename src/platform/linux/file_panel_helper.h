// The file panel helper: a small program of our own (quillory-file-panel)
// that asks the desktop portal (org.freedesktop.portal.FileChooser) for an
// open or save panel and prints the chosen path.
//
// Why a process of its own: the portal tells its callers apart by opening
// /proc/PID/root, which no process of the user may open in a program that is
// not dumpable, and the program never is (crash_dumps.h). The helper is
// started by exec, so the kernel makes it dumpable, and it holds nothing
// worth reading: it is given no secret, no descriptor but /dev/null and a
// pipe for its answer, and it reads no vault.
//
// The program and the helper speak through the command line (the request)
// and the helper's standard output (the answer, one absolute path or
// nothing for a cancel); both sides of that are here, beside the launcher.
// Needs GIO only, no GTK: the helper links it too.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_table.h"
#include "platform/file_chooser.h"
#include "platform/result.h"

namespace quillory::platform::linux_backend {

inline constexpr char kFilePanelHelperName[] = "quillory-file-panel";

enum class FilePanelKind { Open, Save };

struct FilePanelRequest {
  FilePanelKind kind = FilePanelKind::Open;
  std::string title;
  std::string current_name;  // a save panel's proposed name; empty for none
  std::vector<FileFilter> filters;
  // The window the portal attaches the panel to: "x11:<XID in hex>",
  // "wayland:<exported handle>", or empty for none.
  std::string parent_window;

  bool operator==(const FilePanelRequest&) const = default;
};

// "csv" -> "*.[cC][sS][vV]": GTK's glob patterns, the portal's with them,
// are case-sensitive.
[[nodiscard]] std::string case_insensitive_pattern(std::string_view extension);

// The helper's command line after its name, and the request read back from
// it (nullopt for a command line that is not one).
[[nodiscard]] std::vector<std::string> file_panel_helper_arguments(const FilePanelRequest& request);
[[nodiscard]] std::optional<FilePanelRequest> parse_file_panel_helper_arguments(
    const std::vector<std::string>& arguments);

// What the helper printed, as the program takes it: nullopt for a cancel
// (nothing printed), the path for one absolute path with at most a final
// newline. Anything else is refused (not accepted): a relative path, a
// second line, a NUL byte.
struct HelperAnswer {
  bool accepted = false;
  std::optional<std::string> path;
};
[[nodiscard]] HelperAnswer read_file_panel_helper_answer(std::string_view printed);

// Whether GTK 3 would show its file panels through the desktop portal: in
// a Flatpak or Snap sandbox, or when GTK_USE_PORTAL starts with "1" (GTK
// reads nothing else as true). `environment` reads a variable (nullptr when
// unset); `exists` tells whether a file exists.
[[nodiscard]] bool portal_serves_file_panels(const std::function<const char*(const char*)>& environment,
                                             const std::function<bool(const std::filesystem::path&)>& exists);
// The same, for this process.
[[nodiscard]] bool portal_serves_file_panels();

// Where the helper is for a program at `program`: installed, in
// ../libexec/quillory/ from the program's folder; in a build tree, beside
// it. The first that exists; nullopt when neither does.
[[nodiscard]] std::optional<std::filesystem::path> file_panel_helper_for_program(
    const std::filesystem::path& program);
// The same for this process's executable (/proc/self/exe), else the
// configured install folder's.
[[nodiscard]] std::optional<std::filesystem::path> find_file_panel_helper();

enum class FilePanelHelperError {
  NotFound,
  NotStarted,
  Failed,
  AnswerRefused,
};

inline constexpr ErrorRow<FilePanelHelperError> kFilePanelHelperErrors[] = {
    {FilePanelHelperError::NotFound, "NotFound", "filePanelHelperNotFound",
     "the file panel helper is not installed beside the program"},
    {FilePanelHelperError::NotStarted, "NotStarted", "filePanelHelperNotStarted",
     "the file panel helper could not be started"},
    {FilePanelHelperError::Failed, "Failed", "filePanelHelperFailed",
     "the desktop portal did not show a file panel"},
    {FilePanelHelperError::AnswerRefused, "AnswerRefused", "filePanelHelperAnswerRefused",
     "the file panel helper answered something other than one absolute path"},
};
static_assert(rows_in_value_order(kFilePanelHelperErrors));

[[nodiscard]] constexpr std::string_view error_message(FilePanelHelperError e) {
  return error_row(kFilePanelHelperErrors, e).message;
}

// Runs the helper for `request` and waits for it in a nested main loop of
// the default context: the rest of the program (page calls, main-thread
// jobs, a lock) runs meanwhile, as under GTK's own panels. The chosen path,
// or nullopt for a cancel.
//
// A portal may take the call and never answer; `give_up` (may be null) ends
// the wait whatever the portal does: once it is cancelled (before the
// start too), the helper is killed and reaped before this returns, and the
// answer is a cancel, whatever the helper had printed.
[[nodiscard]] Result<std::optional<std::string>, FilePanelHelperError> run_file_panel_helper(
    const std::filesystem::path& helper, const FilePanelRequest& request, GCancellable* give_up = nullptr);

}  // namespace quillory::platform::linux_backend
