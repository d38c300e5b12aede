#include "platform/linux/page_call.h"

#include <sodium.h>

#include <array>
#include <utility>

namespace quillory::platform::linux_backend {

namespace {

bool same_key(std::string_view given, std::string_view expected) {
  // Constant time in the key's contents; the length is not secret.
  return given.size() == expected.size() && !expected.empty() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

std::variant<PageCall, std::string> read_page_call(std::string_view message, std::string_view call_key) {
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::string(kNotFromAppPage);
  auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), call_key)) {
    return std::string(kNotFromAppPage);
  }
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return std::string(kNotFromAppPage);
  PageCall call{cmd->get<std::string>(), nlohmann::json::object()};
  auto args = parsed.find("args");
  if (args != parsed.end()) {
    if (!args->is_object()) return "invalid args for command " + call.name + ": expected a JSON object";
    call.args = std::move(*args);
  }
  return call;
}

bool is_app_page_address(std::string_view address) {
  constexpr std::string_view kOrigin = "quillory://app/";
  return address.substr(0, kOrigin.size()) == kOrigin;
}

std::optional<ShellCommand> builtin_command(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ShellCommand>, 5> kBuiltins{{
      {"shell:event.listen", ShellCommand::ListenToEvent},
      {"shell:event.unlisten", ShellCommand::UnlistenToEvent},
      {"shell:window.is_focused", ShellCommand::IsWindowFocused},
      {"shell:page.renew", ShellCommand::RenewPage},
      {"shell:page.shown", ShellCommand::PageShown},
  }};
  for (const auto& [builtin, command] : kBuiltins) {
    if (name == builtin) return command;
  }
  return std::nullopt;
}

bool is_allowed(const std::vector<ShellPermission>& permissions, ShellCommand command,
                std::string_view window_label) {
  for (const ShellPermission& permission : permissions) {
    if (permission.command == command && permission.window_label == window_label) return true;
  }
  return false;
}

Result<std::string, std::string> handover_text(std::string_view command_name, const nlohmann::json& args) {
  auto handover = args.find("handover");
  if (handover != args.end() && handover->is_object()) {
    std::string text = handover->dump(-1, ' ', true);  // ASCII: it becomes part of a script
    if (text.size() <= kMaxHandoverBytes) return text;
  }
  return err("invalid args for shell command " + std::string(command_name) +
             ": `handover` must be a JSON object of at most " + std::to_string(kMaxHandoverBytes) + " bytes");
}

std::string command_not_found(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string shell_command_not_allowed(std::string_view name) {
  return "shell command " + std::string(name) + " is not allowed";
}

}  // namespace quillory::platform::linux_backend
