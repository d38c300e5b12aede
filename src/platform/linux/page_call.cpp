#include "platform/linux/page_call.h"

#include <sodium.h>

#include <array>
#include <memory>
#include <optional>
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
  std::optional<JsonDocument> read = JsonDocument::read(message);
  if (!read || read->root().kind() != JsonKind::Object) return std::string(kNotFromAppPage);
  auto document = std::make_unique<const JsonDocument>(std::move(*read));
  const JsonValue root = document->root();
  const std::optional<JsonValue> key = root.find("key");
  if (!key || key->kind() != JsonKind::String || !same_key(key->string(), call_key)) {
    return std::string(kNotFromAppPage);
  }
  const std::optional<JsonValue> cmd = root.find("cmd");
  if (!cmd || cmd->kind() != JsonKind::String) return std::string(kNotFromAppPage);
  std::string name(cmd->string());
  const std::optional<JsonValue> args = root.find("args");
  if (!args) return PageCall{std::move(name), CallArgs()};
  std::optional<CallArgs> object = CallArgs::of(std::move(document), *args);
  if (!object) return "invalid args for command " + name + ": expected a JSON object";
  return PageCall{std::move(name), std::move(*object)};
}

bool is_app_page_address(std::string_view address) {
  constexpr std::string_view kOrigin = "quillory://app/";
  return address.substr(0, kOrigin.size()) == kOrigin;
}

std::optional<ShellCommand> builtin_command(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ShellCommand>, 3> kBuiltins{{
      {"shell:event.listen", ShellCommand::ListenToEvent},
      {"shell:event.unlisten", ShellCommand::UnlistenToEvent},
      {"shell:window.is_focused", ShellCommand::IsWindowFocused},
  }};
  for (const auto& [builtin, command] : kBuiltins) {
    if (name == builtin) return command;
  }
  return std::nullopt;
}

std::optional<std::string> builtin_args_refusal(std::string_view name, ShellCommand command,
                                                const CallArgs& args) {
  switch (command) {
    case ShellCommand::ListenToEvent:
    case ShellCommand::UnlistenToEvent: {
      const std::optional<JsonValue> event = args.object().find("event");
      if (event && event->kind() == JsonKind::String) return std::nullopt;
      return "invalid args for shell command " + std::string(name) + ": `event` must be a string";
    }
    case ShellCommand::IsWindowFocused:
      break;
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

std::string command_not_found(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string shell_command_not_allowed(std::string_view name) {
  return "shell command " + std::string(name) + " is not allowed";
}

}  // namespace quillory::platform::linux_backend
