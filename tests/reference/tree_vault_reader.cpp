// The argument-tree readers (the reference, see the header): each record's
// member table (vault_shapes.h) walked over an nlohmann::json value, one
// value reader per field type.
//
// An object's members come out of the tree in byte order of their names, so
// a record is read by one merge of two sorted lists: the tree's members and
// the record's declared names in byte order (known at compile time). Each
// tree member is compared about once and each field is read by code of its
// own type, with no search and no dispatch by position.
#include "reference/tree_vault_reader.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "vault/json_record.h"
#include "vault/vault_shapes.h"

namespace quillory::reference {

using namespace quillory::vault;
using nlohmann::json;

namespace {

// The kind of a tree value as the messages name it.
std::string_view kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "discarded value";
}

bool invalid_type(const json& value, std::string_view expected, std::string& error) {
  error = "invalid type: ";
  error += kind_of(value);
  error += ", expected ";
  error += expected;
  return false;
}

// Replaces the text of `out` (which may hold a default) with one allocation
// at most, of the exact size.
void assign_text(Text& out, const json& value) {
  const std::string& text = value.get_ref<const std::string&>();
  out.clear();
  out.reserve(text.size());
  out.append(text);
}

// One reader per field type; each reads `value` into `out` or returns false
// with the message in `error`.
bool value_from(const json& value, Text& out, std::string& error);
bool value_from(const json& value, OptionalText& out, std::string& error);
bool value_from(const json& value, bool& out, std::string& error);
template <std::integral Int>
bool value_from(const json& value, Int& out, std::string& error);
template <class T>
bool value_from(const json& value, std::vector<T>& out, std::string& error);
template <VaultRecord Record>
bool value_from(const json& value, Record& out, std::string& error);

bool value_from(const json& value, Text& out, std::string& error) {
  if (!value.is_string()) return invalid_type(value, "a string", error);
  assign_text(out, value);
  return true;
}

// A string, or null for nothing.
bool value_from(const json& value, OptionalText& out, std::string& error) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return invalid_type(value, "a string", error);
  assign_text(out.has_value() ? *out : out.emplace(), value);
  return true;
}

bool value_from(const json& value, bool& out, std::string& error) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean", error);
  out = value.get<bool>();
  return true;
}

// Tree integers (signed or unsigned) within Int's width; never a floating
// point number, an integral one (20.0) included.
template <std::integral Int>
bool value_from(const json& value, Int& out, std::string& error) {
  constexpr std::string_view kind = platform::integer_kind_name<Int>();
  bool in_range = false;
  switch (value.type()) {
    case json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      in_range = number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
      if (in_range) out = static_cast<Int>(number);
      break;
    }
    case json::value_t::number_integer: {
      // A negative number, or one built by code as a signed value.
      const auto number = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<Int>) {
        in_range = number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<Int>::max();
      } else {
        in_range = number >= std::numeric_limits<Int>::min() && number <= std::numeric_limits<Int>::max();
      }
      if (in_range) out = static_cast<Int>(number);
      break;
    }
    case json::value_t::number_float:
      error = "invalid type: floating point, expected ";
      error += kind;
      return false;
    default:
      return invalid_type(value, kind, error);
  }
  if (!in_range) {
    error = "invalid value: integer, expected ";
    error += kind;
  }
  return in_range;
}

// How far ahead of the record being read the next ones are fetched, and how
// many bytes of one record at most.
constexpr std::size_t kRecordsAhead = 2;
constexpr std::size_t kMostRecordBytes = 16 * 1024;
constexpr std::size_t kCacheLine = 64;

