// generate_vault: a realistic vault of any size, the same for the same
// arguments, for tests and benchmarks.
//
// Five categories and twelve projects; each entry has a title, a username, a
// password (some with characters that need escaping), one or two web
// addresses, and, by turns, notes with line breaks and non-ASCII text, a
// two-factor secret, up to three custom fields, up to three tags, up to two
// projects, a password-change time, up to five history items, a deletion time
// and the favourite mark. The result passes validate_vault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "vault/records.h"

namespace quillory::vault::testing {

// A splitmix64 generator seeded once, so a given seed always gives the same sequence of values and
// hence the same vault.
class GeneratorRng {
 public:
  explicit GeneratorRng(std::uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd constant and then mixes it. Because generate_vault
  // draws in a fixed order, adding, removing or moving any draw changes every value that comes
  // after it.
  std::uint64_t next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Reduces one draw modulo n; n must be nonzero, since zero would be a division by zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // One draw; true when a value in 0..99 falls below p, so percent(25) holds for 25 of the 100
  // possible values.
  bool percent(unsigned p) { return below(100) < p; }

 private:
  std::uint64_t state_;
};

// Two draws give 16 bytes, each word split low byte first, which are then formatted as a lowercase
// 36-character version-4 UUID.
inline Text generated_uuid(GeneratorRng& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint8_t bytes[16];
  for (std::size_t i = 0; i < 16; i += 8) {
    const std::uint64_t word = rng.next();
    for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  // Keeps the low nibble and sets the high nibble to 4, the version. For example 0xAB becomes
  // 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to 10, the variant. For example 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  Text out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

// A page-style timestamp: "2024-05-17T08:03:59.123Z".
inline Text generated_timestamp(GeneratorRng& rng) {
  // Much larger than the 24 characters the format produces, and snprintf stays within it in any
  // case.
  char buffer[96];
  // Years 2019 to 2024, and days capped at 28 so that every month-day pair is a real date.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                2019 + static_cast<int>(rng.below(6)), 1 + static_cast<int>(rng.below(12)),
                1 + static_cast<int>(rng.below(28)), static_cast<int>(rng.below(24)),
                static_cast<int>(rng.below(60)), static_cast<int>(rng.below(60)),
                static_cast<int>(rng.below(1000)));
  return Text(std::string_view(buffer));
}

// The alphabet must not be empty, because below() would then reduce modulo zero.
inline Text generated_chars(GeneratorRng& rng, std::size_t length, std::string_view alphabet) {
  Text out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[rng.below(alphabet.size())]);
  return out;
}

// Joins `count` words with a space or, one time in ten, a line break. The list mixes ASCII words
// with UTF-8 ones such as "café", "日本" and "Zürich", so notes and names carry multi-byte text.
inline Text generated_words(GeneratorRng& rng, std::size_t count) {
  static constexpr std::string_view kWords[] = {
      "account", "login",  "bank",     "mail",   "cloud",   "shop",   "travel", "music", "café",   "日本",
      "backup",  "router", "printer",  "family", "tax",     "office", "server", "admin", "Zürich", "notes",
      "recover", "code",   "security", "phone",  "website", "portal", "test",   "game",  "energy", "club"};
  Text out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out.push_back(rng.percent(10) ? '\n' : ' ');
    out.append(kWords[rng.below(std::size(kWords))]);
  }
  return out;
}

// The default seed is fixed, so callers that pass only a count all get the same vault.
inline Vault generate_vault(std::size_t entry_count, std::uint64_t seed = 20240517) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr std::string_view kPasswordChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>?@[]^_{|}~\"\\";
  static constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  static constexpr std::string_view kCategoryNames[] = {"Home", "Work", "Finance", "Social", "Shopping"};
  static constexpr std::string_view kTags[] = {"2fa",       "shared", "old", "imported",
                                               "important", "family", "work"};
  static constexpr std::string_view kFieldLabels[] = {"Security question", "PIN", "Account number",
                                                      "Recovery code"};

