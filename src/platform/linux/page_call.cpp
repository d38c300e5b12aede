/*
 * Turns one JSON message of the page's bridge into a command name and its arguments, refusing it
 * unless it carries the start's key. A "shell:" name is then looked up among the built-in
 * commands, whose arguments and permissions are checked by the functions below before the shell
 * acts. A page renewal's handover is re-serialised into bounded ASCII JSON text. The refusals are
 * plain strings that go back to the page.
 */
#include "platform/linux/page_call.h"

#include <sodium.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillory::platform::linux_backend {

namespace {

// An empty expected key matches nothing, so with no key every message is refused, an empty given
// key included.
bool same_key(std::string_view given, std::string_view expected) {
  // Constant time in the key's contents; the length is not secret.
  return given.size() == expected.size() && !expected.empty() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

std::variant<PageCall, std::string> read_page_call(std::string_view message, std::string_view call_key) {
  std::optional<JsonDocument> read = JsonDocument::read(message);
  if (!read || read->root().kind() != JsonKind::Object) return std::string(kNotFromAppPage);
  // The parsed document moves into one heap owner so that CallArgs::of can take it over together
  // with the `args` value found in it.
  auto document = std::make_unique<const JsonDocument>(std::move(*read));
  const JsonValue root = document->root();
  const std::optional<JsonValue> key = root.find("key");
  // A missing, non-string or wrong key gives the same refusal as unreadable text, so the reply
  // does not tell which check failed.
  if (!key || key->kind() != JsonKind::String || !same_key(key->string(), call_key)) {
    return std::string(kNotFromAppPage);
  }
  const std::optional<JsonValue> cmd = root.find("cmd");
  if (!cmd || cmd->kind() != JsonKind::String) return std::string(kNotFromAppPage);
  std::string name(cmd->string());
  const std::optional<JsonValue> args = root.find("args");
  // No `args` at all is an empty argument object; `args` present but not an object is refused
  // below, naming the command.
  if (!args) return PageCall{std::move(name), CallArgs()};
  std::optional<CallArgs> object = CallArgs::of(std::move(document), *args);
  if (!object) return "invalid args for command " + name + ": expected a JSON object";
  return PageCall{std::move(name), std::move(*object)};
}

bool is_app_page_address(std::string_view address) {
  constexpr std::string_view kOrigin = "quillory://app/";
  // substr clamps to the address's length, so an address shorter than the origin compares unequal
  // instead of reading past its end.
  return address.substr(0, kOrigin.size()) == kOrigin;
}

std::optional<ShellCommand> builtin_command(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ShellCommand>, 6> kBuiltins{{
      {"shell:event.listen", ShellCommand::ListenToEvent},
      {"shell:event.unlisten", ShellCommand::UnlistenToEvent},
      {"shell:window.is_focused", ShellCommand::IsWindowFocused},
      {"shell:page.renew", ShellCommand::RenewPage},
      {"shell:page.shown", ShellCommand::PageShown},
      {"shell:window.theme", ShellCommand::SetWindowTheme},
  }};
  // Exact match on the full name, prefix included: "event.listen" without "shell:" finds nothing.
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
    case ShellCommand::SetWindowTheme:
      if (window_theme_of(args)) return std::nullopt;
      return "invalid args for shell command " + std::string(name) +
             ": `theme` must be \"dark\", \"light\" or \"system\"";
    case ShellCommand::IsWindowFocused:
    case ShellCommand::PageShown:
    // Commands with no arguments to check pass whatever they carry.
    case ShellCommand::RenewPage:  // its handover is read where the page is renewed
      break;
  }
  return std::nullopt;
}

std::optional<WindowTheme> window_theme_of(const CallArgs& args) {
  static constexpr std::array<std::pair<std::string_view, WindowTheme>, 3> kThemes{{
      {"dark", WindowTheme::Dark},
      {"light", WindowTheme::Light},
      {"system", WindowTheme::System},
  }};
  const std::optional<JsonValue> theme = args.object().find("theme");
  if (!theme || theme->kind() != JsonKind::String) return std::nullopt;
  // Case-sensitive: "Dark" is not a theme and is refused.
  for (const auto& [text, value] : kThemes) {
    if (theme->string() == text) return value;
  }
  return std::nullopt;
}

bool is_allowed(const std::vector<ShellPermission>& permissions, ShellCommand command,
                std::string_view window_label) {
  // Both the command and the window label must match one entry; an empty list allows nothing.
  for (const ShellPermission& permission : permissions) {
    if (permission.command == command && permission.window_label == window_label) return true;
  }
  return false;
}

namespace {

// Appends `value` as compact JSON text with every character beyond ASCII
// escaped, members in the document's byte order of their names; false once
// the text is longer than `limit`. Every level of nesting appends a bracket
// before it goes deeper, so the limit also bounds the recursion.
bool append_ascii_json(JsonValue value, std::string& out, std::size_t limit) {
  // Checked on entry so that a level already over the limit adds nothing more and stops the
  // recursion.
  if (out.size() > limit) return false;
  switch (value.kind()) {
    case JsonKind::Object: {
      out.push_back('{');
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += nlohmann::json(std::string(value.member_name(i))).dump(-1, ' ', true);
        out.push_back(':');
        if (!append_ascii_json(value.member_value(i), out, limit)) return false;
      }
      out.push_back('}');
      break;
    }
    case JsonKind::Array: {
      out.push_back('[');
      bool first = true;
      for (JsonValue element : value.elements()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_ascii_json(element, out, limit)) return false;
      }
      out.push_back(']');
      break;
    }
    case JsonKind::String:
      out += nlohmann::json(std::string(value.string())).dump(-1, ' ', true);
      break;
    case JsonKind::Number:
      switch (value.number()) {
        case JsonNumber::Unsigned:
          out += std::to_string(value.unsigned_value());
          break;
        case JsonNumber::Signed:
          out += std::to_string(value.signed_value());
          break;
        case JsonNumber::Float:
          // std::to_string would print a fixed six decimals; nlohmann's dump is used for floats
          // instead.
          out += nlohmann::json(value.float_value()).dump();
          break;
      }
      break;
    case JsonKind::Boolean:
      out += value.boolean() ? "true" : "false";
      break;
    case JsonKind::Null:
    // A value that is no JSON kind is written as null rather than failing.
    case JsonKind::Invalid:
      out += "null";
      break;
  }
  // Catches a single string or number that took the text past the limit, which the entry check
  // cannot see.
  return out.size() <= limit;
}

}  // namespace

Result<std::string, std::string> handover_text(std::string_view command_name, const CallArgs& args) {
  const std::optional<JsonValue> handover = args.object().find("handover");
  std::string text;  // ASCII: it becomes part of a script
  // A missing `handover`, one that is not an object, and one whose text exceeds 4096 bytes all get
  // the same refusal; a partly written text is dropped with it.
  if (handover && handover->kind() == JsonKind::Object && append_ascii_json(*handover, text, kMaxHandoverBytes)) {
    return text;
  }
  return err("invalid args for shell command " + std::string(command_name) +
             ": `handover` must be a JSON object of at most " + std::to_string(kMaxHandoverBytes) + " bytes");
}

// Plain texts; the name is copied in unescaped, as the page sent it.
std::string command_not_found(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string shell_command_not_allowed(std::string_view name) {
  return "shell command " + std::string(name) + " is not allowed";
}

}  // namespace quillory::platform::linux_backend