// Asks the processor to start loading an object of a list, before it is
// read. Reading a record from the tree is otherwise a chain of cache misses,
// one per member, each waiting for the last. The tree's parser allocates an
// object's members right after the object itself, so the bytes from one
// object of a list to the next one's are most likely the first one's
// members; when the next one lies elsewhere, only its first bytes are asked
// for. A prefetch is only a hint: a wrong guess costs a little bandwidth and
// changes nothing.
void prefetch_object(const json& object, const json* next) {
  if (!object.is_object()) return;
  const auto from = reinterpret_cast<std::uintptr_t>(&object.get_ref<const json::object_t&>());
  std::uintptr_t to = from + kCacheLine;
  if (next != nullptr && next->is_object()) {
    const auto following = reinterpret_cast<std::uintptr_t>(&next->get_ref<const json::object_t&>());
    if (following > from && following - from <= kMostRecordBytes) to = following;
  }
  for (std::uintptr_t line = from; line < to; line += kCacheLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

// An array (never null), each element read as a T.
template <class T>
bool value_from(const json& value, std::vector<T>& out, std::string& error) {
  if (!value.is_array()) return invalid_type(value, "a sequence", error);
  const json::array_t& elements = value.get_ref<const json::array_t&>();
  const std::size_t count = elements.size();
  out.clear();
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (VaultRecord<T>) {
      if (const std::size_t ahead = i + kRecordsAhead; ahead < count) {
        prefetch_object(elements[ahead], ahead + 1 < count ? &elements[ahead + 1] : nullptr);
      }
    }
    if (!value_from(elements[i], out.emplace_back(), error)) return false;
  }
  return true;
}

// The members of an object read by the merge described at the top. The
// declared member at position I (in declaration order) is looked for from
// `at` on; the undeclared names before it are passed over.
template <VaultRecord Record, std::size_t I>
bool object_member(json::object_t::const_iterator& at, const json::object_t::const_iterator end, Record& out,
                   std::uint64_t& seen, std::string& error) {
  constexpr auto& member = kMember<Record, I>;
  for (; at != end; ++at) {
    const int order = std::string_view(at->first).compare(member.name);
    if (order > 0) return true;  // absent
    if (order == 0) {
      seen |= std::uint64_t{1} << I;
      return value_from((at++)->second, out.*member.field, error);
    }
  }
  return true;
}

template <VaultRecord Record>
bool record_from_object(const json::object_t& object, Record& out, std::string& error) {
  static_assert(kMemberCount<Record> <= 64);
  auto at = object.cbegin();
  std::uint64_t seen = 0;
  const bool read = [&]<std::size_t... K>(std::index_sequence<K...>) {
    return (object_member<Record, kByteOrder<Record>[K]>(at, object.cend(), out, seen, error) && ...);
  }
  (std::make_index_sequence<kMemberCount<Record>>{});
  if (!read) return false;
  for (std::size_t i = 0; i < kMemberCount<Record>; ++i) {
    if (kMemberSpecs<Record>[i].required && (seen & (std::uint64_t{1} << i)) == 0) {
      error = missing_field_message(kMemberSpecs<Record>[i].name);
      return false;
    }
  }
  return true;
}

// Element i is member i; see read_record (json_record.h) for the messages.
template <VaultRecord Record>
bool record_from_array(const json::array_t& elements, Record& out, std::string& error) {
  constexpr std::size_t count = kMemberCount<Record>;
  const std::size_t length = elements.size();
  const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto element = [&](const auto& member, std::size_t index) {
      if (index < length) return value_from(elements[index], out.*member.field, error);
      if (member.presence != Presence::Required) return true;
      error = invalid_length_message(index, RecordTable<Record>::length_text);
      return false;
    };
    return (element(kMember<Record, I>, I) && ...);
  }
  (std::make_index_sequence<count>{});
  if (!read) return false;
  if (length > count) {
    error = invalid_length_message(length, kFewerElements);
    return false;
  }
  return true;
}

template <VaultRecord Record>
bool value_from(const json& value, Record& out, std::string& error) {
  if (value.is_object()) return record_from_object(value.get_ref<const json::object_t&>(), out, error);
  if (value.is_array()) return record_from_array(value.get_ref<const json::array_t&>(), out, error);
  return invalid_type(value, RecordTable<Record>::expecting, error);
}

}  // namespace

template <class T>
bool from_tree(const json& value, T& out, std::string& error) {
  return value_from(value, out, error);
}

template bool from_tree(const json&, Vault&, std::string&);
template bool from_tree(const json&, Category&, std::string&);
template bool from_tree(const json&, Project&, std::string&);
template bool from_tree(const json&, Entry&, std::string&);
template bool from_tree(const json&, CustomField&, std::string&);
template bool from_tree(const json&, PasswordHistoryItem&, std::string&);
template bool from_tree(const json&, Settings&, std::string&);
template bool from_tree(const json&, GeneratorSettings&, std::string&);
template bool from_tree(const json&, std::vector<Category>&, std::string&);
template bool from_tree(const json&, std::vector<Project>&, std::string&);
template bool from_tree(const json&, std::vector<Entry>&, std::string&);

Result<Vault, std::string> vault_from_tree(const json& value) {
  Vault vault;
  std::string error;
  if (!value_from(value, vault, error)) return err(std::move(error));
  return vault;
}

}  // namespace quillory::reference
