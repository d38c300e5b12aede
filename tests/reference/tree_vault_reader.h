// The reader of the `vault` argument of save_vault from an nlohmann::json
// tree: how the argument was read while the shell parsed the page's messages
// into trees. The program reads a JsonDocument now (vault_from_value); this
// reader stays as the reference that the tests and the fuzz target hold it
// to, never in the program.
//
// The tree keeps one value per member name (the last one given), and its
// object members are met in ascending byte order of their names, so a
// "duplicate field" error never arises here and, of several faults in one
// object, the one under the smallest name is reported. Integer members take
// tree integers (signed or unsigned) within their width and refuse floating
// point numbers, integral ones (20.0) included.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "vault/records.h"

namespace quillory::reference {

// Reads `value` as a T: Vault or any record inside it (Category, Project,
// Entry, CustomField, PasswordHistoryItem, Settings, GeneratorSettings), or
// a list of categories, projects or entries. Fills `out` (a
// default-constructed value) or returns false with the message in `error`.
template <class T>
[[nodiscard]] bool from_tree(const nlohmann::json& value, T& out, std::string& error);

[[nodiscard]] Result<vault::Vault, std::string> vault_from_tree(const nlohmann::json& value);

}  // namespace quillory::reference
