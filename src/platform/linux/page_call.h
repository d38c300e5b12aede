// Reading one message of the page's bridge, before anything acts on it.
//
// The bridge posts {"key": <per-start key>, "cmd": <name>, "args": <object>}
// as JSON text; a message without "args" has an empty object. A message without the right key did not come
// from the bridge and is refused; so is one whose arguments are not a JSON object. Names that start with
// "shell:" are the shell's own built-in commands and are checked against the configuration's permissions;
// every other name goes to the command handler.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/call.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace quillory::platform::linux_backend {

struct PageCall {
  std::string name;
  CallArgs args;
};

// The call, or the shell's plain-text refusal. The message is read once,
// into the call's arguments (JsonDocument's rules); the caller may wipe it as
// soon as this returns.
[[nodiscard]] std::variant<PageCall, std::string> read_page_call(std::string_view message,
                                                                 std::string_view call_key);

// True for addresses on the application's own origin, quillory://app/.
[[nodiscard]] bool is_app_page_address(std::string_view address);

inline constexpr std::string_view kBuiltinPrefix = "shell:";

// The built-in command a "shell:" name stands for, if it is one.
[[nodiscard]] std::optional<ShellCommand> builtin_command(std::string_view name);

// The refusal of a built-in command's arguments, when they are unusable:
// event.listen and event.unlisten need the event's name as `event`;
// window.theme needs a `theme` that window_theme_of reads.
[[nodiscard]] std::optional<std::string> builtin_args_refusal(std::string_view name, ShellCommand command,
                                                              const CallArgs& args);

// Whether the page of window `window_label` may call `command`.
[[nodiscard]] bool is_allowed(const std::vector<ShellPermission>& permissions, ShellCommand command,
                              std::string_view window_label);

// The `theme` argument of "shell:window.theme": "dark", "light" or "system".
[[nodiscard]] std::optional<WindowTheme> window_theme_of(const CallArgs& args);

// What a page hands to the copy that replaces it ("shell:page.renew"): the
// `handover` argument, a JSON object, as compact JSON text of at most
// kMaxHandoverBytes; or the refusal. The shell does not read it; the page
// keeps secrets out of it.
inline constexpr std::size_t kMaxHandoverBytes = 4096;
[[nodiscard]] Result<std::string, std::string> handover_text(std::string_view command_name,
                                                             const CallArgs& args);

// The plain-text refusals of the shell.
[[nodiscard]] std::string command_not_found(std::string_view name);
[[nodiscard]] std::string shell_command_not_allowed(std::string_view name);
inline constexpr std::string_view kNotFromAppPage =
    "call refused: it did not come from the application's page";

}  // namespace quillory::platform::linux_backend
