// validate_vault and is_rfc3339. Pure checks: nothing is changed, and every
// failure is the one InvalidData, whatever the rule.
#include "vault/validate.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace quillory::vault {
namespace {

constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}
constexpr std::array<bool, 256> kHexDigits = [] {
  std::array<bool, 256> table{};
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = 'a'; c <= 'f'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = 'A'; c <= 'F'; ++c) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
constexpr bool is_hex_digit(char c) noexcept {
  return kHexDigits[static_cast<unsigned char>(c)];
}

constexpr bool all_digits(std::string_view text) noexcept {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

// string_view::find for the few bytes of a timestamp, without a library call
// per search (validation searches every timestamp of a vault).
constexpr std::size_t find_char(std::string_view text, char c) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// The value of a field already known to be ASCII digits.
constexpr int digits_value(std::string_view digits) noexcept {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

constexpr bool is_hyphenated_uuid(std::string_view text) noexcept {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

constexpr bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The four text forms of a UUID: simple, hyphenated, braced and URN; any
// letter case, any version and variant.
constexpr bool is_uuid_text(std::string_view text) noexcept {
  switch (text.size()) {
    case 32:
      for (const char c : text) {
        if (!is_hex_digit(c)) return false;
      }
      return true;
    case 36:
      return is_hyphenated_uuid(text);
    case 38:
      return text.front() == '{' && text.back() == '}' && is_hyphenated_uuid(text.substr(1, 36));
    case 45:
      return equals_ignoring_ascii_case(text.substr(0, 9), "urn:uuid:") && is_hyphenated_uuid(text.substr(9));
    default:
      return false;
  }
}

// The Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Whether the text holds anything but White_Space, i.e. whether it is still
// non-empty once trimmed at both ends. A byte that starts no valid UTF-8
// sequence counts as content.
bool has_content_beyond_white_space(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    std::size_t length = 1;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0FU;
    } else {
      return true;  // four-byte sequences hold no white space; other bytes are not white space
    }
    if (i + length > text.size()) return true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) return true;
      cp = (cp << 6) | (next & 0x3FU);
    }
    if (!is_unicode_white_space(cp)) return true;
    i += length;
  }
  return false;
}

constexpr int days_in_month(int year, int month) noexcept {
  switch (month) {
    case 2: {
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

bool settings_are_valid(const Settings& s) {
  const std::string_view theme = s.theme.view();
  const std::string_view font_size = s.fontSize.view();
  return s.autoLockMinutes <= 120 && s.clipboardClearSeconds >= 5 && s.clipboardClearSeconds <= 300 &&
         (theme == "dark" || theme == "light" || theme == "system") &&
         (font_size == "sm" || font_size == "md" || font_size == "lg" || font_size == "xl") &&
         s.revealSeconds >= 5 && s.revealSeconds <= 120 && s.backupsToKeep >= 1 && s.backupsToKeep <= 20 &&
         s.generator.length >= 8 && s.generator.length <= 128 && s.biometricReauthDays >= 1 &&
         s.biometricReauthDays <= 90;
}

// A set of ids for one validation: open addressing over one table, so that
// ten thousand entry ids cost no allocation each. Views only: the texts stay
// in the vault being validated.
class IdSet {
 public:
  explicit IdSet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
  }

  // False when `id` is already in the set.
  bool insert(std::string_view id) {
    const std::size_t hash = std::hash<std::string_view>{}(id);
    std::size_t at = position(id, hash);
    if (slots_[at].used) return false;
    if ((count_ + 1) * 2 > slots_.size()) {
      grow();
      at = position(id, hash);
    }
    slots_[at] = Slot{id, hash, true};
    ++count_;
    return true;
  }
  bool contains(std::string_view id) const {
    return slots_[position(id, std::hash<std::string_view>{}(id))].used;
  }

 private:
  struct Slot {
    std::string_view id;
    std::size_t hash = 0;
    bool used = false;
  };

  // The slot holding `id`, or the free slot where it would go. The table is
  // kept at most half full, so a free slot always ends the probe.
  std::size_t position(std::string_view id, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used || (slot.hash == hash && slot.id == id)) return i;
    }
  }

  // More ids than announced: twice the slots, every id placed again.
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) slots_[position(slot.id, slot.hash)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Each element names a project of the vault and occurs once in the list.
bool project_ids_are_valid(const std::vector<Text>& ids, const IdSet& project_ids) {
  // Short lists (the usual case) are checked for repeats without a set.
  constexpr std::size_t kLinearLimit = 16;
  std::optional<IdSet> seen;
  if (ids.size() > kLinearLimit) seen.emplace(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string_view id = ids[i].view();
    if (!project_ids.contains(id)) return false;
    if (seen) {
      if (!seen->insert(id)) return false;
    } else {
      for (std::size_t k = 0; k < i; ++k) {
        if (ids[k].view() == id) return false;
      }
    }
  }
  return true;
}

bool optional_time_is_valid(const OptionalText& time) {
  return !time.has_value() || is_rfc3339(time->view());
}

}  // namespace

