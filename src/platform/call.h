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
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

struct Call {
  std::string name;
  nlohmann::json args;  // always an object
  Reply reply;
};

}  // namespace quillory::platform
