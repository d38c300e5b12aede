/*
 * A pull reader over one JSON text: the caller asks for the value it expects next (peek,
 * begin_object with next_member, begin_array with next_element, read_string, read_bool, read_null,
 * the integer reads, skip_value), and each call checks the syntax of that value and moves pos_
 * past it. Strings are passed with a fast scan for special bytes; escapes and multi-byte UTF-8 are
 * checked in scan_string, and the body is decoded only when it held an escape. The first failure
 * is kept with its message, and after it every read returns false or Invalid. first_ tells
 * next_member and next_element whether a comma must come before the next entry. finish is called
 * last and accepts only white space after the value.
 */
#include "platform/json_pull_reader.h"

#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillory::platform {
namespace {

// Only these four bytes are JSON white space; a form feed or a vertical tab is not.
constexpr bool is_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// -1 marks a byte that is not a hexadecimal digit; hex4 stops on it.
constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at p; -1 when the text ends first or any of
// them is not a hexadecimal digit.
long hex4(const char* p, const char* end) noexcept {
  // The length check keeps all four reads inside [p, end).
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    // Example: "00e9" gives ((0*16+0)*16+14)*16+9 = 233.
    value = value * 16 + digit;
  }
  return value;
}

// A byte that a string's fast scan stops at: the quotation mark, the reverse
// solidus, a control character, or a byte of a multi-byte UTF-8 sequence.
constexpr bool is_string_special(unsigned char c) noexcept {
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// Multiplying kOnes by a byte value repeats that byte in all eight lanes, as kOnes * '"' does
// below.
constexpr std::uint64_t kOnes = ~std::uint64_t{0} / 255;  // 0x0101...01
constexpr std::uint64_t kHighBits = kOnes * 128;          // 0x8080...80

// The high bit of each byte of x that is zero. Bytes above the lowest zero
// byte may be flagged wrongly (a borrow runs into them); the lowest flag is
// always exact.
constexpr std::uint64_t zero_bytes(std::uint64_t x) noexcept {
  // Example: a zero byte minus 1 borrows to 0xFF and ~x keeps its high bit, so it is flagged; a
  // byte 0x80 becomes 0x7F and ~x clears its high bit, so it is not.
  return (x - kOnes) & ~x & kHighBits;
}

// The high bit of each of eight string bytes that is special (see
// is_string_special); as with zero_bytes, the lowest flag is exact.
constexpr std::uint64_t special_bytes(std::uint64_t x) noexcept {
  // The same borrow trick with 0x20 flags bytes below the space; bytes 0x80 and up are masked out
  // by ~x there but caught by the x & kHighBits term, and the XORs turn each quote or reverse
  // solidus into a zero byte for zero_bytes.
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighBits;
  return (x & kHighBits) | below_space | zero_bytes(x ^ (kOnes * '"')) | zero_bytes(x ^ (kOnes * '\\'));
}

// The first special byte in [p, end), or end. Plain bytes (nearly all of a
// vault's text) are passed sixteen at a time with SSE2 (part of every x86-64
// processor), eight at a time with word arithmetic elsewhere; no load reaches
// past `end`.
const char* find_string_special(const char* p, const char* const end) noexcept {
#if defined(__SSE2__)
  // Each constant repeats one byte in all sixteen lanes, so one comparison tests sixteen text
  // bytes.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i reverse_solidus = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The comparison is signed: bytes 0x80..0xFF count as negative, hence
    // below the space, so one comparison finds control and high bytes.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, reverse_solidus)),
                     _mm_cmplt_epi8(bytes, space));
    // Bit i of the mask is the high bit of byte i, so its count of trailing zeros is the offset of
    // the first special byte.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  // The word trick relies on the lowest flag belonging to the lowest address, which holds only on
  // little-endian machines; elsewhere the byte loop below does all the work.
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t flags = special_bytes(word);
      // A flag sits at bit 8k+7 for byte k, so dividing by 8 gives k: a special third byte sets
      // bit 23, and 23/8 = 2.
      if (flags != 0) return p + std::countr_zero(flags) / 8;
      p += 8;
    }
  }
  while (p < end && !is_string_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Length of the UTF-8 sequence that starts with lead byte `c` (>= 0x80) at p,
// or 0 when the bytes are not a valid sequence (RFC 3629: no overlong form,
// no surrogate, nothing above U+10FFFF).
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
  // Lead bytes 0x80..0xC1 (continuation bytes and overlong two-byte leads) and 0xF5..0xFF fall to
  // the final else and give 0.
  const unsigned char c = p[0];
  std::size_t length = 0;
  // The usual continuation range; only the second byte's range is narrowed, and only for the leads
  // E0, ED, F0 and F4.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) second_low = 0xA0;   // overlong below U+0800
    if (c == 0xED) second_high = 0x9F;  // U+D800..U+DFFF
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) second_low = 0x90;   // overlong below U+10000
    if (c == 0xF4) second_high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (static_cast<std::size_t>(end - p) < length) return 0;
  // Example: E0 9F BF would spell U+07FF in three bytes; 0x9F is below 0xA0, so it is rejected.
  if (p[1] < second_low || p[1] > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

// Length of the grammatical JSON number at p, or 0 when none starts there.
std::size_t number_length(const char* p, const char* end, bool& fraction_or_exponent) noexcept {
  const char* q = p;
  fraction_or_exponent = false;
  if (q < end && *q == '-') ++q;
  if (q == end) return 0;
  // A leading zero is a whole integer part: for "01" the length is 1, and the "1" left over is
  // then not a valid continuation.
  if (*q == '0') {
    ++q;
  } else if (*q >= '1' && *q <= '9') {
    while (q < end && is_digit(*q)) ++q;
  } else {
    return 0;
  }
  if (q < end && *q == '.') {
    fraction_or_exponent = true;
    ++q;
    // "1." and "1.e5" have no digit after the point, so they are no number.
    if (q == end || !is_digit(*q)) return 0;
    while (q < end && is_digit(*q)) ++q;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    fraction_or_exponent = true;
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    // "1e" and "1e+" have no exponent digit, so they are no number.
    if (q == end || !is_digit(*q)) return 0;
    while (q < end && is_digit(*q)) ++q;
  }
  // Example: "-12.5e+3," gives 8 and sets fraction_or_exponent.
  return static_cast<std::size_t>(q - p);
}

// Used on lexemes that number_length accepted, where '.', 'e' and 'E' can occur only in a fraction
// or an exponent.
bool has_fraction_or_exponent(std::string_view lexeme) noexcept {
  return lexeme.find_first_of(".eE") != std::string_view::npos;
}

// The magnitude of an integer lexeme (optional "-", then digits); false when
// it exceeds `limit`.
bool magnitude(std::string_view digits, std::uint64_t limit, std::uint64_t& out) noexcept {
  // Both callers pass the digits without the minus sign.
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value*10 + digit stays within limit exactly when value <= (limit - digit)/10. Example with
    // limit 255: value 25 and digit 6 gives 249/10 = 24 < 25, so false; digit 5 gives 25 and the
    // result is 255.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Example: U+00E9 takes the two-byte branch, giving 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void append_utf8(SecureText& out, std::uint32_t cp) {
  char bytes[4];
  std::size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(std::string_view(bytes, n));
}

// Decodes the body of a string already checked by scan_string, appending it
// to `out`.
void decode_string_body(std::string_view body, SecureText& out) {
  out.reserve(out.size() + body.size());
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end) {
    // memchr jumps across runs without escapes; those bytes go out as they are, since scan_string
    // has checked their UTF-8.
    const auto* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (slash == nullptr) {
      out.append(std::string_view(p, static_cast<std::size_t>(end - p)));
      return;
    }
    out.append(std::string_view(p, static_cast<std::size_t>(slash - p)));
    p = slash + 1;
    switch (*p) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        // hex4 cannot fail here, since scan_string checked the digits; after p += 4, p is at the
        // last hex digit, and the ++p below moves past it.
        auto cp = static_cast<std::uint32_t>(hex4(p + 1, end));
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // scan_string guaranteed the low half: "\uDC00".."\uDFFF".
          const auto low = static_cast<std::uint32_t>(hex4(p + 3, end));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // For these three escapes the escaped byte is itself the decoded byte.
        out.push_back(*p);
        break;  // '"', '\\', '/'
    }
    // Steps past the last byte of the escape just handled.
    ++p;
  }
}

