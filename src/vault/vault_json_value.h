// The reader of the already parsed `vault` argument of save_vault, record by
// record. vault_from_value (vault_json.h) reads a whole vault with it.
//
// The tree keeps one value per member name (the last one given), and its
// object members are met in ascending byte order of their names, so a
// "duplicate field" error never arises here and, of several faults in one
// object, the one under the smallest name is reported. Integer members take
// tree integers (signed or unsigned) within their width and refuse floating
// point numbers, integral ones (20.0) included.
//
// It fills `out` (a default-constructed value) or returns false with the
// message in `error`.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/records.h"

namespace quillory::vault {

// Reads `value` as a T: Vault or any record inside it (Category, Project,
// Entry, CustomField, PasswordHistoryItem, Settings, GeneratorSettings), or
// a list of categories, projects or entries.
template <class T>
[[nodiscard]] bool from_value(const nlohmann::json& value, T& out, std::string& error);

}  // namespace quillory::vault
