// The readers of the vault's records, record by record, over either input:
// the decrypted file text (a JsonPullReader) or the `vault` argument of
// save_vault (a JsonValueReader over the message's document). Both walk the
// same member tables with the same code; they differ only where their inputs
// do: a document has one member per name (the last given) and presents an
// object's members in byte order of their names, so of several faults in one
// object it reports the one under the smallest name and never a duplicate;
// a text has its members in its own order and refuses a name given twice.
// read_vault_text and vault_from_value (vault_json.h) read a whole vault;
// these are public so that each record's rules can be pinned alone.
//
// It reads the next value of `reader` as its record, into a
// default-constructed `out` (absent defaulted members keep the defaults
// `out` was built with). On failure it returns false with the message in
// reader.error(); `out` is then partly filled and must be dropped.
#pragma once

#include "platform/json_document.h"
#include "platform/json_pull_reader.h"
#include "vault/records.h"

namespace quillory::vault {

// Reads the next value of `reader` as a Record: Vault or any record inside
// it (Category, Project, Entry, CustomField, PasswordHistoryItem, Settings,
// GeneratorSettings). Reader is platform::JsonPullReader or
// platform::JsonValueReader.
template <class Reader, class Record>
[[nodiscard]] bool deserialize(Reader& reader, Record& out);

}  // namespace quillory::vault
