// GeneratorError: the failures of the password generator, each with its fixed
// camelCase code and English message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillory::generator {

enum class GeneratorError : std::uint8_t {
  NoClass,
  Length,
  Randomness,
};

struct GeneratorErrorInfo {
  GeneratorError value;
  std::string_view name;  // diagnostic name
  std::string_view code;
  std::string_view message;
};

inline constexpr GeneratorErrorInfo kGeneratorErrors[] = {
    {GeneratorError::NoClass, "NoClass", "noClass", "choose at least one character type"},
    {GeneratorError::Length, "Length", "length", "length must be from 8 to 128"},
    // Same code and message as the vault's randomness failure.
    {GeneratorError::Randomness, "Randomness", "randomness", "randomness failed"},
};

constexpr const GeneratorErrorInfo& info(GeneratorError e) {
  return kGeneratorErrors[static_cast<std::size_t>(e)];
}
constexpr std::string_view error_code(GeneratorError e) {
  return info(e).code;
}
constexpr std::string_view error_message(GeneratorError e) {
  return info(e).message;
}
constexpr std::string_view generator_error_debug(GeneratorError e) {
  return info(e).name;
}

}  // namespace quillory::generator
