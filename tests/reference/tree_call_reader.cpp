/*
 * Reads a page message into a command name and an argument object, then turns each command's
 * argument object into its typed argument struct. read_tree_call accepts only a JSON object whose
 * "key" matches the call key and whose "cmd" is a string; args default to an empty object. Each
 * tree_*_args function builds a TreeArgumentReader over those args, asks for keys in a fixed
 * order, and on the first empty result returns the reader's stored refusal. The reader keeps only
 * the first refusal, and after one, find yields null for every key, so later reads fail without
 * replacing it.
 */
#include "reference/tree_call_reader.h"

#include <sodium.h>

#include <utility>

#include "reference/tree_vault_reader.h"

namespace quillory::reference {
namespace {

constexpr std::string_view kNotFromAppPage = "call refused: it did not come from the application's page";

// The size test comes first because sodium_memcmp compares exactly expected.size() bytes of both
// sides; an empty expected key never matches, so every message is refused while no call key is
// set.
bool same_key(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && !expected.empty() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// Names a value's type with its article for the "invalid type" texts below, e.g. 3.5 gives "a
// floating-point number"; binary and discarded values fall to the default.
std::string_view json_kind(const nlohmann::json& value) noexcept {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "an integer";
    case nlohmann::json::value_t::number_float:
      return "a floating-point number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

}  // namespace

std::variant<TreeCall, std::string> read_tree_call(std::string_view message, std::string_view call_key) {
  // With exceptions off, malformed text yields a discarded value instead of throwing, which the
  // next check turns into a refusal.
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  // Bad JSON, a wrong key and a missing command all give the same text, so the reply does not say
  // which check failed.
  if (parsed.is_discarded() || !parsed.is_object()) return std::string(kNotFromAppPage);
  auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), call_key)) {
    return std::string(kNotFromAppPage);
  }
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return std::string(kNotFromAppPage);
  TreeCall call{cmd->get<std::string>(), nlohmann::json::object()};
  auto args = parsed.find("args");
  if (args != parsed.end()) {
    // Checked only after the key matched; an absent args keeps the empty object, and only a
    // present non-object one gets a message naming the command.
    if (!args->is_object()) return "invalid args for command " + call.name + ": expected a JSON object";
    call.args = std::move(*args);
  }
  return call;
}

void TreeArgumentReader::refuse(std::string_view key, std::string_view reason) {
  // Later faults return here, so the reported text names the first failing key.
  if (refusal_) return;
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  refusal_ = std::move(text);
}

// An absent optional key returns null with no refusal; callers tell that apart from a failure
// through refused().
const nlohmann::json* TreeArgumentReader::find(std::string_view key, bool optional) {
  if (refusal_) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end()) {
    if (!optional) refuse(key, "missing required key");
    return nullptr;
  }
  return &*it;
}

std::optional<SecureText> TreeArgumentReader::secret_string(std::string_view key) {
  const nlohmann::json* v = find(key, false);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", expected a string");
    return std::nullopt;
  }
  return SecureText(std::string_view(v->get_ref<const std::string&>()));
}

std::optional<bool> TreeArgumentReader::boolean(std::string_view key) {
  const nlohmann::json* v = find(key, false);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", expected a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

const nlohmann::json* TreeArgumentReader::value(std::string_view key) {
  return find(key, false);
}

// Returns nullopt on refusal, an empty inner optional when an optional key is absent or null, else
// the number. A null from find counts as failure whenever any refusal is stored, earlier or new.
std::optional<std::optional<std::uint64_t>> TreeArgumentReader::integer(std::string_view key,
                                                                        std::uint64_t max, bool optional) {
  const bool was_refused = refused();
  const nlohmann::json* v = find(key, optional);
  if (v == nullptr) {
    if (was_refused || refused()) return std::nullopt;
    return std::optional<std::uint64_t>();
  }
  const std::string expected = "expected an integer from 0 to " + std::to_string(max);
  // Null is accepted only for optional keys; for a required one it falls through to "invalid type:
  // null, expected an integer from 0 to …".
  if (optional && v->is_null()) return std::optional<std::uint64_t>();
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > max) {
      refuse(key, "invalid value: " + std::to_string(n) + ", " + expected);
      return std::nullopt;
    }
    return std::optional<std::uint64_t>(n);
  }
  // Signed tree numbers land here; with max 65535, -1 gives "invalid value: -1, expected an
  // integer from 0 to 65535", while 70000 is refused by the unsigned branch above. A float, even
  // 20.0, reaches the type refusal.
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) {
      refuse(key, "invalid value: " + std::to_string(n) + ", " + expected);
      return std::nullopt;
    }
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
  }
  refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", " + expected);
  return std::nullopt;
}

