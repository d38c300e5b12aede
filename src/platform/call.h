// Call and Reply: one command call from the page, and its single answer.
//
// A Reply is answered exactly once, from any thread, in one of three forms,
// each delivered to the page as one JSON envelope text:
//   a value            {"ok":true,"value":...}
//   an AppError        {"ok":false,"error":{"code":...,"message":...}}
//   a shell refusal    {"ok":false,"refusal":"plain text"}
// A second answer is ignored. A Reply dropped without an answer refuses the
// call, so the page's promise never hangs. An envelope may carry the whole
// decrypted vault, so it travels in a wiping buffer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_document.h"
#include "platform/secure_bytes.h"

namespace quillory::platform {

class Reply {
 public:
  using Sink = std::function<void(SecureText envelope)>;

  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(const nlohmann::json& value);
  // `json_text` is one complete JSON value, already serialised (the vault).
  void resolve_json_text(std::string_view json_text);
  // `app_error` is an object with "code" and "message".
  void reject(const nlohmann::json& app_error);
  void refuse(std::string_view text);
  [[nodiscard]] bool answered() const noexcept;

 private:
  struct State;
  void deliver(SecureText envelope);
  std::shared_ptr<State> state_;
};

// The argument object of a call: one object of a JsonDocument (the message
// it came in, in wiping memory), which the arguments own. Moving them moves a
// pointer; nothing is copied.
class CallArgs {
 public:
  // An empty object.
  CallArgs();
  // The object `value` of `document`; nothing when `value` is not an object
  // of that document.
  [[nodiscard]] static std::optional<CallArgs> of(std::unique_ptr<const JsonDocument> document,
                                                  JsonValue value);
  // The JSON text of an object, read by JsonDocument's rules; nothing when
  // it is unreadable or not an object.
  [[nodiscard]] static std::optional<CallArgs> read(std::string_view object_text);

  [[nodiscard]] JsonValue object() const noexcept { return object_; }

 private:
  CallArgs(std::unique_ptr<const JsonDocument> document, JsonValue object) noexcept
      : document_(std::move(document)), object_(object) {}

  std::unique_ptr<const JsonDocument> document_;
  JsonValue object_;
};

struct Call {
  std::string name;
  CallArgs args;
  Reply reply;
};

}  // namespace quillory::platform
