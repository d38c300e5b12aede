// JsonDocument: one JSON text read once, in one pass, into a compact,
// read-only form in wiping memory, so that the text itself can be wiped as
// soon as it has been read. The page's messages are read this way.
//
// Reading rules:
// - Syntax as JsonPullReader checks it (RFC 8259, valid UTF-8, paired
//   surrogate escapes, ...), and besides: a UTF-8 byte order mark before the
//   value is skipped; the first NUL byte after the value ends the text (what
//   follows it is not read); a number too large for a double (1e400) makes
//   the text unreadable.
// - An object keeps one member per name, the last one given, and presents
//   its members in ascending byte order of their names.
// - A number without fraction or exponent is an unsigned integer when it
//   lies from 0 to 2^64-1, or, with a minus sign, a signed integer when it
//   lies from -2^63 to 0 ("-0" is the signed integer 0). Every other number
//   is floating point: 20.0, 1e2 and 18446744073709551616 are.
// - Any depth of nesting is read without recursion; nothing that walks a
//   document recurses either.
//
// Every decoded string and member name lies in one wiping buffer; the
// document hands out views into it, valid as long as the document lives.
// Nothing here quotes the text in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json_pull_reader.h"
#include "platform/secure_bytes.h"

namespace quillory::platform {

// The three kinds of JSON number a document tells apart.
enum class JsonNumber : std::uint8_t { Unsigned, Signed, Float };

class JsonValue;

class JsonDocument {
 public:
  // The document of `text`, or nothing when the text is unreadable.
  [[nodiscard]] static std::optional<JsonDocument> read(std::string_view text);

  // A move keeps the values taken from the document valid: they point into
  // its content, which stays where it is.
  JsonDocument(JsonDocument&&) noexcept = default;
  JsonDocument& operator=(JsonDocument&&) noexcept = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;
  ~JsonDocument() = default;

  [[nodiscard]] JsonValue root() const noexcept;

 private:
  friend class JsonValue;
  friend class JsonValueReader;
  class Builder;

  // Values in document order, each container before what it holds.
  struct Node {
    JsonKind kind = JsonKind::Null;
    JsonNumber number = JsonNumber::Unsigned;  // numbers only
    // A string's offset in strings; an object's first member in members;
    // a number's value bits; a boolean's value.
    std::uint64_t first = 0;
    // A string's length; the members or elements of a container.
    std::uint64_t size = 0;
    // Containers: the node that follows the container's last value.
    std::uint64_t end = 0;
  };
  struct Member {
    std::size_t name_offset;  // in strings
    std::size_t name_size;
    std::size_t value;  // node
  };

  // What the values point into, on the heap: moving the document moves only
  // the pointer to it.
  struct Content {
    [[nodiscard]] std::string_view text_at(std::size_t offset, std::size_t size) const noexcept {
      return strings.view().substr(offset, size);
    }
    [[nodiscard]] std::string_view name_of(const Member& member) const noexcept {
      return text_at(member.name_offset, member.name_size);
    }
    // The node after `node` and everything it holds.
    [[nodiscard]] std::size_t after(std::size_t node) const noexcept {
      const Node& n = nodes[node];
      return n.kind == JsonKind::Object || n.kind == JsonKind::Array ? static_cast<std::size_t>(n.end)
                                                                     : node + 1;
    }

    // Nodes hold lengths of secrets and the booleans and numbers of a vault:
    // wiped like the text.
    std::vector<Node, WipingAllocator<Node>> nodes;
    std::vector<Member> members;  // each object's members together, sorted by name
    SecureText strings;
  };

  JsonDocument() : content_(std::make_unique<Content>()) {}

  std::unique_ptr<Content> content_;
};

// One value of a JsonDocument: a small handle, valid as long as the document
// (wherever it moves).
class JsonValue {
 public:
  [[nodiscard]] JsonKind kind() const noexcept;