// One bit per open container while a value is skipped: set for an object.
// The first 64 levels live in a word; deeper ones in a vector, so that a
// deep skip costs one bit per level and no stack.
class ContainerStack {
 public:
  // Levels from 64 up go to vector words. Example: depth 130 gives word (130-64)/64 = 1, bit 66 %
  // 64 = 2. Depth grows by one at a time, so a new word is needed only when index equals the
  // vector's size.
  void push(bool object) {
    if (depth_ < 64) {
      set(low_, depth_, object);
    } else {
      const std::size_t index = (depth_ - 64) / 64;
      if (index == high_.size()) high_.push_back(0);
      set(high_[index], (depth_ - 64) % 64, object);
    }
    ++depth_;
  }
  // The bit is not cleared; the next push at this depth overwrites it through set.
  void pop() noexcept { --depth_; }
  [[nodiscard]] std::size_t depth() const noexcept { return depth_; }
  // Called only while depth_ > 0.
  [[nodiscard]] bool top_is_object() const noexcept {
    const std::size_t top = depth_ - 1;
    if (top < 64) return ((low_ >> top) & 1U) != 0;
    return ((high_[(top - 64) / 64] >> ((top - 64) % 64)) & 1U) != 0;
  }

 private:
  static void set(std::uint64_t& word, std::size_t bit, bool value) noexcept {
    const std::uint64_t mask = std::uint64_t{1} << bit;
    word = value ? (word | mask) : (word & ~mask);
  }
  std::uint64_t low_ = 0;
  std::vector<std::uint64_t> high_;
  std::size_t depth_ = 0;
};

}  // namespace

