// The rules that turn single cells into row fields: the host of a web
// address (a title for rows that have none) and the two-factor secret of an
// authenticator cell.
//
// Neither can fail: an address that is no URL still gives some host text,
// and an odd two-factor cell gives a secret or none.
#pragma once

#include <string_view>

#include "platform/secure_bytes.h"

namespace quillory::csv_import {

// The host part of `url`, as a piece of it: after the first "://" (if any),
// before the first "/", "?" or "#", after the last "@", before the first
// ":", trimmed of Unicode white space. Nothing is lowered or decoded.
[[nodiscard]] std::string_view host_from_url(std::string_view url) noexcept;

// The secret of a two-factor cell (already trimmed); empty means none.
// A cell that does not begin with "otpauth://" is the secret itself;
// otherwise the value of the first query piece whose key is "secret" in any
// ASCII case, percent-decoded (undecoded when decoding gives no UTF-8) and
// trimmed.
[[nodiscard]] SecureText extract_totp_secret(std::string_view cell);

}  // namespace quillory::csv_import
