/*
 * Table-driven tests for two CSV import helpers. host_from_url must return a URL's host as
 * written, with its capitals kept and surrounding blanks trimmed. extract_totp_secret must return
 * a bare secret unchanged or pull the secret parameter out of an otpauth URI. Each row carries a
 * description, which becomes the test name, and the expected text; an empty expectation means no
 * host or no secret.
 */
#include "csv_import/field_rules.h"

#include <gtest/gtest.h>

#include "csv_import/test_names.h"

namespace quillory::csv_import {
namespace {

struct HostCase {
  const char* what;
  std::string_view url;
  std::string_view host;
};

class HostFromUrl : public testing::TestWithParam<HostCase> {};

TEST_P(HostFromUrl, TakesTheHostAsWritten) {
  EXPECT_EQ(host_from_url(GetParam().url), GetParam().host);
}

// Only the last at sign ends the user part. An address embedded in the query is used only when the
// URL has no scheme of its own. A "mailto:" value with no "//" still yields the part after the at
// sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFromUrl,
    testing::Values(
        HostCase{"scheme user port and path keep the host's capitals",
                 "https://joe:pw@Login.Example.COM:8443/a/b?c=d#e", "Login.Example.COM"},
        HostCase{"a bare host is itself", "example.com", "example.com"},
        HostCase{"a host with a path and no scheme", "example.com/login", "example.com"},
        HostCase{"the last at sign ends the user part", "https://a@b@host.example/", "host.example"},
        HostCase{"an embedded address in the query does not win over the url's own",
                 "https://a.example/?next=https://b.example/x", "a.example"},
        HostCase{"without a scheme of its own the embedded address is taken",
                 "a.example/?next=https://b.example/x", "b.example"},
        HostCase{"a query or fragment right after the host", "https://q.example?x#y", "q.example"},
        HostCase{"no scheme separator but an at sign", "mailto:joe@mail.example", "mail.example"},
        HostCase{"white space around the host is trimmed", "https:// spaced.example /", "spaced.example"},
        HostCase{"nothing after the scheme", "https://", ""}, HostCase{"an empty url", "", ""}),
    [](const auto& p) { return testing_support::case_name(p.param.what); });

struct SecretCase {
  const char* what;
  std::string_view cell;
  std::string_view secret;  // empty: none
};

class ExtractTotpSecret : public testing::TestWithParam<SecretCase> {};

TEST_P(ExtractTotpSecret, FollowsTheOtpauthRules) {
  // The result is compared through view(), so an empty view stands for no secret.
  EXPECT_EQ(extract_totp_secret(GetParam().cell).view(), GetParam().secret);
}

// A bare cell is returned untouched, even with escapes and plus signs. Inside an otpauth URI the
// key matches in any case but must be exactly "secret", and the first match wins. Escapes decode
// in either case, while invalid or truncated ones and plus signs are copied through. A decoded
// value that is not UTF-8 falls back to the raw text. The decoded value is trimmed, and the scheme
// itself must be lower case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractTotpSecret,
    testing::Values(
        SecretCase{"an empty cell has none", "", ""},
        SecretCase{"a bare secret is taken unchanged", "JBSW Y3DP%3D+", "JBSW Y3DP%3D+"},
        SecretCase{"issuer first, key in capitals, percent-encoded equals sign",
                   "otpauth://totp/Acme:joe?issuer=Acme&SECRET=JBSWY3DP%3D", "JBSWY3DP="},
        SecretCase{"lower-case escapes decode too", "otpauth://totp/x?secret=AB%3d%3D", "AB=="},
        SecretCase{"no secret key gives none", "otpauth://totp/Acme?issuer=Acme&digits=6", ""},
        SecretCase{"no query gives none", "otpauth://totp/Acme", ""},
        SecretCase{"a piece without an equals sign is passed over", "otpauth://totp/x?secret&secret=B", "B"},
        SecretCase{"the key must be exactly secret", "otpauth://totp/x?secrets=A&Secret=B", "B"},
        SecretCase{"the value runs to the end of its piece", "otpauth://totp/x?secret=A=B&digits=6", "A=B"},
        SecretCase{"the first secret piece wins", "otpauth://totp/x?secret=A&secret=B", "A"},
        SecretCase{"an invalid escape is copied through", "otpauth://totp/x?secret=AB%zzCD", "AB%zzCD"},
        SecretCase{"a percent sign near the end is copied through", "otpauth://totp/x?secret=AB%4", "AB%4"},
        SecretCase{"a plus sign stays a plus sign", "otpauth://totp/x?secret=A+B", "A+B"},
        SecretCase{"decoded bytes that are no UTF-8 fall back to the raw value",
                   "otpauth://totp/x?secret=AB%FF", "AB%FF"},
        SecretCase{"the decoded value is trimmed", "otpauth://totp/x?secret=%20AB%C2%A0", "AB"},
        SecretCase{"an empty value gives none", "otpauth://totp/x?secret=%20", ""},
        SecretCase{"a scheme in capitals is not recognised", "OTPAUTH://totp/x?secret=AB",
                   "OTPAUTH://totp/x?secret=AB"}),
    [](const auto& p) { return testing_support::case_name(p.param.what); });

}  // namespace
}  // namespace quillory::csv_import
