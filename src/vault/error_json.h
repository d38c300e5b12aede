// The AppError objects of the vault's two error tables: {"code", "message"},
// in that order.
#pragma once

#include <nlohmann/json.hpp>

#include "vault/backup_error.h"
#include "vault/vault_error.h"

namespace quillory::vault {

[[nodiscard]] nlohmann::json vault_error_json(VaultError e);
[[nodiscard]] nlohmann::json backup_error_json(BackupError e);

}  // namespace quillory::vault
