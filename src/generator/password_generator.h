// The password generator: a random password from the chosen character
// classes.
//
// compose_password checks the length (8..128, 20 when none is given) before
// anything else, then the classes; only then does it draw. It puts one
// character of each enabled class first, in class order (lower, upper,
// digits, symbols), fills the rest from the joined pool, and finally shuffles
// (Fisher–Yates, counting down), so the guaranteed characters land anywhere.
// A password of length L costs 2L − 1 draws plus redraws. Any refused random
// read fails the whole password; the partial text is wiped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "generator/generator_error.h"
#include "platform/random_source.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"

namespace quillory::generator {

inline constexpr std::uint8_t kDefaultLength = 20;
inline constexpr std::uint8_t kMinLength = 8;
inline constexpr std::uint8_t kMaxLength = 128;

// The alphabets, in class order.
inline constexpr std::string_view kLowerAlphabet = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUpperAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigitAlphabet = "0123456789";
inline constexpr std::string_view kSymbolAlphabet = "!@#$%^&*()-_=+[]{};:,.?";
// Removed from every alphabet when excludeAmbiguous is set ('|' is in none).
inline constexpr std::string_view kAmbiguousCharacters = "01IOlo|";

// The arguments of generate_password, already read and type-checked; the
// length's range is the generator's own check.
struct GeneratorRequest {
  std::optional<std::uint8_t> length;  // nullopt: kDefaultLength
  bool lower = false;
  bool upper = false;
  bool digits = false;
  bool symbols = false;
  bool excludeAmbiguous = false;
};

// The whole generator: ASCII text of exactly the effective length.
[[nodiscard]] Result<SecureText, GeneratorError> compose_password(const GeneratorRequest& request,
                                                                  platform::RandomSource& random);

// The body of the generate_password command: the command layer reads the
// arguments into a request and turns the result into its reply.
[[nodiscard]] inline Result<SecureText, GeneratorError> generate_password(const GeneratorRequest& request,
                                                                          platform::RandomSource& random) {
  return compose_password(request, random);
}

}  // namespace quillory::generator