// "-0" is the only lexeme with a minus that passes. Any other negative, like "65536" with max
// 65535, is OutOfRange rather than NotInteger, so callers report it as a value error.
IntegerParse parse_unsigned_lexeme(std::string_view lexeme, std::uint64_t max, std::uint64_t& out) noexcept {
  if (has_fraction_or_exponent(lexeme)) return IntegerParse::NotInteger;
  if (lexeme == "-0") {
    out = 0;
    return IntegerParse::Ok;
  }
  if (lexeme.empty() || lexeme.front() == '-') return IntegerParse::OutOfRange;
  std::uint64_t value = 0;
  if (!magnitude(lexeme, max, value)) return IntegerParse::OutOfRange;
  out = value;
  return IntegerParse::Ok;
}

IntegerParse parse_signed_lexeme(std::string_view lexeme, std::int64_t min, std::int64_t max,
                                 std::int64_t& out) noexcept {
  if (has_fraction_or_exponent(lexeme)) return IntegerParse::NotInteger;
  if (lexeme.empty()) return IntegerParse::OutOfRange;
  const bool negative = lexeme.front() == '-';
  if (negative) lexeme.remove_prefix(1);
  // The largest magnitude the sign allows; -(min) is computed without
  // overflowing.
  std::uint64_t limit = 0;
  if (negative) {
    if (min < 0) limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
  } else if (max > 0) {
    limit = static_cast<std::uint64_t>(max);
  }
  std::uint64_t value = 0;
  if (!magnitude(lexeme, limit, value)) return IntegerParse::OutOfRange;
  // Negating value - 1 and then subtracting 1 avoids negating 2^63, which does not fit: value 2^63
  // becomes -(2^63-1)-1, the smallest int64_t.
  const std::int64_t signed_value = !negative ? static_cast<std::int64_t>(value)
                                              : (value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1);
  // magnitude checked only the size, not the sign against the range, so the final value is checked
  // against both bounds.
  if (signed_value < min || signed_value > max) return IntegerParse::OutOfRange;
  out = signed_value;
  return IntegerParse::Ok;
}

// The reader keeps pointers into the caller's text, so the text must outlive the reader and every
// view it hands out.
JsonPullReader::JsonPullReader(std::string_view text) noexcept
    : begin_(text.data()), end_(text.data() + text.size()) {}

void JsonPullReader::skip_white_space() noexcept {
  const std::size_t size = static_cast<std::size_t>(end_ - begin_);
  while (pos_ < size && is_white_space(begin_[pos_])) ++pos_;
}

// Only the first message is kept. It returns false so that callers can write return fail(...).
bool JsonPullReader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
  }
  return false;
}

// The message gives the byte offset and never quotes the text.
bool JsonPullReader::syntax_error(std::string_view what) {
  std::string message(what);
  message += " at byte ";
  message += std::to_string(pos_);
  return fail(std::move(message));
}

// The kind is chosen from the first byte alone: "tru" still reports Boolean, and the literal and
// number checks find the fault later.
JsonKind JsonPullReader::peek() noexcept {
  if (failed_) return JsonKind::Invalid;
  skip_white_space();
  if (begin_ + pos_ >= end_) return JsonKind::Invalid;
  switch (begin_[pos_]) {
    case '{':
      return JsonKind::Object;
    case '[':
      return JsonKind::Array;
    case '"':
      return JsonKind::String;
    case 't':
    case 'f':
      return JsonKind::Boolean;
    case 'n':
      return JsonKind::Null;
    case '-':
      return JsonKind::Number;
    default:
      return is_digit(begin_[pos_]) ? JsonKind::Number : JsonKind::Invalid;
  }
}