Result<void, VaultError> validate_vault(const Vault& vault) {
  const auto invalid = [] { return Result<void, VaultError>(err(VaultError::InvalidData)); };
  if (vault.schemaVersion != 2) return invalid();
  if (vault.categories.empty()) return invalid();
  if (!settings_are_valid(vault.settings)) return invalid();

  IdSet category_ids(vault.categories.size());
  for (const Category& category : vault.categories) {
    if (!is_uuid_text(category.id.view())) return invalid();
    if (!has_content_beyond_white_space(category.name.view())) return invalid();
    if (!category_ids.insert(category.id.view())) return invalid();
  }

  IdSet project_ids(vault.projects.size());
  for (const Project& project : vault.projects) {
    if (!is_uuid_text(project.id.view())) return invalid();
    if (!has_content_beyond_white_space(project.name.view())) return invalid();
    if (project.createdAt.empty() || project.updatedAt.empty()) return invalid();
    if (!project_ids.insert(project.id.view())) return invalid();
  }

  IdSet entry_ids(vault.entries.size());
  for (const Entry& entry : vault.entries) {
    if (!is_uuid_text(entry.id.view())) return invalid();
    if (entry.createdAt.empty() || entry.updatedAt.empty()) return invalid();
    if (!category_ids.contains(entry.categoryId.view())) return invalid();
    if (!entry_ids.insert(entry.id.view())) return invalid();
    if (!project_ids_are_valid(entry.projectIds, project_ids)) return invalid();
    for (const Text& url : entry.urls) {
      if (url.empty()) return invalid();
    }
    if (entry.passwordHistory.size() > 10) return invalid();
    if (!optional_time_is_valid(entry.passwordChangedAt)) return invalid();
    if (!optional_time_is_valid(entry.deletedAt)) return invalid();
    for (const PasswordHistoryItem& item : entry.passwordHistory) {
      if (!is_rfc3339(item.changedAt.view())) return invalid();
    }
  }
  return {};
}

bool is_rfc3339(std::string_view text) noexcept {
  // 1. Separator: the first "T", else the first "t".
  std::size_t separator = find_char(text, 'T');
  if (separator == std::string_view::npos) separator = find_char(text, 't');
  if (separator == std::string_view::npos) return false;
  const std::string_view date = text.substr(0, separator);
  const std::string_view time = text.substr(separator + 1);

  // 2. Date: exactly three "-"-separated fields of 4, 2 and 2 digits.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  const std::string_view year = date.substr(0, 4);
  const std::string_view month = date.substr(5, 2);
  const std::string_view day = date.substr(8, 2);
  if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return false;

  // 3. Zone: a final "Z"/"z", else from the time part's last "+" or "-".
  std::string_view zone;
  std::string_view main_time;
  if (text.back() == 'Z' || text.back() == 'z') {
    zone = "Z";
    main_time = time.substr(0, time.size() - 1);
  } else {
    const std::size_t sign = time.find_last_of("+-");
    if (time.empty() || sign == std::string_view::npos) return false;
    zone = time.substr(sign);
    main_time = time.substr(0, sign);
  }

  // 4. Month and day, with leap years (0000 is one).
  const int month_value = digits_value(month);
  if (month_value < 1 || month_value > 12) return false;
  const int day_value = digits_value(day);
  if (day_value < 1 || day_value > days_in_month(digits_value(year), month_value)) return false;

  // 5. Fraction: everything after the first "." must be one or more digits.
  const std::size_t dot = find_char(main_time, '.');
  if (dot != std::string_view::npos) {
    if (!all_digits(main_time.substr(dot + 1))) return false;
    main_time = main_time.substr(0, dot);
  }

  // 6. Clock: exactly three ":"-separated fields of two digits each.
  if (main_time.size() != 8 || main_time[2] != ':' || main_time[5] != ':') return false;
  const std::string_view hour = main_time.substr(0, 2);
  const std::string_view minute = main_time.substr(3, 2);
  const std::string_view second = main_time.substr(6, 2);
  if (!all_digits(hour) || !all_digits(minute) || !all_digits(second)) return false;
  if (digits_value(hour) > 23 || digits_value(minute) > 59 || digits_value(second) > 60) return false;

  // 7. Zone: "Z", or exactly "+hh:mm" / "-hh:mm".
  if (zone == "Z") return true;
  if (zone.size() != 6 || zone[3] != ':') return false;
  const std::string_view zone_hour = zone.substr(1, 2);
  const std::string_view zone_minute = zone.substr(4, 2);
  if (!all_digits(zone_hour) || !all_digits(zone_minute)) return false;
  return digits_value(zone_hour) <= 23 && digits_value(zone_minute) <= 59;
}

}  // namespace quillory::vault
