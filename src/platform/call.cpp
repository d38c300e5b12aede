/*
 * Reply funnels its four answer forms through deliver(), whose shared atomic flag lets only the
 * first answer reach the sink, and refuses from its destructor when none came; CallArgs wraps one
 * object of a heap-held document so its JsonValue stays valid as the args move.
 */
#include "platform/call.h"

#include <atomic>
#include <memory>
#include <utility>

namespace quillory::platform {

struct Reply::State {
  Sink sink;
  std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

// A moved-from Reply has no state and neither refuses nor counts as unanswered.
Reply::~Reply() {
  if (state_ && !state_->answered.load()) refuse("the command ended without an answer");
}

void Reply::deliver(SecureText envelope) {
  // exchange() marks the answer and tells whether one came first in a single step, so two racing
  // threads cannot both reach the sink.
  if (!state_ || state_->answered.exchange(true)) return;
  state_->sink(std::move(envelope));
}

void Reply::resolve(const nlohmann::json& value) {
  deliver(SecureText(nlohmann::json{{"ok", true}, {"value", value}}.dump()));
}

void Reply::resolve_json_text(std::string_view json_text) {
  SecureText envelope;
  // 24 covers the 19-byte prefix and the closing brace, so the buffer grows once.
  envelope.reserve(json_text.size() + 24);
  envelope.append(R"({"ok":true,"value":)").append(json_text).append("}");
  deliver(std::move(envelope));
}

void Reply::reject(const nlohmann::json& app_error) {
  deliver(SecureText(nlohmann::json{{"ok", false}, {"error", app_error}}.dump()));
}

void Reply::refuse(std::string_view text) {
  deliver(SecureText(nlohmann::json{{"ok", false}, {"refusal", std::string(text)}}.dump()));
}

bool Reply::answered() const noexcept {
  return !state_ || state_->answered.load();
}

CallArgs::CallArgs() : CallArgs(*read("{}")) {}

std::optional<CallArgs> CallArgs::of(std::unique_ptr<const JsonDocument> document, JsonValue value) {
  if (document == nullptr || !value.belongs_to(*document) || value.kind() != JsonKind::Object) {
    return std::nullopt;
  }
  return CallArgs(std::move(document), value);
}

std::optional<CallArgs> CallArgs::read(std::string_view object_text) {
  std::optional<JsonDocument> document = JsonDocument::read(object_text);
  if (!document) return std::nullopt;
  // The root is taken only after the move, so it refers into the document the arguments will own.
  auto owned = std::make_unique<const JsonDocument>(std::move(*document));
  const JsonValue root = owned->root();
  return of(std::move(owned), root);
}

}  // namespace quillory::platform
