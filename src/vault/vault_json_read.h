// The readers of the decrypted vault text, record by record, over one
// JsonPullReader. read_vault_text (vault_json.h) reads a whole vault with
// them; they are public so that each record's rules can be pinned alone.
//
// Each reader reads the next value of `reader` as its record, into a
// default-constructed `out` (absent defaulted members keep the defaults
// `out` was built with). On failure it returns false with the message in
// reader.error(); `out` is then partly filled and must be dropped.
#pragma once

#include "vault/json_pull_reader.h"
#include "vault/records.h"

namespace quillory::vault {

[[nodiscard]] bool deserialize_vault(JsonPullReader& reader, Vault& out);
[[nodiscard]] bool deserialize_category(JsonPullReader& reader, Category& out);
[[nodiscard]] bool deserialize_project(JsonPullReader& reader, Project& out);
[[nodiscard]] bool deserialize_entry(JsonPullReader& reader, Entry& out);
[[nodiscard]] bool deserialize_custom_field(JsonPullReader& reader, CustomField& out);
[[nodiscard]] bool deserialize_password_history_item(JsonPullReader& reader, PasswordHistoryItem& out);
[[nodiscard]] bool deserialize_settings(JsonPullReader& reader, Settings& out);
[[nodiscard]] bool deserialize_generator_settings(JsonPullReader& reader, GeneratorSettings& out);

}  // namespace quillory::vault
