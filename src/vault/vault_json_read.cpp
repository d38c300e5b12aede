// The record readers: each record's member table (vault_shapes.h) walked by
// the shared record reader (json_record.h), one value reader per field type,
// for either reader of JSON.
#include "vault/vault_json_read.h"

#include <concepts>
#include <vector>

#include "vault/json_record.h"
#include "vault/vault_json.h"
#include "vault/vault_shapes.h"

namespace quillory::vault {
namespace {

using platform::JsonKind;

// One reader per field type; each reads the next value of `reader` into `out`.
template <class Reader>
bool read_value(Reader& reader, Text& out);
template <class Reader>
bool read_value(Reader& reader, OptionalText& out);
template <class Reader>
bool read_value(Reader& reader, bool& out);
template <class Reader, std::integral Int>
bool read_value(Reader& reader, Int& out);
template <class Reader, class T>
bool read_value(Reader& reader, std::vector<T>& out);
template <class Reader, VaultRecord Record>
bool read_value(Reader& reader, Record& out);

template <class Reader>
bool read_value(Reader& reader, Text& out) {
  return reader.read_string(out);
}

// A string, or null for nothing.
template <class Reader>
bool read_value(Reader& reader, OptionalText& out) {
  switch (reader.peek()) {
    case JsonKind::Null:
      out.reset();
      return reader.read_null();
    case JsonKind::String:
      out.emplace();
      return reader.read_string(*out);
    default:
      return reader.fail_invalid_type("a string");
  }
}

template <class Reader>
bool read_value(Reader& reader, bool& out) {
  return reader.read_bool(out);
}

template <class Reader, std::integral Int>
bool read_value(Reader& reader, Int& out) {
  return reader.read_integer(out);
}

// An entry as the writer stores it takes at least about this many bytes (an
// id, a category id, two timestamps and the member names).
constexpr std::size_t kSmallestTypicalEntryBytes = 320;

// Room for the list about to be read. Entries are nearly all of a vault, and
// growing a list of large records element by element costs more than reading
// them. A document knows the length; from a text, the entries are reserved
// from the bytes left, a guess that errs high (capacity that is reserved and
// never touched costs address space, not memory).
template <class Reader, class T>
void reserve_for(Reader& reader, std::vector<T>& out) {
  if constexpr (requires { reader.array_length(); }) {
    out.reserve(reader.array_length());
  } else if constexpr (std::is_same_v<T, Entry>) {
    out.reserve(reader.remaining() / kSmallestTypicalEntryBytes);
  }
}

// An array (never null), each element read as a T.
template <class Reader, class T>
bool read_value(Reader& reader, std::vector<T>& out) {
  reserve_for(reader, out);
  if (!reader.begin_array()) return false;
  out.clear();
  while (reader.next_element()) {
    out.emplace_back();
    if (!read_value(reader, out.back())) return false;
  }
  return !reader.failed();
}

template <class Reader, VaultRecord Record>
bool read_value(Reader& reader, Record& out) {
  return read_record(reader, kShape<Record>, [&](std::size_t index) {
    return visit_member<Record>(index,
                                [&](const auto& member) { return read_value(reader, out.*member.field); });
  });
}

}  // namespace

template <class Reader, class Record>
bool deserialize(Reader& reader, Record& out) {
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
template bool deserialize(platform::JsonValueReader&, Vault&);
template bool deserialize(platform::JsonValueReader&, Category&);
template bool deserialize(platform::JsonValueReader&, Project&);
template bool deserialize(platform::JsonValueReader&, Entry&);
template bool deserialize(platform::JsonValueReader&, CustomField&);
template bool deserialize(platform::JsonValueReader&, PasswordHistoryItem&);
template bool deserialize(platform::JsonValueReader&, Settings&);
template bool deserialize(platform::JsonValueReader&, GeneratorSettings&);

Result<Vault, std::string> read_vault_text(std::string_view text) {
  platform::JsonPullReader reader(text);
  Vault vault;
  if (!read_value(reader, vault) || !reader.finish()) return err(reader.error());
  return vault;
}

Result<Vault, std::string> vault_from_value(platform::JsonValue value) {
  platform::JsonValueReader reader(value);
  Vault vault;
  if (!read_value(reader, vault)) return err(reader.error());
  return vault;
}

}  // namespace quillory::vault
