// GeneratorError: the failures of the password generator, each with its fixed
// camelCase code and English message.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error_table.h"

namespace quillory::generator {

enum class GeneratorError : std::uint8_t {
  NoClass,
  Length,
  Randomness,
};

inline constexpr ErrorRow<GeneratorError> kGeneratorErrors[] = {
    {GeneratorError::NoClass, "NoClass", "noClass", "choose at least one character type"},
    {GeneratorError::Length, "Length", "length", "length must be from 8 to 128"},
    // Same code and message as the vault's randomness failure.
    {GeneratorError::Randomness, "Randomness", "randomness", "randomness failed"},
};
static_assert(rows_in_value_order(kGeneratorErrors));

constexpr std::string_view error_code(GeneratorError e) {
  return error_row(kGeneratorErrors, e).code;
}
constexpr std::string_view error_message(GeneratorError e) {
  return error_row(kGeneratorErrors, e).message;
}
constexpr std::string_view generator_error_debug(GeneratorError e) {
  return error_row(kGeneratorErrors, e).name;
}

}  // namespace quillory::generator
