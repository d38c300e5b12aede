/*
 * Scans strings by hand to find a two-factor secret and a host. extract_totp_secret finds the
 * secret piece with secret_query_value, percent-decodes it, and keeps the raw value when the
 * decoded bytes are not UTF-8. host_from_url returns a view into its argument, so the result lives
 * only as long as the url text.
 */
#include "csv_import/field_rules.h"

#include <cstddef>
#include <optional>

#include "csv_import/unicode_text.h"

namespace quillory::csv_import {
namespace {

constexpr std::string_view kOtpauthScheme = "otpauth://";

bool is_secret_key(std::string_view key) noexcept {
  constexpr std::string_view kSecret = "secret";
  if (key.size() != kSecret.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lowered != kSecret[i]) return false;
  }
  return true;
}

std::optional<std::string_view> secret_query_value(std::string_view uri) noexcept {
  const std::size_t query = uri.find('?', kOtpauthScheme.size());
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(query + 1);
  for (;;) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const std::size_t eq = piece.find('=');
    // Pieces without "=" are skipped, and the first matching key wins, so "secret=A&SECRET=B"
    // gives A. "secret=" gives an empty value, which means no secret.
    if (eq != std::string_view::npos && is_secret_key(piece.substr(0, eq))) return piece.substr(eq + 1);
    if (amp == std::string_view::npos) return std::nullopt;
    rest = rest.substr(amp + 1);
  }
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hex digits become their byte; any other "%" is copied through;
// "+" stays "+".
SecureText percent_decode(std::string_view value) {
  SecureText decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both hex digits must lie inside the text: "ab%4" keeps its "%" and "4" as they are.
    if (value[i] == '%' && i + 2 < value.size()) {
      const int high = hex_value(value[i + 1]);
      const int low = hex_value(value[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(value[i]);
  }
  return decoded;
}

}  // namespace

std::string_view host_from_url(std::string_view url) noexcept {
  std::string_view host = url;
  if (const std::size_t scheme_end = host.find("://"); scheme_end != std::string_view::npos) {
    host = host.substr(scheme_end + 3);
  }
  host = host.substr(0, host.find_first_of("/?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  host = host.substr(0, host.find(':'));
  return trim_unicode_white_space(host);
}

SecureText extract_totp_secret(std::string_view cell) {
  if (cell.empty()) return {};
  if (!cell.starts_with(kOtpauthScheme)) return SecureText(cell);
  const std::optional<std::string_view> value = secret_query_value(cell);
  if (!value) return {};
  SecureText decoded = percent_decode(*value);
  // Decoding "%FF" yields a lone 0xFF byte, which is not UTF-8, so the undecoded "%FF" is kept
  // instead.
  const std::string_view chosen = is_valid_utf8(decoded.view()) ? decoded.view() : *value;
  return SecureText(trim_unicode_white_space(chosen));
}

}  // namespace quillory::csv_import
