// serialize_vault: the vault as one line of compact JSON, written into one
// wiping buffer (no document tree). Members in declaration order, optional
// members only when present, legacy members never; texts with the fewest
// escapes. The buffer is sized from the vault's text sizes up front, so it
// rarely grows (and a growth leaves no unwiped copy behind).
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

// Bytes that a JSON string cannot hold as they are: the quotation mark, the
// reverse solidus and the control characters below U+0020.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// The first byte in [p, end) that needs an escape, or end; sixteen bytes at
// a time with SSE2 (part of every x86-64 processor), and never a load past
// `end`.
const char* find_needs_escape(const char* p, const char* const end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i reverse_solidus = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned: a byte is a control character when min(byte, 0x1F) is itself.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, reverse_solidus)), control);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The longest escape: \u00XX.
constexpr std::size_t kLongestEscape = 6;

// Writes into `out`, sized once from an estimate and grown only when the
// estimate falls short (a growth leaves no unwiped copy behind: the buffer's
// allocator wipes the old block). finish() cuts it to what was written.
class VaultTextWriter {
 public:
  VaultTextWriter(SecureBytes& out, std::size_t estimate) : out_(out) { out_.resize(estimate); }

  void finish() { out_.resize(used_); }

  void raw(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  void byte(char c) {
    *room(1) = c;
    ++used_;
  }

  void text(std::string_view value) {
    const char* in = value.data();
    const char* const end = in + value.size();
    // Room for the text and its quotation marks; each escape asks for more.
    char* p = room(value.size() + 2);
    *p++ = '"';
    for (;;) {
      const char* const special = find_needs_escape(in, end);
      const auto run = static_cast<std::size_t>(special - in);
      std::memcpy(p, in, run);
      p += run;
      if (special == end) break;
      used_ = static_cast<std::size_t>(p - base());
      p = room(kLongestEscape + static_cast<std::size_t>(end - special));
      p = escape(p, static_cast<unsigned char>(*special));
      in = special + 1;
    }
    *p++ = '"';
    used_ = static_cast<std::size_t>(p - base());
  }

  template <class Int>
  void integer(Int value) {
    char* p = room(24);
    const auto result = std::to_chars(p, p + 24, value);
    used_ = static_cast<std::size_t>(result.ptr - base());
  }

  void boolean(bool value) { raw(value ? "true" : "false"); }

  // `,"name":` and the text, only when the optional text is present.
  void optional_text(std::string_view member_prefix, const OptionalText& value) {
    if (!value.has_value()) return;
    raw(member_prefix);
    text(value->view());
  }

  template <class T, class WriteElement>
  void list(const std::vector<T>& elements, WriteElement write_element) {
    byte('[');
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i != 0) byte(',');
      write_element(elements[i]);
    }
    byte(']');
  }

  void text_list(const std::vector<Text>& elements) {
    list(elements, [this](const Text& t) { text(t.view()); });
  }

 private:
  char* base() noexcept { return reinterpret_cast<char*>(out_.data()); }

  // Where the next `n` bytes go, growing the buffer when they do not fit.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) out_.resize(std::max(out_.size() * 2, used_ + n));
    return base() + used_;
  }

  // Writes the escape of `c` at p; returns the end of what it wrote.
  static char* escape(char* p, unsigned char c) noexcept {
    *p++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *p++ = static_cast<char>(c);
        return p;
      case '\b':
        *p++ = 'b';
        return p;
      case '\t':
        *p++ = 't';
        return p;
      case '\n':
        *p++ = 'n';
        return p;
      case '\f':
        *p++ = 'f';
        return p;
      case '\r':
        *p++ = 'r';
        return p;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char rest[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        std::memcpy(p, rest, sizeof rest);
        return p + sizeof rest;
      }
    }
  }

  SecureBytes& out_;
  std::size_t used_ = 0;
};

void write_custom_field(VaultTextWriter& w, const CustomField& field) {
  w.raw("{\"label\":");
  w.text(field.label.view());
  w.raw(",\"value\":");
  w.text(field.value.view());
  w.raw(",\"hidden\":");
  w.boolean(field.hidden);
  w.raw("}");
}

void write_history_item(VaultTextWriter& w, const PasswordHistoryItem& item) {
  w.raw("{\"password\":");
  w.text(item.password.view());
  w.raw(",\"changedAt\":");
  w.text(item.changedAt.view());
  w.raw("}");
}

void write_entry(VaultTextWriter& w, const Entry& entry) {
  w.raw("{\"id\":");
  w.text(entry.id.view());
  w.raw(",\"title\":");
  w.text(entry.title.view());
  w.raw(",\"username\":");
  w.text(entry.username.view());
  w.raw(",\"password\":");
  w.text(entry.password.view());
  w.raw(",\"urls\":");
  w.text_list(entry.urls);
  w.optional_text(",\"notes\":", entry.notes);
  w.optional_text(",\"totpSecret\":", entry.totpSecret);
  w.raw(",\"customFields\":");
  w.list(entry.customFields, [&w](const CustomField& field) { write_custom_field(w, field); });
  w.raw(",\"tags\":");
  w.text_list(entry.tags);
  w.raw(",\"categoryId\":");
  w.text(entry.categoryId.view());
  w.raw(",\"projectIds\":");
  w.text_list(entry.projectIds);
  w.optional_text(",\"passwordChangedAt\":", entry.passwordChangedAt);
  w.raw(",\"passwordHistory\":");
  w.list(entry.passwordHistory, [&w](const PasswordHistoryItem& item) { write_history_item(w, item); });
  w.optional_text(",\"deletedAt\":", entry.deletedAt);
  w.raw(",\"favorite\":");
  w.boolean(entry.favorite);
  w.raw(",\"createdAt\":");
  w.text(entry.createdAt.view());
  w.raw(",\"updatedAt\":");
  w.text(entry.updatedAt.view());
  w.raw("}");
}

