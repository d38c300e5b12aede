// JsonPullReader: a strict, one-pass JSON reader (RFC 8259) over text in
// memory, driven by its caller; it builds no document tree.
//
// Contract:
// - The caller walks the structure it expects: begin_object()/next_member(),
//   begin_array()/next_element(), read_string(), read_number(), read_bool(),
//   read_null(), skip_value(); finish() checks that only JSON white space
//   (space, tab, line feed, carriage return) follows the value.
// - Strict: strings must be valid UTF-8 (no overlong forms, no encoded
//   surrogates, nothing above U+10FFFF), control characters must be escaped,
//   escapes must be valid and \u surrogates must pair; numbers follow the
//   grammar exactly; literals are exactly true, false, null.
// - Decoded strings go into the caller's wiping SecureText, never into a
//   std::string. Member names are handed out as views that stay valid until
//   the next call: into the text itself, or into a wiping scratch buffer of
//   the reader when the name holds escapes.
// - skip_value() is iterative (an explicit container stack, one bit per
//   level): any nesting depth that fits in memory is skipped without
//   recursion. The reader itself never recurses.
// - The first error sticks: every later call returns false, and error()
//   holds one message. Messages name kinds and byte offsets, never the
//   content of the text (it may be a password).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/secure_bytes.h"

namespace quillory::platform {

// What the next value is, judged by its first byte. Invalid means the end of
// the text or a byte that starts no JSON value.
enum class JsonKind : std::uint8_t { Object, Array, String, Number, Boolean, Null, Invalid };

// Reading an integer out of a number lexeme.
enum class IntegerParse : std::uint8_t {
  Ok,
  NotInteger,  // the lexeme has a fraction or an exponent (20.0, 2e1)
  OutOfRange,  // outside the asked range; a minus sign for an unsigned value
};

// `lexeme` must be a grammatical JSON number. Both reads take "-0" as 0; an
// unsigned read refuses every other minus sign.
[[nodiscard]] IntegerParse parse_unsigned_lexeme(std::string_view lexeme, std::uint64_t max,
                                                 std::uint64_t& out) noexcept;
[[nodiscard]] IntegerParse parse_signed_lexeme(std::string_view lexeme, std::int64_t min, std::int64_t max,
                                               std::int64_t& out) noexcept;

// The reader's name for an integer type in its messages ("u8", "i32", ...).
template <class Int>
constexpr std::string_view integer_kind_name() noexcept {
  if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<Int, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<Int, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<Int, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<Int, std::int64_t>) return "i64";
}

class JsonPullReader {
 public:
  // Object members come in the order of the text, a name possibly twice.
  static constexpr bool kMembersInByteOrder = false;

  explicit JsonPullReader(std::string_view text) noexcept;
  JsonPullReader(const JsonPullReader&) = delete;
  JsonPullReader& operator=(const JsonPullReader&) = delete;

  // Skips white space and tells what the next value is; consumes nothing.
  [[nodiscard]] JsonKind peek() noexcept;

  // Consumes "{". On another value: "invalid type: <found>, expected a map".
  [[nodiscard]] bool begin_object();
  // Inside an object: true when a member follows, with its decoded name in
  // `name` and the ":" consumed, so that its value is next. False when the
  // object closed ("}" consumed) or on an error (see failed()).
  [[nodiscard]] bool next_member(std::string_view& name);

  // Consumes "[". On another value: "invalid type: <found>, expected a sequence".
  [[nodiscard]] bool begin_array();
  // Inside an array: true when an element follows (it is next); false when
  // the array closed ("]" consumed) or on an error.
  [[nodiscard]] bool next_element();

  // Reads a string into `out` (replacing its content).
  [[nodiscard]] bool read_string(SecureText& out);
  // Reads a string and appends its decoded text to `out`.
  [[nodiscard]] bool append_string(SecureText& out);
  // Reads a number; `lexeme` views its text, checked against the grammar.
  [[nodiscard]] bool read_number(std::string_view& lexeme);
  [[nodiscard]] bool read_bool(bool& out);
  [[nodiscard]] bool read_null();

  // Reads an integer of Int's width. A fraction or an exponent is
  // "invalid type: floating point, expected u16"; a value outside the width
  // (or negative for an unsigned type) "invalid value: integer, expected u16".
  template <class Int>
  [[nodiscard]] bool read_integer(Int& out);

  // Skips one value of any kind and depth, checking its syntax.
  [[nodiscard]] bool skip_value();

  // Succeeds when nothing but JSON white space is left.
  [[nodiscard]] bool finish();

  // Records `message` as the error unless one is already recorded; returns
  // false so that callers can write `return reader.fail(...)`.
  bool fail(std::string message);
  // Fails with "invalid type: <what comes next>, expected <expected>", or
  // with the syntax error when no value comes next.
  bool fail_invalid_type(std::string_view expected);

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  // Byte offset of the next unread byte.
  [[nodiscard]] std::size_t offset() const noexcept { return pos_; }
  // How many bytes are left to read.
  [[nodiscard]] std::size_t remaining() const noexcept {
    return static_cast<std::size_t>(end_ - begin_) - pos_;
  }

 private:
  // The kind of the next value as its messages name it: "map", "sequence",
  // "string", "integer", "floating point", "boolean", "null"; empty when no
  // value starts there.
  [[nodiscard]] std::string_view describe_next() noexcept;
  void skip_white_space() noexcept;
  bool syntax_error(std::string_view what);
  bool expect_literal(std::string_view literal);
  // Where a checked string ends: its closing quotation mark (nullptr after an
  // error), and whether any escape occurs in it. Small enough to come back in
  // registers: the reader asks for it for every name and text.
  struct StringEnd {
    const char* close = nullptr;
    bool escaped = false;
  };
  // Checks the string that starts at pos_ (an opening quote) and moves past it.
  StringEnd scan_string();
  // Scans the string at pos_ and appends its decoded text to `out`.
  bool take_string(SecureText& out);
  bool scan_number(std::string_view& lexeme);
  bool scan_escape(const char*& p);
  bool unsigned_integer(std::uint64_t max, std::string_view kind, std::uint64_t& out);
  bool signed_integer(std::int64_t min, std::int64_t max, std::string_view kind, std::int64_t& out);

  const char* begin_;
  const char* end_;
  std::size_t pos_ = 0;
  // Set by begin_object/begin_array and cleared once the container has had
  // its first member or element; tells whether a "," must come first.
  bool first_ = false;
  bool failed_ = false;
  std::string error_;
  SecureText name_scratch_;
};

template <class Int>
bool JsonPullReader::read_integer(Int& out) {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8);
  if constexpr (std::is_unsigned_v<Int>) {
    std::uint64_t value = 0;
    if (!unsigned_integer(std::numeric_limits<Int>::max(), integer_kind_name<Int>(), value)) return false;
    out = static_cast<Int>(value);
  } else {
    std::int64_t value = 0;
    if (!signed_integer(std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(),
                        integer_kind_name<Int>(), value)) {
      return false;
    }
    out = static_cast<Int>(value);
  }
  return true;
}

}  // namespace quillory::platform