// Returns empty when the next bytes cannot complete a value of the kind that peek reported, so
// that a syntax error is reported instead of a type error.
std::string_view JsonPullReader::describe_next() noexcept {
  const JsonKind kind = peek();  // skips white space first
  const std::string_view rest(begin_ + pos_, static_cast<std::size_t>(end_ - (begin_ + pos_)));
  switch (kind) {
    case JsonKind::Object:
      return "map";
    case JsonKind::Array:
      return "sequence";
    case JsonKind::String:
      return "string";
    case JsonKind::Boolean:
      // Example: "trux" begins with 't' but matches neither literal, so the result is empty.
      return (rest.starts_with("true") || rest.starts_with("false")) ? "boolean" : std::string_view();
    case JsonKind::Null:
      return rest.starts_with("null") ? "null" : std::string_view();
    case JsonKind::Number: {
      bool fraction_or_exponent = false;
      if (number_length(rest.data(), end_, fraction_or_exponent) == 0) return {};
      return fraction_or_exponent ? "floating point" : "integer";
    }
    case JsonKind::Invalid:
      break;
  }
  return {};
}

// When no value can be described, the syntax message is chosen by position: the end of the text, a
// bad number, or any other byte.
bool JsonPullReader::fail_invalid_type(std::string_view expected) {
  if (failed_) return false;
  const std::string_view found = describe_next();
  if (found.empty()) {
    if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
    if (peek() == JsonKind::Number) return syntax_error("invalid number");
    return syntax_error("expected a value");
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(std::move(message));
}

// The literal must lie whole in the rest of the text; what follows it is left to the next read.
bool JsonPullReader::expect_literal(std::string_view literal) {
  const std::string_view rest(begin_ + pos_, static_cast<std::size_t>(end_ - (begin_ + pos_)));
  if (!rest.starts_with(literal)) return syntax_error("invalid literal");
  pos_ += literal.size();
  return true;
}

// On success p has moved past the whole escape; on failure pos_ points at it for the message.
bool JsonPullReader::scan_escape(const char*& p) {
  // p is at the reverse solidus. Errors point at the escape.
  pos_ = static_cast<std::size_t>(p - begin_);
  if (end_ - p < 2) return syntax_error("unterminated string");
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      p += 2;
      return true;
    case 'u':
      break;
    default:
      return syntax_error("invalid escape in string");
  }
  const long cp = hex4(p + 2, end_);
  if (cp < 0) return syntax_error("invalid escape in string");
  // A low half with no high half before it is rejected.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax_error("lone surrogate in string escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate counts only with a low one right after it.
    if (end_ - p < 8 || p[6] != '\\' || p[7] != 'u') return syntax_error("lone surrogate in string escape");
    const long low = hex4(p + 8, end_);
    if (low < 0) {
      // This error points at the second escape, not the first.
      pos_ += 6;
      return syntax_error("invalid escape in string");
    }
    if (low < 0xDC00 || low > 0xDFFF) return syntax_error("lone surrogate in string escape");
    p += 12;
    return true;
  }
  p += 6;
  return true;
}

// Returns the closing quote and whether the string held an escape, with pos_ just past the quote;
// close is null after an error.
JsonPullReader::StringEnd JsonPullReader::scan_string() {
  // pos_ is at the opening quotation mark.
  const char* p = begin_ + pos_ + 1;
  bool escaped = false;
  for (;;) {
    // Every byte skipped here is plain ASCII outside the control range, so it needs no further
    // check.
    p = find_string_special(p, end_);
    if (p == end_) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      pos_ = static_cast<std::size_t>(p + 1 - begin_);
      return {p, escaped};
    }
    if (c == '\\') {
      escaped = true;
      if (!scan_escape(p)) return {};
    } else if (c < 0x20) {
      pos_ = static_cast<std::size_t>(p - begin_);
      syntax_error("control character in string");
      return {};
    } else {
      // Only multi-byte sequences are checked byte by byte: the run of them
      // that starts here, then the fast scan again.
      do {
        // The loop stays here while the next byte is also high, so text in a non-Latin script does
        // not go back to the fast scan after each character.
        const std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p),
                                                   reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
          pos_ = static_cast<std::size_t>(p - begin_);
          syntax_error("invalid UTF-8 in string");
          return {};
        }
        p += n;
      } while (p != end_ && static_cast<unsigned char>(*p) >= 0x80);
    }
  }
  // The text ended with no closing quotation mark.
  pos_ = static_cast<std::size_t>(end_ - begin_);
  syntax_error("unterminated string");
  return {};
}

