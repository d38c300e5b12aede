#include "vault/error_json.h"

#include <string>

namespace quillory::vault {
namespace {

nlohmann::json app_error(std::string_view code, std::string_view message) {
  // nlohmann::json keeps object members in ascending name order, which puts
  // "code" before "message" as the object requires.
  return nlohmann::json{{"code", std::string(code)}, {"message", std::string(message)}};
}

}  // namespace

nlohmann::json vault_error_json(VaultError e) {
  return app_error(error_code(e), error_message(e));
}

nlohmann::json backup_error_json(BackupError e) {
  return app_error(error_code(e), error_message(e));
}

}  // namespace quillory::vault