Result<commands::MasterPasswordArgs, Refusal> tree_master_password_args(std::string_view command,
                                                                        const nlohmann::json& args) {
  TreeArgumentReader reader(command, args);
  auto password = reader.secret_string("masterPassword");
  if (!password) return err(reader.refusal());
  return commands::MasterPasswordArgs{std::move(*password)};
}

Result<commands::SaveVaultArgs, Refusal> tree_save_vault_args(std::string_view command,
                                                              const nlohmann::json& args) {
  TreeArgumentReader reader(command, args);
  const nlohmann::json* value = reader.value("vault");
  if (value == nullptr) return err(reader.refusal());
  // The vault reader's message becomes the refusal of key "vault", keeping the command name in the
  // text.
  auto vault = vault_from_tree(*value);
  if (!vault.ok()) {
    reader.refuse("vault", vault.error());
    return err(reader.refusal());
  }
  return commands::SaveVaultArgs{std::move(vault).value()};
}

Result<commands::ChangeMasterPasswordArgs, Refusal> tree_change_master_password_args(
    std::string_view command, const nlohmann::json& args) {
  TreeArgumentReader reader(command, args);
  auto old_password = reader.secret_string("oldPassword");
  if (!old_password) return err(reader.refusal());
  auto new_password = reader.secret_string("newPassword");
  if (!new_password) return err(reader.refusal());
  return commands::ChangeMasterPasswordArgs{std::move(*old_password), std::move(*new_password)};
}

Result<generator::GeneratorRequest, Refusal> tree_generate_password_args(std::string_view command,
                                                                         const nlohmann::json& args) {
  TreeArgumentReader reader(command, args);
  generator::GeneratorRequest request;
  // length is optional: absent or null leaves it empty, any other non-integer or a value beyond
  // its type's range refuses.
  if (!reader.optional_unsigned_integer("length", request.length)) return err(reader.refusal());
  // Each flag is a required boolean read in this order; the pointer to member writes it into
  // request, and the first missing or mistyped one ends the read.
  for (auto [key, field] : {std::pair{"lower", &generator::GeneratorRequest::lower},
                            std::pair{"upper", &generator::GeneratorRequest::upper},
                            std::pair{"digits", &generator::GeneratorRequest::digits},
                            std::pair{"symbols", &generator::GeneratorRequest::symbols},
                            std::pair{"excludeAmbiguous", &generator::GeneratorRequest::excludeAmbiguous}}) {
    auto flag = reader.boolean(key);
    if (!flag) return err(reader.refusal());
    request.*field = *flag;
  }
  return request;
}

Result<commands::CopyToClipboardArgs, Refusal> tree_copy_to_clipboard_args(std::string_view command,
                                                                           const nlohmann::json& args) {
  TreeArgumentReader reader(command, args);
  auto text = reader.secret_string("text");
  if (!text) return err(reader.refusal());
  // The limit comes from std::uint16_t, so 65536 is refused as out of range.
  auto seconds = reader.unsigned_integer<std::uint16_t>("clearAfterSeconds");
  if (!seconds) return err(reader.refusal());
  return commands::CopyToClipboardArgs{std::move(*text), *seconds};
}

Result<commands::EnableBiometricsArgs, Refusal> tree_enable_biometrics_args(std::string_view command,
                                                                            const nlohmann::json& args) {
  TreeArgumentReader reader(command, args);
  commands::EnableBiometricsArgs read;
  // reauthDays absent or null leaves the field empty and still succeeds.
  if (!reader.optional_unsigned_integer("reauthDays", read.reauthDays)) return err(reader.refusal());
  return read;
}

std::optional<std::string> tree_builtin_args_refusal(std::string_view name, platform::ShellCommand command,
                                                     const nlohmann::json& args) {
  // IsWindowFocused needs no event; every other shell command needs a string "event", and no other
  // member of args is checked.
  if (command == platform::ShellCommand::IsWindowFocused) return std::nullopt;
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) {
    return "invalid args for shell command " + std::string(name) + ": `event` must be a string";
  }
  return std::nullopt;
}

}  // namespace quillory::reference
