// The reader of the decrypted vault text, record by record, over one
// JsonPullReader. read_vault_text (vault_json.h) reads a whole vault with
// it; it is public so that each record's rules can be pinned alone.
//
// It reads the next value of `reader` as its record, into a
// default-constructed `out` (absent defaulted members keep the defaults
// `out` was built with). On failure it returns false with the message in
// reader.error(); `out` is then partly filled and must be dropped.
#pragma once

#include "platform/json_pull_reader.h"
#include "vault/records.h"

namespace quillory::vault {

// Reads the next value of `reader` as a Record: Vault or any record inside
// it (Category, Project, Entry, CustomField, PasswordHistoryItem, Settings,
// GeneratorSettings).
template <class Record>
[[nodiscard]] bool deserialize(platform::JsonPullReader& reader, Record& out);

}  // namespace quillory::vault
