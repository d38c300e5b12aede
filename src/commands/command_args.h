// The argument lists of the commands that take arguments, each read with an
// ArgumentReader in the order given here. A reader answers the arguments, or
// the refusal text of the first key that failed.
//
//   create_vault, unlock     masterPassword: string
//   save_vault               vault: a Vault, read from the argument object
//   change_master_password   oldPassword: string; newPassword: string
//   generate_password        length: optional integer 0..255 (absent or null:
//                            the generator's default); lower, upper, digits,
//                            symbols, excludeAmbiguous: booleans
//   copy_to_clipboard        text: string; clearAfterSeconds: integer 0..65535
//   enable_biometrics        reauthDays: optional integer 0..65535 (absent or
//                            null: the default period)
//
// Ranges that the commands themselves demand (a length of 8 to 128, a delay
// of 5 to 300 seconds) are not tested here: the commands answer them with
// their own codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "generator/password_generator.h"
#include "platform/call.h"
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

struct EnableBiometricsArgs {
  std::optional<std::uint16_t> reauthDays;
};

using Refusal = std::string;

[[nodiscard]] Result<MasterPasswordArgs, Refusal> read_master_password_args(std::string_view command,
                                                                            const platform::CallArgs& args);
// The `vault` key's conversion failure is refused with the reader's own
// message (such as "missing field `title`").
[[nodiscard]] Result<SaveVaultArgs, Refusal> read_save_vault_args(std::string_view command,
                                                                  const platform::CallArgs& args);
[[nodiscard]] Result<ChangeMasterPasswordArgs, Refusal> read_change_master_password_args(
    std::string_view command, const platform::CallArgs& args);
[[nodiscard]] Result<generator::GeneratorRequest, Refusal> read_generate_password_args(
    std::string_view command, const platform::CallArgs& args);
[[nodiscard]] Result<CopyToClipboardArgs, Refusal> read_copy_to_clipboard_args(
    std::string_view command, const platform::CallArgs& args);
[[nodiscard]] Result<EnableBiometricsArgs, Refusal> read_enable_biometrics_args(
    std::string_view command, const platform::CallArgs& args);

}  // namespace quillory::commands
