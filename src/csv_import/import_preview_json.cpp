/*
 * Writes an ImportPreview as compact JSON straight into a SecureText. write_import_preview_json
 * sizes the buffer and emits the format id, then each row through append_row, append_member and
 * append_json_string. Keys are appended unescaped, so they must stay plain literals.
 */
#include "csv_import/import_preview.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quillory::csv_import {
namespace {

// JSON string: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it is.
void append_json_string(SecureText& out, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out.push_back('"');
  // Bytes that need no escape are copied in runs: run marks the first byte not yet copied, and
  // each escape first flushes the run before it.
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above fall through here, so UTF-8 sequences are copied whole.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const std::array<char, 6> escape = {'\\', 'u', '0', '0', kHex[c >> 4U], kHex[c & 0xFU]};
        out.append(std::string_view(escape.data(), escape.size()));
      }
    }
  }
  // This copies the run left after the last escape, or the whole text when nothing needed
  // escaping.
  out.append(text.substr(run));
  out.push_back('"');
}

void append_member(SecureText& out, std::string_view key, std::string_view value) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
  append_json_string(out, value);
}

void append_row(SecureText& out, const ImportRow& row) {
  out.push_back('{');
  append_member(out, "title", row.title);
  out.push_back(',');
  append_member(out, "username", row.username);
  out.push_back(',');
  append_member(out, "password", row.password);
  const std::array<std::pair<std::string_view, const SecureText*>, 3> optional = {{
      {"url", &row.url},
      {"notes", &row.notes},
      {"totpSecret", &row.totp_secret},
  }};
  // An empty optional field is left out entirely, not written as "".
  for (const auto& [key, value] : optional) {
    if (value->empty()) continue;
    out.push_back(',');
    append_member(out, key, *value);
  }
  out.push_back('}');
}

}  // namespace

SecureText write_import_preview_json(const ImportPreview& preview) {
  // The estimate allows 64 bytes per row for keys and punctuation, plus the field sizes. Escapes
  // can still push the output past it.
  std::size_t estimate = 64;
  for (const ImportRow& row : preview.rows) {
    estimate += 64 + row.title.size() + row.username.size() + row.password.size() + row.url.size() +
                row.notes.size() + row.totp_secret.size();
  }
  SecureText out("{\"format\":\"");
  out.reserve(estimate + estimate / 8);  // room for a few escapes before the first regrowth
  out.append(format_id(preview.format));
  out.append("\",\"rows\":[");
  for (std::size_t i = 0; i < preview.rows.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_row(out, preview.rows[i]);
  }
  out.append("],\"skipped\":");
  // skipped is only a count, so a std::string temporary carries no secret.
  out.append(std::to_string(preview.skipped));
  out.append(",\"truncated\":");
  out.append(preview.truncated ? "true" : "false");
  out.push_back('}');
  return out;
}

}  // namespace quillory::csv_import