// The lexeme is a view into the text; it is not converted here.
bool JsonPullReader::scan_number(std::string_view& lexeme) {
  bool fraction_or_exponent = false;
  const std::size_t n = number_length(begin_ + pos_, end_, fraction_or_exponent);
  if (n == 0) return syntax_error("invalid number");
  lexeme = std::string_view(begin_ + pos_, n);
  pos_ += n;
  return true;
}

// first_ tells the first next_member call that no comma comes before the first member.
bool JsonPullReader::begin_object() {
  if (peek() != JsonKind::Object) return fail_invalid_type("a map");
  ++pos_;
  first_ = true;
  return true;
}

// Returns false both at '}' and on an error; failed() tells the two apart. A decoded name lives in
// name_scratch_ until the next escaped name; a plain name is a view into the text.
bool JsonPullReader::next_member(std::string_view& name) {
  if (failed_) return false;
  skip_white_space();
  if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
  char c = begin_[pos_];
  // first_ is false after the close, so the enclosing container's next call expects a comma.
  if (c == '}') {
    ++pos_;
    first_ = false;
    return false;
  }
  if (!first_) {
    if (c != ',') return syntax_error("expected `,` or `}`");
    ++pos_;
    skip_white_space();
    if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
    c = begin_[pos_];
  }
  if (c != '"') return syntax_error("expected a member name");
  const char* const start = begin_ + pos_ + 1;
  const StringEnd string_end = scan_string();
  if (string_end.close == nullptr) return false;
  const std::string_view body(start, static_cast<std::size_t>(string_end.close - start));
  // Only names that held an escape are decoded; the others are used in place, with no copy.
  if (string_end.escaped) {
    name_scratch_.clear();
    decode_string_body(body, name_scratch_);
    name = name_scratch_.view();
  } else {
    name = body;
  }
  skip_white_space();
  if (begin_ + pos_ >= end_ || begin_[pos_] != ':') return syntax_error("expected `:`");
  ++pos_;
  first_ = false;
  return true;
}

bool JsonPullReader::begin_array() {
  if (peek() != JsonKind::Array) return fail_invalid_type("a sequence");
  ++pos_;
  first_ = true;
  return true;
}

// Only the separator is consumed; the caller then reads the element itself.
bool JsonPullReader::next_element() {
  if (failed_) return false;
  skip_white_space();
  if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
  const char c = begin_[pos_];
  if (c == ']') {
    ++pos_;
    first_ = false;
    return false;
  }
  if (!first_) {
    if (c != ',') return syntax_error("expected `,` or `]`");
    ++pos_;
  }
  first_ = false;
  return true;
}

// read_string replaces out, while append_string adds to what out already holds.
bool JsonPullReader::read_string(SecureText& out) {
  if (peek() != JsonKind::String) return fail_invalid_type("a string");
  out.clear();
  return take_string(out);
}

bool JsonPullReader::append_string(SecureText& out) {
  if (peek() != JsonKind::String) return fail_invalid_type("a string");
  return take_string(out);
}

// Called only after peek has reported a string, so pos_ is at the opening quote.
bool JsonPullReader::take_string(SecureText& out) {
  const char* const start = begin_ + pos_ + 1;
  const StringEnd string_end = scan_string();
  if (string_end.close == nullptr) return false;
  const std::string_view body(start, static_cast<std::size_t>(string_end.close - start));
  if (string_end.escaped) {
    decode_string_body(body, out);
  } else {
    out.append(body);
  }
  return true;
}

bool JsonPullReader::read_number(std::string_view& lexeme) {
  if (peek() != JsonKind::Number) return fail_invalid_type("a number");
  return scan_number(lexeme);
}

bool JsonPullReader::read_bool(bool& out) {
  if (peek() != JsonKind::Boolean) return fail_invalid_type("a boolean");
  // peek guaranteed 't' or 'f' here; expect_literal checks the rest of the word.
  out = begin_[pos_] == 't';
  return expect_literal(out ? "true" : "false");
}

bool JsonPullReader::read_null() {
  if (peek() != JsonKind::Null) return fail_invalid_type("null");
  return expect_literal("null");
}

