// The file-text readers: each record's member table (vault_shapes.h) walked
// by the shared record reader (json_record.h), one value reader per field
// type.
#include "vault/vault_json_read.h"

#include <concepts>
#include <vector>

#include "vault/json_record.h"
#include "vault/vault_json.h"
#include "vault/vault_shapes.h"

namespace quillory::vault {
namespace {

// One reader per field type; each reads the next value of `reader` into `out`.
bool read_value(platform::JsonPullReader& reader, Text& out);
bool read_value(platform::JsonPullReader& reader, OptionalText& out);
bool read_value(platform::JsonPullReader& reader, bool& out);
template <std::integral Int>
bool read_value(platform::JsonPullReader& reader, Int& out);
template <class T>
bool read_value(platform::JsonPullReader& reader, std::vector<T>& out);
bool read_value(platform::JsonPullReader& reader, std::vector<Entry>& out);
template <VaultRecord Record>
bool read_value(platform::JsonPullReader& reader, Record& out);

bool read_value(platform::JsonPullReader& reader, Text& out) {
  return reader.read_string(out);
}

// A string, or null for nothing.
bool read_value(platform::JsonPullReader& reader, OptionalText& out) {
  switch (reader.peek()) {
    case platform::JsonKind::Null:
      out.reset();
      return reader.read_null();
    case platform::JsonKind::String:
      out.emplace();
      return reader.read_string(*out);
    default:
      return reader.fail_invalid_type("a string");
  }
}

bool read_value(platform::JsonPullReader& reader, bool& out) {
  return reader.read_bool(out);
}

template <std::integral Int>
bool read_value(platform::JsonPullReader& reader, Int& out) {
  return reader.read_integer(out);
}

// An array (never null), each element read as a T.
template <class T>
bool read_value(platform::JsonPullReader& reader, std::vector<T>& out) {
  if (!reader.begin_array()) return false;
  out.clear();
  while (reader.next_element()) {
    out.emplace_back();
    if (!read_value(reader, out.back())) return false;
  }
  return !reader.failed();
}

// An entry as the writer stores it takes at least about this many bytes (an
// id, a category id, two timestamps and the member names).
constexpr std::size_t kSmallestTypicalEntryBytes = 320;

bool read_value(platform::JsonPullReader& reader, std::vector<Entry>& out) {
  // Entries are nearly all of a vault, and growing a list of large records
  // element by element costs more than reading them, so the list is reserved
  // from the bytes left. The guess errs high; capacity that is reserved and
  // never touched costs address space, not memory.
  out.reserve(reader.remaining() / kSmallestTypicalEntryBytes);
  return read_value<Entry>(reader, out);
}

template <VaultRecord Record>
bool read_value(platform::JsonPullReader& reader, Record& out) {
  return read_record(reader, kShape<Record>, [&](std::size_t index) {
    return visit_member<Record>(index,
                                [&](const auto& member) { return read_value(reader, out.*member.field); });
  });
}

}  // namespace

template <class Record>
bool deserialize(platform::JsonPullReader& reader, Record& out) {
  return read_value(reader, out);
}

template bool deserialize(platform::JsonPullReader&, Vault&);
template bool deserialize(platform::JsonPullReader&, Category&);
template bool deserialize(platform::JsonPullReader&, Project&);
template bool deserialize(platform::JsonPullReader&, Entry&);
template bool deserialize(platform::JsonPullReader&, CustomField&);
template bool deserialize(platform::JsonPullReader&, PasswordHistoryItem&);
template bool deserialize(platform::JsonPullReader&, Settings&);
template bool deserialize(platform::JsonPullReader&, GeneratorSettings&);

Result<Vault, std::string> read_vault_text(std::string_view text) {
  platform::JsonPullReader reader(text);
  Vault vault;
  if (!read_value(reader, vault) || !reader.finish()) return err(reader.error());
  return vault;
}

}  // namespace quillory::vault