void write_category(VaultTextWriter& w, const Category& category) {
  w.raw("{\"id\":");
  w.text(category.id.view());
  w.raw(",\"name\":");
  w.text(category.name.view());
  w.optional_text(",\"icon\":", category.icon);
  w.raw(",\"sortOrder\":");
  w.integer(category.sortOrder);
  w.raw("}");
}

void write_project(VaultTextWriter& w, const Project& project) {
  w.raw("{\"id\":");
  w.text(project.id.view());
  w.raw(",\"name\":");
  w.text(project.name.view());
  w.optional_text(",\"client\":", project.client);
  w.optional_text(",\"notes\":", project.notes);
  w.raw(",\"createdAt\":");
  w.text(project.createdAt.view());
  w.raw(",\"updatedAt\":");
  w.text(project.updatedAt.view());
  w.raw("}");
}

void write_settings(VaultTextWriter& w, const Settings& s) {
  w.raw("{\"autoLockMinutes\":");
  w.integer(s.autoLockMinutes);
  w.raw(",\"clipboardClearSeconds\":");
  w.integer(s.clipboardClearSeconds);
  w.raw(",\"theme\":");
  w.text(s.theme.view());
  w.raw(",\"revealSeconds\":");
  w.integer(s.revealSeconds);
  w.raw(",\"backupsToKeep\":");
  w.integer(s.backupsToKeep);
  w.raw(",\"generator\":{\"length\":");
  w.integer(s.generator.length);
  w.raw(",\"lower\":");
  w.boolean(s.generator.lower);
  w.raw(",\"upper\":");
  w.boolean(s.generator.upper);
  w.raw(",\"digits\":");
  w.boolean(s.generator.digits);
  w.raw(",\"symbols\":");
  w.boolean(s.generator.symbols);
  w.raw(",\"excludeAmbiguous\":");
  w.boolean(s.generator.excludeAmbiguous);
  w.raw("},\"showMascot\":");
  w.boolean(s.showMascot);
  w.raw(",\"fontSize\":");
  w.text(s.fontSize.view());
  w.raw(",\"biometricReauthDays\":");
  w.integer(s.biometricReauthDays);
  w.raw(",\"askToEnableTouchId\":");
  w.boolean(s.askToEnableTouchId);
  w.raw("}");
}

// A close upper estimate of the written size when few texts need escapes:
// every text's bytes plus the fixed bytes of its record.
std::size_t estimated_size(const Vault& vault) {
  const auto optional_size = [](const OptionalText& t) { return t ? t->size() + 24 : 0; };
  std::size_t size = 512;  // the vault's and the settings' fixed members
  for (const Category& c : vault.categories) size += 48 + c.id.size() + c.name.size() + optional_size(c.icon);
  for (const Project& p : vault.projects) {
    size += 64 + p.id.size() + p.name.size() + optional_size(p.client) + optional_size(p.notes) +
            p.createdAt.size() + p.updatedAt.size();
  }
  for (const Entry& e : vault.entries) {
    size += 200 + e.id.size() + e.title.size() + e.username.size() + e.password.size() +
            optional_size(e.notes) + optional_size(e.totpSecret) + e.categoryId.size() +
            optional_size(e.passwordChangedAt) + optional_size(e.deletedAt) + e.createdAt.size() +
            e.updatedAt.size();
    for (const Text& t : e.urls) size += t.size() + 3;
    for (const Text& t : e.tags) size += t.size() + 3;
    for (const Text& t : e.projectIds) size += t.size() + 3;
    for (const CustomField& f : e.customFields) size += 40 + f.label.size() + f.value.size();
    for (const PasswordHistoryItem& h : e.passwordHistory)
      size += 32 + h.password.size() + h.changedAt.size();
  }
  return size;
}

}  // namespace

SecureBytes serialize_vault(const Vault& vault) {
  SecureBytes out;
  VaultTextWriter w(out, estimated_size(vault));
  w.raw("{\"schemaVersion\":");
  w.integer(vault.schemaVersion);
  w.raw(",\"categories\":");
  w.list(vault.categories, [&w](const Category& c) { write_category(w, c); });
  w.raw(",\"projects\":");
  w.list(vault.projects, [&w](const Project& p) { write_project(w, p); });
  w.raw(",\"entries\":");
  w.list(vault.entries, [&w](const Entry& e) { write_entry(w, e); });
  w.raw(",\"settings\":");
  write_settings(w, vault.settings);
  w.raw("}");
  w.finish();
  return out;
}

}  // namespace quillory::vault
