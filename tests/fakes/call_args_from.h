// The arguments of a test's call, from a tree that the test builds: written
// out as JSON text and read as the shell reads a message's arguments.
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/call.h"

namespace quillory::fakes {

inline platform::CallArgs call_args_from(const nlohmann::json& object) {
  std::optional<platform::CallArgs> args = platform::CallArgs::read(object.dump());
  if (!args) throw std::invalid_argument("a call's arguments are an object");
  return std::move(*args);
}

}  // namespace quillory::fakes
