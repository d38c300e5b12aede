// The readers of the already parsed `vault` argument of save_vault, record by
// record. vault_from_value (vault_json.h) reads a whole vault with them.
//
// The tree keeps one value per member name (the last one given), and its
// object members are met in ascending byte order of their names, so a
// "duplicate field" error never arises here and, of several faults in one
// object, the one under the smallest name is reported. Integer members take
// tree integers (signed or unsigned) within their width and refuse floating
// point numbers, integral ones (20.0) included.
//
// Each reader fills `out` (a default-constructed value) or returns false
// with the message in `error`.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/records.h"

namespace quillory::vault {

[[nodiscard]] bool categories_from_value(const nlohmann::json& value, std::vector<Category>& out,
                                         std::string& error);
[[nodiscard]] bool projects_from_value(const nlohmann::json& value, std::vector<Project>& out,
                                       std::string& error);
[[nodiscard]] bool entries_from_value(const nlohmann::json& value, std::vector<Entry>& out,
                                      std::string& error);
[[nodiscard]] bool custom_field_from_value(const nlohmann::json& value, CustomField& out, std::string& error);
[[nodiscard]] bool password_history_item_from_value(const nlohmann::json& value, PasswordHistoryItem& out,
                                                    std::string& error);
[[nodiscard]] bool settings_from_value(const nlohmann::json& value, Settings& out, std::string& error);
[[nodiscard]] bool generator_settings_from_value(const nlohmann::json& value, GeneratorSettings& out,
                                                 std::string& error);

}  // namespace quillory::vault
