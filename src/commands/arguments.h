// Reading a call's arguments by key, before a command does any work.
//
// A command reads its keys in the order of its argument list. The first key
// that is missing (when required), has the wrong JSON type or lies outside
// the integer range of its type ends the reading with a refusal: a plain
// text naming the command and the key with the reason; later keys are not
// read. Keys the command does not ask for are ignored. A refusal text never
// quotes a string argument (it may be a password) and never parses as an
// error object: it is plain text, not JSON.
//
// The arguments are an object of the message's JsonDocument: one member per
// name (the last one given), numbers told apart as unsigned, signed and
// floating point. Strings are copied from its wiping memory into the
// command's own.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/call.h"
#include "platform/json_document.h"
#include "platform/secure_bytes.h"

namespace quillory::commands {

class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const platform::CallArgs& args)
      : command_(command), args_(args.object()) {}

  // A required string, in wiping memory.
  [[nodiscard]] std::optional<SecureText> secret_string(std::string_view key);
  // A required boolean.
  [[nodiscard]] std::optional<bool> boolean(std::string_view key);
  // A required JSON integer from 0 to the type's largest value.
  template <std::unsigned_integral T>
  [[nodiscard]] std::optional<T> unsigned_integer(std::string_view key) {
    auto v = integer(key, std::numeric_limits<T>::max(), false);
    if (!v || !*v) return std::nullopt;
    return static_cast<T>(**v);
  }
  // Like unsigned_integer, but an absent key or null is allowed and leaves
  // `out` empty. False only after a refusal.
  template <std::unsigned_integral T>
  [[nodiscard]] bool optional_unsigned_integer(std::string_view key, std::optional<T>& out) {
    out.reset();
    auto v = integer(key, std::numeric_limits<T>::max(), true);
    if (!v) return false;
    if (*v) out = static_cast<T>(**v);
    return true;
  }
  // A required value of any type, for a command that converts it itself
  // (reporting a failed conversion through refuse()).
  [[nodiscard]] std::optional<platform::JsonValue> value(std::string_view key);

  // Ends the reading with a refusal for `key`.
  void refuse(std::string_view key, std::string_view reason);

  [[nodiscard]] bool refused() const noexcept { return refusal_.has_value(); }
  // "invalid args `<key>` for command `<command>`: <reason>".
  [[nodiscard]] const std::string& refusal() const { return *refusal_; }

 private:
  // The member for a key that is still to be read: nothing once refused or
  // when absent (then refused unless `optional`).
  std::optional<platform::JsonValue> find(std::string_view key, bool optional);
  // Outer empty: refused; inner empty: absent or null (optional keys only).
  std::optional<std::optional<std::uint64_t>> integer(std::string_view key, std::uint64_t max, bool optional);

  std::string_view command_;
  platform::JsonValue args_;
  std::optional<std::string> refusal_;
};

// The JSON kind of a value as a refusal names it ("a string", "null", ...).
[[nodiscard]] std::string_view json_kind(platform::JsonValue value) noexcept;

}  // namespace quillory::commands