  GeneratorRng rng(seed);
  Vault vault;
  // Marks the vault as schema version 2; the schema version is not derived from the content.
  vault.schemaVersion = 2;
  for (std::size_t i = 0; i < std::size(kCategoryNames); ++i) {
    Category category;
    category.id = generated_uuid(rng);
    category.name = kCategoryNames[i];
    // Only the third category, "Finance", gets an icon; the others keep their default.
    if (i == 2) category.icon = Text("bank");
    category.sortOrder = static_cast<std::int32_t>(i);
    vault.categories.push_back(std::move(category));
  }
  // Twelve projects. Those at i = 0, 3, 6 and 9 get a client, and those at i = 0, 4 and 8 get
  // notes.
  for (std::size_t i = 0; i < 12; ++i) {
    Project project;
    project.id = generated_uuid(rng);
    project.name = generated_words(rng, 2);
    if (i % 3 == 0) project.client = Text("Client ").append(generated_chars(rng, 6, kLetters));
    if (i % 4 == 0) project.notes = generated_words(rng, 12);
    project.createdAt = generated_timestamp(rng);
    project.updatedAt = generated_timestamp(rng);
    vault.projects.push_back(std::move(project));
  }

  vault.entries.reserve(entry_count);
  for (std::size_t i = 0; i < entry_count; ++i) {
    Entry entry;
    entry.id = generated_uuid(rng);
    entry.title = generated_words(rng, 1 + rng.below(3));
    // Appending the index makes every title distinct, because the listed words contain no digits
    // and the last space-separated token is always the index.
    entry.title.append(" ").append(std::to_string(i));
    entry.username = generated_chars(rng, 6 + rng.below(10), kLetters).append("@example.com");
    // The password alphabet includes the double quote and the backslash, which must be escaped
    // when the vault is written as JSON.
    entry.password = generated_chars(rng, 12 + rng.below(20), kPasswordChars);
    const std::size_t url_count = 1 + (rng.percent(25) ? 1 : 0);
    for (std::size_t u = 0; u < url_count; ++u) {
      entry.urls.push_back(Text("https://www.")
                               .append(generated_chars(rng, 5 + rng.below(12), kLetters))
                               .append(".com/login?next=/account/")
                               .append(generated_chars(rng, rng.below(16), kLetters)));
    }
    if (rng.percent(50)) entry.notes = generated_words(rng, 8 + rng.below(40));
    if (rng.percent(30)) entry.totpSecret = generated_chars(rng, 32, kBase32);
    const std::size_t field_count = rng.percent(40) ? 1 + rng.below(3) : 0;
    for (std::size_t f = 0; f < field_count; ++f) {
      CustomField field;
      field.label = kFieldLabels[rng.below(std::size(kFieldLabels))];
      field.value = generated_chars(rng, 6 + rng.below(20), kPasswordChars);
      field.hidden = rng.percent(50);
      entry.customFields.push_back(std::move(field));
    }
    const std::size_t tag_count = rng.below(4);
    // Tags are chosen by rotating through the seven tags from the entry's index. With at most
    // three tags per entry, no entry gets the same tag twice.
    for (std::size_t t = 0; t < tag_count; ++t) entry.tags.push_back(kTags[(i + t) % std::size(kTags)]);
    // Points at an existing category, so every categoryId in the result refers to a real record.
    entry.categoryId = vault.categories[rng.below(vault.categories.size())].id;
    const std::size_t project_count = rng.percent(30) ? 1 + rng.below(2) : 0;
    // Drawn even when no project is attached, so every entry takes the same number of draws at
    // this point. Consecutive projects taken modulo 12, at most two of them, are always distinct.
    const std::size_t first_project = rng.below(vault.projects.size());
    for (std::size_t p = 0; p < project_count; ++p) {
      entry.projectIds.push_back(vault.projects[(first_project + p) % vault.projects.size()].id);
    }
    if (rng.percent(60)) entry.passwordChangedAt = generated_timestamp(rng);
    const std::size_t history_count = rng.percent(40) ? 1 + rng.below(5) : 0;
    for (std::size_t h = 0; h < history_count; ++h) {
      entry.passwordHistory.push_back(
          {generated_chars(rng, 12 + rng.below(20), kPasswordChars), generated_timestamp(rng)});
    }
    // About 3 in 100 entries get a deletion time.
    if (rng.percent(3)) entry.deletedAt = generated_timestamp(rng);
    entry.favorite = rng.percent(10);
    entry.createdAt = generated_timestamp(rng);
    entry.updatedAt = generated_timestamp(rng);
    vault.entries.push_back(std::move(entry));
  }
  // Only autoLockMinutes is set; every other setting keeps its default.
  vault.settings.autoLockMinutes = 5;
  return vault;
}

}  // namespace quillory::vault::testing
