// The schema rules every vault obeys on its way into and out of the file.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "vault/records.h"
#include "vault/vault_error.h"

namespace quillory::vault {

// Success, or InvalidData at the first rule that fails.
[[nodiscard]] Result<void, VaultError> validate_vault(const Vault& vault);

// Whether the whole text is an RFC 3339 date-time. Allocates nothing.
[[nodiscard]] bool is_rfc3339(std::string_view text) noexcept;

}  // namespace quillory::vault
