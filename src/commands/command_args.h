// The argument lists of the commands that take arguments, each read with an
// ArgumentReader in the order given here. A reader answers the arguments, or
// the refusal text of the first key that failed.
//
//   create_vault, unlock     masterPassword: string
//   save_vault               vault: a Vault, converted from the argument tree
//   change_master_password   oldPassword: string; newPassword: string
//   generate_password        length: optional integer 0..255 (absent or null:
//                            the generator's default); lower, upper, digits,
//                            symbols, excludeAmbiguous: booleans
//   copy_to_clipboard        text: string; clearAfterSeconds: integer 0..65535
//
// Ranges that the commands themselves demand (a length of 8 to 128, a delay
// of 5 to 300 seconds) are not tested here: the commands answer them with
// their own codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "generator/password_generator.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/records.h"

namespace quillory::commands {

struct MasterPasswordArgs {
  SecureText masterPassword;
};

struct SaveVaultArgs {
  vault::Vault vault;
};

struct ChangeMasterPasswordArgs {
  SecureText oldPassword;
  SecureText newPassword;
};

struct CopyToClipboardArgs {
  SecureText text;
  std::uint16_t clearAfterSeconds = 0;
};

using Refusal = std::string;

[[nodiscard]] Result<MasterPasswordArgs, Refusal> read_master_password_args(std::string_view command,
                                                                            const nlohmann::json& args);
// The `vault` key's conversion failure is refused with the reader's own
// message (such as "missing field `title`").
[[nodiscard]] Result<SaveVaultArgs, Refusal> read_save_vault_args(std::string_view command,
                                                                  const nlohmann::json& args);
[[nodiscard]] Result<ChangeMasterPasswordArgs, Refusal> read_change_master_password_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] Result<generator::GeneratorRequest, Refusal> read_generate_password_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] Result<CopyToClipboardArgs, Refusal> read_copy_to_clipboard_args(std::string_view command,
                                                                               const nlohmann::json& args);

}  // namespace quillory::commands
