#include "generator/password_generator.h"

#include <array>
#include <cstddef>
#include <utility>

#include "generator/uniform_draw.h"

namespace quillory::generator {
namespace {

// A character set small enough to live on the stack: one class's alphabet
// (at most 26) or the pool of all four joined (85). Not secret.
struct CharSet {
  std::array<char, 96> chars{};
  std::uint32_t size = 0;

  void add(char c) noexcept { chars[size++] = c; }
};

CharSet filtered(std::string_view alphabet, bool exclude_ambiguous) {
  CharSet out;
  for (char c : alphabet) {
    if (exclude_ambiguous && kAmbiguousCharacters.find(c) != std::string_view::npos) continue;
    out.add(c);
  }
  return out;
}

}  // namespace

Result<SecureText, GeneratorError> compose_password(const GeneratorRequest& request,
                                                    platform::RandomSource& random) {
  // The length comes first: a bad length with no class answers Length.
  const std::uint32_t length = request.length.value_or(kDefaultLength);
  if (length < kMinLength || length > kMaxLength) return err(GeneratorError::Length);

  const std::array<std::pair<bool, std::string_view>, 4> classes = {{
      {request.lower, kLowerAlphabet},
      {request.upper, kUpperAlphabet},
      {request.digits, kDigitAlphabet},
      {request.symbols, kSymbolAlphabet},
  }};
  std::array<CharSet, 4> enabled{};
  std::size_t enabled_count = 0;
  CharSet pool;
  for (const auto& [on, alphabet] : classes) {
    if (!on) continue;
    CharSet& set = enabled[enabled_count++];
    set = filtered(alphabet, request.excludeAmbiguous);
    for (std::uint32_t i = 0; i < set.size; ++i) pool.add(set.chars[i]);
  }
  if (enabled_count == 0) return err(GeneratorError::NoClass);

  // Built and shuffled in wiping memory, reserved up front so it never
  // reallocates; a failed draw drops (and so wipes) the partial password.
  SecureBytes chars;
  chars.reserve(length);
  for (std::size_t c = 0; c < enabled_count; ++c) {
    auto index = draw(enabled[c].size, random);
    if (!index) return err(index.error());
    chars.push_back(static_cast<std::uint8_t>(enabled[c].chars[*index]));
  }
  while (chars.size() < length) {
    auto index = draw(pool.size, random);
    if (!index) return err(index.error());
    chars.push_back(static_cast<std::uint8_t>(pool.chars[*index]));
  }

  // Fisher–Yates from the end; j may equal i − 1.
  for (std::uint32_t i = length; i >= 2; --i) {
    auto j = draw(i, random);
    if (!j) return err(j.error());
    std::swap(chars[i - 1], chars[*j]);
  }
  return SecureText(as_text(chars));
}

}  // namespace quillory::generator
