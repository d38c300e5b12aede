#include "platform/json_document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>

namespace quillory::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr bool is_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a number out of a double's range lies beyond the largest one
// rather than nearer zero than the smallest: whether the power of ten of its
// first digit other than 0 is 0 or more. `lexeme` has JSON's number syntax.
bool beyond_largest_double(std::string_view lexeme) noexcept {
  std::size_t i = lexeme.front() == '-' ? 1 : 0;
  std::int64_t power = -1;  // of the digit before the point that comes first
  std::int64_t first_digit = -1;  // the place of the first digit other than 0
  std::int64_t place = 0;
  bool after_point = false;
  for (; i < lexeme.size() && lexeme[i] != 'e' && lexeme[i] != 'E'; ++i) {
    if (lexeme[i] == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) ++power;
    if (lexeme[i] != '0' && first_digit < 0) first_digit = place;
    ++place;
  }
  if (first_digit < 0) return false;  // zero is in range
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < lexeme.size()) {
    ++i;  // past the e
    if (lexeme[i] == '-' || lexeme[i] == '+') negative = lexeme[i++] == '-';
    constexpr std::int64_t kFarOutOfRange = 1'000'000'000;  // stops the sum well before it overflows
    for (; i < lexeme.size() && exponent < kFarOutOfRange; ++i) exponent = exponent * 10 + (lexeme[i] - '0');
  }
  return power - first_digit + (negative ? -exponent : exponent) >= 0;
}

// The value of a floating-point lexeme with JSON's number syntax, read
// whatever the program's locale (a decimal comma locale must not change
// it): infinite beyond the largest double, zero nearer zero than the
// smallest.
double float_of(std::string_view lexeme) noexcept {
  double value = 0;
  const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  static_cast<void>(end);  // the syntax is checked already: the whole lexeme is read
  if (error == std::errc::result_out_of_range) {
    const bool negative = lexeme.front() == '-';
    if (beyond_largest_double(lexeme)) return negative ? -HUGE_VAL : HUGE_VAL;
    return negative ? -0.0 : 0.0;
  }
  return value;
}

}  // namespace

// Builds a document in one pass over the text with an explicit stack of the
// containers still open; an object's members wait on a second stack until it
// closes, and are then sorted by name, one per name, into members.
class JsonDocument::Builder {
 public:
  Builder(JsonDocument& document, std::string_view text)
      : content_(*document.content_), reader_(text), text_(text) {}

  bool build() {
    // Decoded text is never longer than its JSON form: one allocation. The
    // nodes and members are reserved for text as dense as a vault's, so that
    // a large message is not copied over and over while they grow.
    content_.strings.reserve(text_.size());
    content_.nodes.reserve(text_.size() / kTextBytesPerNode + 1);
    content_.members.reserve(text_.size() / kTextBytesPerMember + 1);
    for (;;) {
      if (!read_value()) return false;
      // Close what closes here, then stop at the next value.
      for (;;) {
        if (open_.empty()) return at_end();
        const OpenContainer top = open_.back();
        Node& container = content_.nodes[top.node];
        std::string_view name;
        if (container.kind == JsonKind::Object) {
          if (reader_.next_member(name)) {
            waiting_.push_back(
                {Member{content_.strings.size(), name.size(), content_.nodes.size()}, name_prefix(name)});
            content_.strings.append(name);
            break;
          }
          if (reader_.failed()) return false;
          close_object(container, top.first_waiting);
        } else {
          if (reader_.next_element()) {
            ++container.size;
            break;
          }
          if (reader_.failed()) return false;
        }
        container.end = content_.nodes.size();
        open_.pop_back();
      }
    }
  }

 private:
  // A vault's text as the page sends it takes about 20 bytes per value and
  // 30 per member; these err low, so that most messages need no growth.
  static constexpr std::size_t kTextBytesPerNode = 16;
  static constexpr std::size_t kTextBytesPerMember = 24;
  static constexpr std::ptrdiff_t kFewMembers = 32;

  struct OpenContainer {
    std::size_t node;
    std::size_t first_waiting;  // objects: where their members start in waiting_
  };

  // A member of an object still open, with the first eight bytes of its name
  // as a number that orders like them: most names differ there, so most
  // comparisons of the sort need no look at the text.
  struct Waiting {
    Member member;
    std::uint64_t prefix;
  };

