// The CSV import on arbitrary bytes: parse_import_csv on the raw bytes, and
// the command's path (UTF-8 check, byte-order mark, parse, JSON) on the same
// bytes. Besides memory errors it traps on a broken promise: more rows than
// the limit, an empty title, a field over its limit, a preview from bytes
// that are no UTF-8, or JSON that an independent parser does not read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "csv_import/import_preview.h"
#include "csv_import/parse_import.h"
#include "csv_import/unicode_text.h"

namespace {

using namespace quillory;
using namespace quillory::csv_import;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  return count;
}

void check_rows(const ImportPreview& preview, bool utf8) {
  require(preview.rows.size() <= kMaxImportRows);
  require(!preview.truncated || preview.rows.size() == kMaxImportRows);
  for (const ImportRow& row : preview.rows) {
    require(!row.title.empty());
    require(char_count(row.title) <= kMaxTitleChars);
    require(char_count(row.username) <= kMaxUsernameChars);
    require(char_count(row.password) <= kMaxPasswordChars);
    require(char_count(row.url) <= kMaxUrlChars);
    require(char_count(row.notes) <= kMaxNotesChars);
    if (utf8) {
      for (const SecureText* text :
           {&row.title, &row.username, &row.password, &row.url, &row.notes, &row.totp_secret}) {
        require(is_valid_utf8(text->view()));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto raw = parse_import_csv(text);
  if (raw.ok()) check_rows(raw.value(), false);

  const bool utf8 = is_valid_utf8(text);
  const auto full = parse_import_bytes(SecureBytes(data, data + size));
  require(full.ok() == (utf8 && parse_import_csv(strip_bom(text)).ok()));
  if (!full.ok()) {
    require(!full.error().message().empty());
    return 0;
  }
  const ImportPreview& preview = full.value();
  check_rows(preview, true);

  const SecureText json_text = write_import_preview_json(preview);
  const auto json = nlohmann::json::parse(json_text.view(), nullptr, false);
  require(!json.is_discarded());
  require(json["format"] == format_id(preview.format));
  require(json["rows"].size() == preview.rows.size());
  require(json["skipped"] == preview.skipped && json["truncated"] == preview.truncated);
  for (std::size_t i = 0; i < preview.rows.size(); ++i) {
    const auto& row = json["rows"][i];
    require(row["password"].get<std::string>() == preview.rows[i].password.view());
    require(row.contains("totpSecret") == !preview.rows[i].totp_secret.empty());
  }
  return 0;
}
