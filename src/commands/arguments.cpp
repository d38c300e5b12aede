/*
 * Reads typed arguments from the call's JSON object and records at most one refusal text. Each
 * accessor goes through find, which stops reading once a refusal exists, then checks the value's
 * kind; integer also bounds the value by the caller's maximum, and json_kind words the kind it
 * found for the refusal.
 */
#include "commands/arguments.h"

namespace quillory::commands {

using platform::JsonKind;
using platform::JsonNumber;
using platform::JsonValue;

std::string_view json_kind(JsonValue value) noexcept {
  switch (value.kind()) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Boolean:
      return "a boolean";
    case JsonKind::Number:
      // Unsigned and signed integers are named alike; only a float is named differently.
      return value.number() == JsonNumber::Float ? "a floating-point number" : "an integer";
    case JsonKind::String:
      return "a string";
    case JsonKind::Array:
      return "an array";
    case JsonKind::Object:
      return "an object";
    case JsonKind::Invalid:
      break;
  }
  // Reached only for Invalid, which breaks out of the switch.
  return "an unsupported value";
}

void ArgumentReader::refuse(std::string_view key, std::string_view reason) {
  // Only the first refusal is kept, so the text names the first bad key and its reason.
  if (refusal_) return;
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  refusal_ = std::move(text);
}

std::optional<JsonValue> ArgumentReader::find(std::string_view key, bool optional) {
  if (refusal_) return std::nullopt;
  std::optional<JsonValue> member = args_.find(key);
  // An absent optional key comes back empty without a refusal; callers tell the two apart through
  // refused().
  if (!member && !optional) refuse(key, "missing required key");
  return member;
}

std::optional<SecureText> ArgumentReader::secret_string(std::string_view key) {
  const std::optional<JsonValue> v = find(key, false);
  if (!v) return std::nullopt;
  if (v->kind() != JsonKind::String) {
    refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", expected a string");
    return std::nullopt;
  }
  return SecureText(v->string());
}

std::optional<bool> ArgumentReader::boolean(std::string_view key) {
  const std::optional<JsonValue> v = find(key, false);
  if (!v) return std::nullopt;
  if (v->kind() != JsonKind::Boolean) {
    refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", expected a boolean");
    return std::nullopt;
  }
  return v->boolean();
}

std::optional<JsonValue> ArgumentReader::value(std::string_view key) {
  return find(key, false);
}

std::optional<std::optional<std::uint64_t>> ArgumentReader::integer(std::string_view key, std::uint64_t max,
                                                                    bool optional) {
  // An empty member means a refusal if one existed before or find just made one, otherwise an
  // absent optional key.
  const bool was_refused = refused();
  const std::optional<JsonValue> v = find(key, optional);
  if (!v) {
    if (was_refused || refused()) return std::nullopt;
    return std::optional<std::uint64_t>();  // absent optional key
  }
  const std::string expected = "expected an integer from 0 to " + std::to_string(max);
  // A required key given null is not accepted here and falls through to the refusal "invalid type:
  // null".
  if (optional && v->kind() == JsonKind::Null) return std::optional<std::uint64_t>();
  if (v->kind() == JsonKind::Number && v->number() == JsonNumber::Unsigned) {
    const std::uint64_t n = v->unsigned_value();
    // Example: for std::uint8_t the maximum is 255, so 300 gives "invalid value: 300, expected an
    // integer from 0 to 255".
    if (n > max) {
      refuse(key, "invalid value: " + std::to_string(n) + ", " + expected);
      return std::nullopt;
    }
    return std::optional<std::uint64_t>(n);
  }
  if (v->kind() == JsonKind::Number && v->number() == JsonNumber::Signed) {
    // Never above zero: "-0" is the only one in range.
    const std::int64_t n = v->signed_value();
    if (n < 0) {
      refuse(key, "invalid value: " + std::to_string(n) + ", " + expected);
      return std::nullopt;
    }
    return std::optional<std::uint64_t>(0);
  }
  // Floats, strings and the other kinds end here; 1.5 gives "invalid type: a floating-point
  // number, expected an integer from 0 to" the maximum.
  refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", " + expected);
  return std::nullopt;
}

}  // namespace quillory::commands
