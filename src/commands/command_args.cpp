/*
 * Turns a call's argument object into each command's typed argument struct, with one function per
 * command. Each function builds an ArgumentReader over the command name and its arguments, reads
 * the keys in a fixed order, and stops at the first read that fails, answering the reader's
 * refusal text instead of a struct. Secrets are read as SecureText and moved into the result.
 */
#include "commands/command_args.h"

#include <utility>

#include "commands/arguments.h"
#include "vault/vault_json.h"

namespace quillory::commands {

Result<MasterPasswordArgs, Refusal> read_master_password_args(std::string_view command,
                                                              const platform::CallArgs& args) {
  ArgumentReader reader(command, args);
  auto password = reader.secret_string("masterPassword");
  if (!password) return err(reader.refusal());
  return MasterPasswordArgs{std::move(*password)};
}

Result<SaveVaultArgs, Refusal> read_save_vault_args(std::string_view command,
                                                    const platform::CallArgs& args) {
  ArgumentReader reader(command, args);
  const std::optional<platform::JsonValue> value = reader.value("vault");
  if (!value) return err(reader.refusal());
  auto vault = vault::vault_from_value(*value);
  // A vault that does not convert is refused under the "vault" key with the converter's own error,
  // so refusal() then answers that text.
  if (!vault.ok()) {
    reader.refuse("vault", vault.error());
    return err(reader.refusal());
  }
  return SaveVaultArgs{std::move(vault).value()};
}

Result<ChangeMasterPasswordArgs, Refusal> read_change_master_password_args(std::string_view command,
                                                                           const platform::CallArgs& args) {
  ArgumentReader reader(command, args);
  auto old_password = reader.secret_string("oldPassword");
  if (!old_password) return err(reader.refusal());
  auto new_password = reader.secret_string("newPassword");
  if (!new_password) return err(reader.refusal());
  return ChangeMasterPasswordArgs{std::move(*old_password), std::move(*new_password)};
}

Result<generator::GeneratorRequest, Refusal> read_generate_password_args(std::string_view command,
                                                                         const platform::CallArgs& args) {
  ArgumentReader reader(command, args);
  generator::GeneratorRequest request;
  // This reader answers a bool and writes into request.length; false means the key was refused,
  // while an absent or null key is not a failure.
  if (!reader.optional_unsigned_integer("length", request.length)) return err(reader.refusal());
  // Each key is paired with a pointer to the member it fills, so one loop reads the five booleans
  // in table order and assigns them through request.*field.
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

Result<CopyToClipboardArgs, Refusal> read_copy_to_clipboard_args(std::string_view command,
                                                                 const platform::CallArgs& args) {
  ArgumentReader reader(command, args);
  auto text = reader.secret_string("text");
  if (!text) return err(reader.refusal());
  // The uint16_t type bounds the read to 0..65535; the command itself checks the 5 to 300 second
  // delay.
  auto seconds = reader.unsigned_integer<std::uint16_t>("clearAfterSeconds");
  if (!seconds) return err(reader.refusal());
  return CopyToClipboardArgs{std::move(*text), *seconds};
}

Result<EnableBiometricsArgs, Refusal> read_enable_biometrics_args(std::string_view command,
                                                                  const platform::CallArgs& args) {
  ArgumentReader reader(command, args);
  EnableBiometricsArgs read;
  // As with length, false is a refusal, and an absent or null key leaves reauthDays for the
  // default period.
  if (!reader.optional_unsigned_integer("reauthDays", read.reauthDays)) return err(reader.refusal());
  return read;
}

}  // namespace quillory::commands
