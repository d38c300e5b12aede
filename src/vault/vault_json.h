// The vault's JSON form: the writer, and the readers of its two inputs.
//
// read_vault_text reads the decrypted file text: one pass, no document tree,
// duplicate members refused, nothing but white space after the value.
// vault_from_value reads the `vault` argument of save_vault, a value of the
// message's JsonDocument (the last of a repeated member wins; members are
// met in byte order). Both refuse the whole input at the first fault, with a
// message in the reader's fixed forms ("missing field `title`", ...).
// Messages never quote a value from the input.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_document.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/records.h"

namespace quillory::vault {

[[nodiscard]] Result<Vault, std::string> read_vault_text(std::string_view text);
[[nodiscard]] Result<Vault, std::string> vault_from_value(platform::JsonValue value);

// Compact JSON text of the whole vault; cannot fail.
[[nodiscard]] SecureBytes serialize_vault(const Vault& vault);

}  // namespace quillory::vault