  static std::uint64_t name_prefix(std::string_view name) noexcept {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      prefix = (prefix << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0U);
    }
    return prefix;
  }

  bool read_value() {
    Node node;
    node.kind = reader_.peek();
    switch (node.kind) {
      case JsonKind::Object:
        (void)reader_.begin_object();
        open_.push_back({content_.nodes.size(), waiting_.size()});
        break;
      case JsonKind::Array:
        (void)reader_.begin_array();
        open_.push_back({content_.nodes.size(), 0});
        break;
      case JsonKind::String:
        node.first = content_.strings.size();
        if (!reader_.append_string(content_.strings)) return false;
        node.size = content_.strings.size() - node.first;
        break;
      case JsonKind::Number: {
        std::string_view lexeme;
        if (!reader_.read_number(lexeme) || !read_number(lexeme, node)) return false;
        break;
      }
      case JsonKind::Boolean: {
        bool value = false;
        if (!reader_.read_bool(value)) return false;
        node.first = value ? 1 : 0;
        break;
      }
      case JsonKind::Null:
        if (!reader_.read_null()) return false;
        break;
      case JsonKind::Invalid:
        return false;
    }
    content_.nodes.push_back(node);
    return true;
  }

  // False for a number too large for a double.
  static bool read_number(std::string_view lexeme, Node& node) {
    if (lexeme.front() == '-') {
      std::int64_t value = 0;
      if (parse_signed_lexeme(lexeme, std::numeric_limits<std::int64_t>::min(), 0, value) ==
          IntegerParse::Ok) {
        node.number = JsonNumber::Signed;
        node.first = static_cast<std::uint64_t>(value);
        return true;
      }
    } else {
      std::uint64_t value = 0;
      if (parse_unsigned_lexeme(lexeme, std::numeric_limits<std::uint64_t>::max(), value) ==
          IntegerParse::Ok) {
        node.number = JsonNumber::Unsigned;
        node.first = value;
        return true;
      }
    }
    const double value = float_of(lexeme);
    if (!std::isfinite(value)) return false;
    node.number = JsonNumber::Float;
    node.first = std::bit_cast<std::uint64_t>(value);
    return true;
  }

  // Sorts the members waiting from `first_waiting` on by name, keeps the last
  // of each name, and gives them to the object.
  void close_object(Node& object, std::size_t first_waiting) {
    const auto begin = waiting_.begin() + static_cast<std::ptrdiff_t>(first_waiting);
    // A name that ends within the prefix orders before a longer one with the
    // same first bytes, NUL bytes included: the text decides when the
    // prefixes are equal.
    const auto by_name = [this](const Waiting& a, const Waiting& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return content_.name_of(a.member) < content_.name_of(b.member);
    };
    // Both sorts keep the text order among equal names, so the last one is
    // the one given last. An object as the page writes it has a few members:
    // sorted in place, without the buffer a stable sort allocates.
    if (waiting_.end() - begin <= kFewMembers) {
      for (auto it = begin + (begin != waiting_.end() ? 1 : 0); it < waiting_.end(); ++it) {
        const Waiting member = *it;
        auto to = it;
        for (; to != begin && by_name(member, *(to - 1)); --to) *to = *(to - 1);
        *to = member;
      }
    } else {
      std::stable_sort(begin, waiting_.end(), by_name);
    }
    object.first = content_.members.size();
    for (auto it = begin; it != waiting_.end(); ++it) {
      const auto next = it + 1;
      if (next != waiting_.end() && !by_name(*it, *next)) continue;  // the same name again
      content_.members.push_back(it->member);
    }
    object.size = content_.members.size() - object.first;
    waiting_.erase(begin, waiting_.end());
  }

  // After the value: white space, then the end of the text or a NUL byte.
  bool at_end() const {
    std::size_t pos = reader_.offset();
    while (pos < text_.size() && is_white_space(text_[pos])) ++pos;
    return pos == text_.size() || text_[pos] == '\0';
  }

  Content& content_;
  JsonPullReader reader_;
  std::string_view text_;
  std::vector<OpenContainer> open_;
  std::vector<Waiting> waiting_;
};

std::optional<JsonDocument> JsonDocument::read(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  JsonDocument document;
  if (!Builder(document, text).build()) return std::nullopt;
  return document;
}

// ---- JsonValue ----

JsonKind JsonValue::kind() const noexcept {
  return content_->nodes[node_].kind;
}

std::string_view JsonValue::string() const noexcept {
  const JsonDocument::Node& n = content_->nodes[node_];
  return content_->text_at(static_cast<std::size_t>(n.first), static_cast<std::size_t>(n.size));
}

bool JsonValue::boolean() const noexcept {
  return content_->nodes[node_].first != 0;
}

JsonNumber JsonValue::number() const noexcept {
  return content_->nodes[node_].number;
}

std::uint64_t JsonValue::unsigned_value() const noexcept {
  return content_->nodes[node_].first;
}

std::int64_t JsonValue::signed_value() const noexcept {
  return static_cast<std::int64_t>(content_->nodes[node_].first);
}

double JsonValue::float_value() const noexcept {
  return std::bit_cast<double>(content_->nodes[node_].first);
}

std::size_t JsonValue::size() const noexcept {
  return static_cast<std::size_t>(content_->nodes[node_].size);
}

std::optional<JsonValue> JsonValue::find(std::string_view name) const noexcept {
  const JsonDocument::Node& n = content_->nodes[node_];
  if (n.kind != JsonKind::Object) return std::nullopt;
  const auto begin = content_->members.begin() + static_cast<std::ptrdiff_t>(n.first);
  const auto end = begin + static_cast<std::ptrdiff_t>(n.size);
  const auto it = std::lower_bound(
      begin, end, name,
      [this](const JsonDocument::Member& m, std::string_view key) { return content_->name_of(m) < key; });
  if (it == end || content_->name_of(*it) != name) return std::nullopt;
  return JsonValue(content_, it->value);
}

