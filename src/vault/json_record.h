// Reading a record (a struct with a fixed list of members) from a
// JsonPullReader or a JsonValueReader, in its object form or its array form.
//
// Contract, for a record with the members of a RecordShape:
// - Object form: members in the order the reader gives them; a name that
//   matches no declared member (exact bytes after unescaping) is skipped with
//   its value; a declared name met twice fails with "duplicate field `x`"
//   (a JsonValueReader never gives a name twice); when the object
//   closes, the first absent required member in declaration order fails with
//   "missing field `x`". Absent members that are not required keep the value
//   the caller gave the record beforehand (its default, or nothing).
// - Array form: element i is member i. The first required member without an
//   element fails with "invalid length N, expected <length text>", N being
//   that member's position; surplus elements fail with
//   "invalid length N, expected fewer elements in array", N the array's length.
// - Any other value fails with "invalid type: <found>, expected <expecting text>".
// - read_member(index) reads the value of member `index`, which is next in
//   the text; it returns false after recording an error in the reader.
// Messages name declared members only, never text from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_pull_reader.h"

namespace quillory::vault {

struct MemberSpec {
  std::string_view name;
  bool required;
};

struct RecordShape {
  std::span<const MemberSpec> members;  // at most 64
  std::string_view expecting;           // "struct Entry"
  std::string_view length_text;         // "struct Entry with 19 elements"
  // The members' positions in byte order of their names, or empty. Only
  // speeds up reading from a reader that gives members in that order.
  std::span<const std::size_t> byte_order = {};

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position of the declared member called `name`, or npos.
  [[nodiscard]] constexpr std::size_t index_of(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name == name) return i;
    }
    return npos;
  }
};

// The reader's messages, shared by both inputs.
[[nodiscard]] inline std::string missing_field_message(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}
[[nodiscard]] inline std::string duplicate_field_message(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}
[[nodiscard]] inline std::string invalid_length_message(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
inline constexpr std::string_view kFewerElements = "fewer elements in array";

template <class Reader, class ReadMember>
[[nodiscard]] bool read_record(Reader& reader, const RecordShape& shape, ReadMember&& read_member) {
  const std::size_t count = shape.members.size();
  switch (reader.peek()) {
    case platform::JsonKind::Object: {
      (void)reader.begin_object();
      std::uint64_t seen = 0;  // one bit per member: a record has at most 64
      // Members usually come in a known order: declaration order in a text
      // the writer made, byte order of the names from a document. The member
      // after the last match in that order is tried first, then all of them.
      const bool by_name = Reader::kMembersInByteOrder && shape.byte_order.size() == count;
      const auto in_order = [&](std::size_t k) { return by_name ? shape.byte_order[k] : k; };
      std::size_t expected = 0;  // in that order
      std::string_view name;
      while (reader.next_member(name)) {
        std::size_t index = RecordShape::npos;
        if (expected < count && shape.members[in_order(expected)].name == name) {
          index = in_order(expected++);
        } else {
          for (std::size_t k = 0; k < count; ++k) {
            if (shape.members[in_order(k)].name == name) {
              index = in_order(k);
              expected = k + 1;
              break;
            }
          }
        }
        if (index == RecordShape::npos) {
          if (!reader.skip_value()) return false;
          continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << index;
        if ((seen & bit) != 0) return reader.fail(duplicate_field_message(shape.members[index].name));
        seen |= bit;
        if (!read_member(index)) return false;
      }
      if (reader.failed()) return false;
      for (std::size_t i = 0; i < count; ++i) {
        if (shape.members[i].required && (seen & (std::uint64_t{1} << i)) == 0) {
          return reader.fail(missing_field_message(shape.members[i].name));
        }
      }
      return true;
    }
    case platform::JsonKind::Array: {
      (void)reader.begin_array();
      std::size_t index = 0;
      while (reader.next_element()) {
        if (index == count) {
          // Surplus elements: count them (their syntax must hold) for the message.
          std::size_t length = count;
          do {
            if (!reader.skip_value()) return false;
            ++length;
          } while (reader.next_element());
          if (reader.failed()) return false;
          return reader.fail(invalid_length_message(length, kFewerElements));
        }
        if (!read_member(index)) return false;
        ++index;
      }
      if (reader.failed()) return false;
      for (; index < count; ++index) {
        if (shape.members[index].required)
          return reader.fail(invalid_length_message(index, shape.length_text));
      }
      return true;
    }
    default:
      return reader.fail_invalid_type(shape.expecting);
  }
}

}  // namespace quillory::vault