  // Strings: the decoded text.
  [[nodiscard]] std::string_view string() const noexcept;
  // Booleans.
  [[nodiscard]] bool boolean() const noexcept;
  // Numbers: the kind, and the value in the form of that kind.
  [[nodiscard]] JsonNumber number() const noexcept;
  [[nodiscard]] std::uint64_t unsigned_value() const noexcept;
  [[nodiscard]] std::int64_t signed_value() const noexcept;
  [[nodiscard]] double float_value() const noexcept;

  // Objects and arrays: how many members (one per name) or elements.
  [[nodiscard]] std::size_t size() const noexcept;
  // Objects: the member called `name` (exact bytes), if there is one.
  [[nodiscard]] std::optional<JsonValue> find(std::string_view name) const noexcept;
  // Objects: member `i` in byte order of the names, its name and its value.
  [[nodiscard]] std::string_view member_name(std::size_t i) const noexcept;
  [[nodiscard]] JsonValue member_value(std::size_t i) const noexcept;
  // Arrays: the elements in order.
  [[nodiscard]] std::vector<JsonValue> elements() const;

  // Whether this is a value of `document`.
  [[nodiscard]] bool belongs_to(const JsonDocument& document) const noexcept {
    return content_ == document.content_.get();
  }

 private:
  friend class JsonDocument;
  friend class JsonValueReader;
  JsonValue(const JsonDocument::Content* content, std::size_t node) noexcept : content_(content), node_(node) {}

  const JsonDocument::Content* content_;
  std::size_t node_;
};

inline JsonValue JsonDocument::root() const noexcept {
  return JsonValue(content_.get(), 0);
}

// Reads the values of a document with the calls of JsonPullReader, so that
// one reader of records serves a text and a document alike. A document's
// syntax is already checked: the only failures are a value of the wrong kind
// or out of range, and what the caller records with fail(). The messages are
// JsonPullReader's: "invalid type: <found>, expected <expected>" and
// "invalid value: integer, expected u16".
class JsonValueReader {
 public:
  // Object members come in byte order of their names, one per name.
  static constexpr bool kMembersInByteOrder = true;

  explicit JsonValueReader(JsonValue value) : content_(value.content_), pos_(value.node_) {}

  [[nodiscard]] JsonKind peek() const noexcept;

  [[nodiscard]] bool begin_object();
  [[nodiscard]] bool next_member(std::string_view& name);
  [[nodiscard]] bool begin_array();
  [[nodiscard]] bool next_element();
  // The number of elements of the array that comes next; 0 when no array does.
  [[nodiscard]] std::size_t array_length() const noexcept;

  [[nodiscard]] bool read_string(SecureText& out);
  [[nodiscard]] bool read_bool(bool& out);
  [[nodiscard]] bool read_null();
  // As JsonPullReader::read_integer, on the number's kind: floating point is
  // "invalid type: floating point, expected u16"; an integer outside the
  // width "invalid value: integer, expected u16".
  template <class Int>
  [[nodiscard]] bool read_integer(Int& out);
  [[nodiscard]] bool skip_value();

  bool fail(std::string message);
  bool fail_invalid_type(std::string_view expected);
  [[nodiscard]] bool failed() const noexcept { return failed_; }
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  struct Open {
    bool object;
    std::size_t next;   // objects: the next member in members
    std::size_t end;    // objects: past the last member; arrays: elements left
    std::size_t after;  // the node after the container
  };
  [[nodiscard]] const JsonDocument::Node& node() const noexcept { return content_->nodes[pos_]; }
  bool integer(std::int64_t min, std::uint64_t max, std::string_view kind, std::uint64_t& bits);

  const JsonDocument::Content* content_;
  std::size_t pos_;
  std::vector<Open> open_;
  bool failed_ = false;
  std::string error_;
};

template <class Int>
bool JsonValueReader::read_integer(Int& out) {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8);
  std::uint64_t bits = 0;
  if (!integer(static_cast<std::int64_t>(std::numeric_limits<Int>::min()),
               static_cast<std::uint64_t>(std::numeric_limits<Int>::max()), integer_kind_name<Int>(), bits)) {
    return false;
  }
  out = static_cast<Int>(bits);
  return true;
}

}  // namespace quillory::platform