// Three failures: not a number gives an invalid-type message; a fraction or exponent gives
// "floating point"; too large gives a value error, e.g. "70000" for kind "u16".
bool JsonPullReader::unsigned_integer(std::uint64_t max, std::string_view kind, std::uint64_t& out) {
  std::string_view lexeme;
  if (peek() != JsonKind::Number) return fail_invalid_type(kind);
  if (!scan_number(lexeme)) return false;
  switch (parse_unsigned_lexeme(lexeme, max, out)) {
    case IntegerParse::Ok:
      return true;
    case IntegerParse::NotInteger:
      return fail("invalid type: floating point, expected " + std::string(kind));
    case IntegerParse::OutOfRange:
      break;
  }
  return fail("invalid value: integer, expected " + std::string(kind));
}

bool JsonPullReader::signed_integer(std::int64_t min, std::int64_t max, std::string_view kind,
                                    std::int64_t& out) {
  std::string_view lexeme;
  if (peek() != JsonKind::Number) return fail_invalid_type(kind);
  if (!scan_number(lexeme)) return false;
  switch (parse_signed_lexeme(lexeme, min, max, out)) {
    case IntegerParse::Ok:
      return true;
    case IntegerParse::NotInteger:
      return fail("invalid type: floating point, expected " + std::string(kind));
    case IntegerParse::OutOfRange:
      break;
  }
  return fail("invalid value: integer, expected " + std::string(kind));
}

// Skips one value of any depth without recursion: the outer loop begins at a value, the inner loop
// closes the containers that end there, and open holds one bit per container still open.
bool JsonPullReader::skip_value() {
  if (failed_) return false;
  ContainerStack open;
  std::string_view ignored;
  for (;;) {
    // A value starts here.
    switch (peek()) {
      case JsonKind::Object:
        ++pos_;
        skip_white_space();
        // An empty object is already a complete value, so it goes straight to the closing loop.
        if (begin_ + pos_ < end_ && begin_[pos_] == '}') {
          ++pos_;
          break;
        }
        // The first member's name and colon are read here, and the loop continues at its value.
        open.push(true);
        if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
        if (begin_[pos_] != '"') return syntax_error("expected a member name");
        if (scan_string().close == nullptr) return false;
        skip_white_space();
        if (begin_ + pos_ >= end_ || begin_[pos_] != ':') return syntax_error("expected `:`");
        ++pos_;
        continue;
      case JsonKind::Array:
        ++pos_;
        skip_white_space();
        if (begin_ + pos_ < end_ && begin_[pos_] == ']') {
          ++pos_;
          break;
        }
        // A non-empty array's first element starts here.
        open.push(false);
        continue;
      case JsonKind::String:
        if (scan_string().close == nullptr) return false;
        break;
      case JsonKind::Number:
        if (!scan_number(ignored)) return false;
        break;
      case JsonKind::Boolean:
        if (!expect_literal(begin_[pos_] == 't' ? "true" : "false")) return false;
        break;
      case JsonKind::Null:
        if (!expect_literal("null")) return false;
        break;
      case JsonKind::Invalid:
        if (failed_) return false;
        if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
        return syntax_error("expected a value");
    }
    // A value ended: close what closes here, then find the next value.
    for (;;) {
      // Depth 0 means the value that was asked for is complete; first_ is false so that the
      // enclosing container expects a comma next.
      if (open.depth() == 0) {
        first_ = false;
        return true;
      }
      skip_white_space();
      if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
      const char c = begin_[pos_];
      const bool in_object = open.top_is_object();
      // The close ends this container, which also ends a value of its parent, so the loop goes on
      // checking closes.
      if (c == (in_object ? '}' : ']')) {
        ++pos_;
        open.pop();
        continue;
      }
      if (c != ',') return syntax_error(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
      ++pos_;
      // In an object, a name and a colon come between the comma and the next value.
      if (in_object) {
        skip_white_space();
        if (begin_ + pos_ >= end_) return syntax_error("unexpected end of text");
        if (begin_[pos_] != '"') return syntax_error("expected a member name");
        if (scan_string().close == nullptr) return false;
        skip_white_space();
        if (begin_ + pos_ >= end_ || begin_[pos_] != ':') return syntax_error("expected `:`");
        ++pos_;
      }
      break;
    }
  }
}

// Called after the top value; anything but white space after it is an error.
bool JsonPullReader::finish() {
  if (failed_) return false;
  skip_white_space();
  if (begin_ + pos_ != end_) return syntax_error("trailing characters");
  return true;
}

}  // namespace quillory::platform