std::string_view JsonValue::member_name(std::size_t i) const noexcept {
  return content_->name_of(
      content_->members[static_cast<std::size_t>(content_->nodes[node_].first) + i]);
}

JsonValue JsonValue::member_value(std::size_t i) const noexcept {
  return JsonValue(content_,
                   content_->members[static_cast<std::size_t>(content_->nodes[node_].first) + i].value);
}

std::vector<JsonValue> JsonValue::elements() const {
  std::vector<JsonValue> out;
  if (kind() != JsonKind::Array) return out;
  out.reserve(size());
  for (std::size_t node = node_ + 1; out.size() < size(); node = content_->after(node)) {
    out.push_back(JsonValue(content_, node));
  }
  return out;
}

// ---- JsonValueReader ----

JsonKind JsonValueReader::peek() const noexcept {
  if (failed_ || pos_ >= content_->nodes.size()) return JsonKind::Invalid;
  return node().kind;
}

bool JsonValueReader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
  }
  return false;
}

bool JsonValueReader::fail_invalid_type(std::string_view expected) {
  if (failed_) return false;
  std::string_view found = "nothing";
  switch (peek()) {
    case JsonKind::Object:
      found = "map";
      break;
    case JsonKind::Array:
      found = "sequence";
      break;
    case JsonKind::String:
      found = "string";
      break;
    case JsonKind::Number:
      found = node().number == JsonNumber::Float ? "floating point" : "integer";
      break;
    case JsonKind::Boolean:
      found = "boolean";
      break;
    case JsonKind::Null:
      found = "null";
      break;
    case JsonKind::Invalid:  // past the last value: a caller's slip
      break;
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(std::move(message));
}

bool JsonValueReader::begin_object() {
  if (peek() != JsonKind::Object) return fail_invalid_type("a map");
  const JsonDocument::Node& n = node();
  open_.push_back({true, static_cast<std::size_t>(n.first), static_cast<std::size_t>(n.first + n.size),
                   static_cast<std::size_t>(n.end)});
  return true;
}

bool JsonValueReader::next_member(std::string_view& name) {
  if (failed_) return false;
  Open& top = open_.back();
  if (top.next == top.end) {
    pos_ = top.after;
    open_.pop_back();
    return false;
  }
  const JsonDocument::Member& member = content_->members[top.next++];
  name = content_->name_of(member);
  pos_ = member.value;
  return true;
}

bool JsonValueReader::begin_array() {
  if (peek() != JsonKind::Array) return fail_invalid_type("a sequence");
  const JsonDocument::Node& n = node();
  open_.push_back({false, 0, static_cast<std::size_t>(n.size), static_cast<std::size_t>(n.end)});
  ++pos_;
  return true;
}

bool JsonValueReader::next_element() {
  if (failed_) return false;
  Open& top = open_.back();
  if (top.end == 0) {
    pos_ = top.after;
    open_.pop_back();
    return false;
  }
  --top.end;
  return true;
}

std::size_t JsonValueReader::array_length() const noexcept {
  return peek() == JsonKind::Array ? static_cast<std::size_t>(node().size) : 0;
}

bool JsonValueReader::read_string(SecureText& out) {
  if (peek() != JsonKind::String) return fail_invalid_type("a string");
  const JsonDocument::Node& n = node();
  out.clear();
  out.append(content_->text_at(static_cast<std::size_t>(n.first), static_cast<std::size_t>(n.size)));
  ++pos_;
  return true;
}

bool JsonValueReader::read_bool(bool& out) {
  if (peek() != JsonKind::Boolean) return fail_invalid_type("a boolean");
  out = node().first != 0;
  ++pos_;
  return true;
}

bool JsonValueReader::read_null() {
  if (peek() != JsonKind::Null) return fail_invalid_type("null");
  ++pos_;
  return true;
}

bool JsonValueReader::skip_value() {
  if (failed_) return false;
  pos_ = content_->after(pos_);
  return true;
}

bool JsonValueReader::integer(std::int64_t min, std::uint64_t max, std::string_view kind,
                              std::uint64_t& bits) {
  if (peek() != JsonKind::Number) return fail_invalid_type(kind);
  const JsonDocument::Node& n = node();
  bool in_range = false;
  switch (n.number) {
    case JsonNumber::Unsigned:
      in_range = n.first <= max;
      break;
    case JsonNumber::Signed:
      in_range = static_cast<std::int64_t>(n.first) >= min;
      break;
    case JsonNumber::Float:
      return fail("invalid type: floating point, expected " + std::string(kind));
  }
  if (!in_range) return fail("invalid value: integer, expected " + std::string(kind));
  bits = n.first;
  ++pos_;
  return true;
}

}  // namespace quillory::platform
