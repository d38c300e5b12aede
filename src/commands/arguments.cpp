#include "commands/arguments.h"

namespace quillory::commands {

std::string_view json_kind(const nlohmann::json& value) noexcept {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "an integer";
    case nlohmann::json::value_t::number_float:
      return "a floating-point number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

void ArgumentReader::refuse(std::string_view key, std::string_view reason) {
  if (refusal_) return;
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  refusal_ = std::move(text);
}

const nlohmann::json* ArgumentReader::find(std::string_view key, bool optional) {
  if (refusal_) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end()) {
    if (!optional) refuse(key, "missing required key");
    return nullptr;
  }
  return &*it;
}

std::optional<SecureText> ArgumentReader::secret_string(std::string_view key) {
  const nlohmann::json* v = find(key, false);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", expected a string");
    return std::nullopt;
  }
  return SecureText(std::string_view(v->get_ref<const std::string&>()));
}

std::optional<bool> ArgumentReader::boolean(std::string_view key) {
  const nlohmann::json* v = find(key, false);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", expected a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

const nlohmann::json* ArgumentReader::value(std::string_view key) {
  return find(key, false);
}

std::optional<std::optional<std::uint64_t>> ArgumentReader::integer(std::string_view key, std::uint64_t max,
                                                                    bool optional) {
  const bool was_refused = refused();
  const nlohmann::json* v = find(key, optional);
  if (v == nullptr) {
    if (was_refused || refused()) return std::nullopt;
    return std::optional<std::uint64_t>();  // absent optional key
  }
  const std::string expected = "expected an integer from 0 to " + std::to_string(max);
  if (optional && v->is_null()) return std::optional<std::uint64_t>();
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > max) {
      refuse(key, "invalid value: " + std::to_string(n) + ", " + expected);
      return std::nullopt;
    }
    return std::optional<std::uint64_t>(n);
  }
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) {
      refuse(key, "invalid value: " + std::to_string(n) + ", " + expected);
      return std::nullopt;
    }
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
  }
  refuse(key, "invalid type: " + std::string(json_kind(*v)) + ", " + expected);
  return std::nullopt;
}

}  // namespace quillory::commands
