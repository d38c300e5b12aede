/*
 * Parses and writes the vault file's header. Parsing first pulls the nine members from the object
 * form or the array form into a RawHeader without judging them. parse_vault_header then checks the
 * version, the KDF name and the Argon2 version, and decodes the salt, nonce and ciphertext from
 * base64. Only after that does it check the cost parameters. The associated data is built from the
 * parameters and from the salt's text exactly as it stood in the file, and build_header_text
 * writes the same members in their fixed order.
 */
#include "vault/header.h"

#include <array>
#include <optional>

#include "vault/base64.h"
#include "platform/json_pull_reader.h"
#include "vault/sealing.h"

namespace quillory::vault {
namespace {

// The header's members in their written order; the array form uses it too.
namespace field {
enum : std::size_t {
  version,
  kdf,
  argon2Version,
  memoryKiB,
  iterations,
  parallelism,
  salt,
  nonce,
  ciphertext
};
}  // namespace field
// Must match the enumerators and the names list; read_array_form reads exactly this many elements.
constexpr std::size_t kMemberCount = 9;

constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    "version",     "kdf",  "argon2Version", "memoryKiB", "iterations",
    "parallelism", "salt", "nonce",         "ciphertext"};

// The raw values, as the JSON holds them; nothing is checked yet.
struct RawHeader {
  std::uint32_t version = 0;
  SecureText kdf;
  std::uint32_t argon2Version = 0;
  KdfParams params;
  SecureText salt;
  SecureText nonce;
  std::string_view ciphertext;  // into the file's bytes, when it holds no escape
  // Selects which of the two fields holds the ciphertext's text.
  bool ciphertext_escaped = false;
  SecureText unescaped;  // the decoded ciphertext text otherwise

  // Taken only once the header has reached its final place: a view into the
  // (possibly inline) `unescaped` would not survive a move.
  std::string_view ciphertext_text() const { return ciphertext_escaped ? unescaped.view() : ciphertext; }
};

// The ciphertext is by far the largest member: read in place when it holds no
// escape (as written by this program), sparing a copy of up to 32 MiB.
bool read_ciphertext(platform::JsonPullReader& reader, std::string_view text, RawHeader& raw) {
  if (reader.peek() != platform::JsonKind::String) return reader.fail_invalid_type("a string");
  const std::size_t start = reader.offset();
  if (!reader.skip_value()) return false;
  // The code takes the span between the two offsets as the quoted string, so dropping its first
  // and last byte leaves the text between the quotes.
  const std::string_view quoted = text.substr(start, reader.offset() - start);
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  // Without a backslash the raw text equals the string's value, so a view is enough; that view is
  // valid only while the parsed bytes are.
  if (body.find('\\') == std::string_view::npos) {
    raw.ciphertext = body;
    return true;
  }
  // With an escape present, a fresh reader parses just the quoted slice to produce the unescaped
  // text.
  platform::JsonPullReader escaped(quoted);
  if (!escaped.read_string(raw.unescaped)) return false;
  raw.ciphertext_escaped = true;
  return true;
}

bool read_member(platform::JsonPullReader& reader, std::string_view text, std::size_t member, RawHeader& raw) {
  switch (member) {
    case field::version:
      return reader.read_integer(raw.version);
    case field::kdf:
      return reader.read_string(raw.kdf);
    case field::argon2Version:
      return reader.read_integer(raw.argon2Version);
    case field::memoryKiB:
      return reader.read_integer(raw.params.memoryKiB);
    case field::iterations:
      return reader.read_integer(raw.params.iterations);
    case field::parallelism:
      return reader.read_integer(raw.params.parallelism);
    case field::salt:
      return reader.read_string(raw.salt);
    case field::nonce:
      return reader.read_string(raw.nonce);
    case field::ciphertext:
      return read_ciphertext(reader, text, raw);
    default:
      return false;
  }
}

bool read_object_form(platform::JsonPullReader& reader, std::string_view text, RawHeader& raw) {
  if (!reader.begin_object()) return false;
  // Records which members have been read, so that a repeat is rejected and all nine are required
  // at the end.
  std::array<bool, kMemberCount> seen{};
  std::string_view name;
  while (reader.next_member(name)) {
    // kMemberCount stands for "not found"; an unknown name is skipped together with its value.
    std::size_t member = kMemberCount;
    for (std::size_t i = 0; i < kMemberCount; ++i) {
      if (kMemberNames[i] == name) member = i;
    }
    if (member == kMemberCount) {
      if (!reader.skip_value()) return false;
      continue;
    }
    if (seen[member]) return false;
    seen[member] = true;
    if (!read_member(reader, text, member, raw)) return false;
  }
  // next_member returns false both when the object closes and on a syntax error; failed tells the
  // two apart.
  if (reader.failed()) return false;
  for (bool s : seen) {
    if (!s) return false;
  }
  return true;
}

bool read_array_form(platform::JsonPullReader& reader, std::string_view text, RawHeader& raw) {
  if (!reader.begin_array()) return false;
  for (std::size_t member = 0; member < kMemberCount; ++member) {
    if (!reader.next_element()) return false;
    if (!read_member(reader, text, member, raw)) return false;
  }
  // Exactly nine: the array must close now.
  return !reader.next_element() && !reader.failed();
}

std::optional<RawHeader> read_raw_header(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  platform::JsonPullReader reader(text);
  RawHeader raw;
  bool ok = false;
  switch (reader.peek()) {
    case platform::JsonKind::Object:
      ok = read_object_form(reader, text, raw);
      break;
    case platform::JsonKind::Array:
      ok = read_array_form(reader, text, raw);
      break;
    default:
      ok = false;
  }
  // finish must also succeed on the text after the header value; any failure gives nullopt, and
  // the reader's message goes no further.
  if (!ok || !reader.finish()) return std::nullopt;
  return raw;
}

// Decodes a fixed-size secret; anything decoded of the wrong length is wiped.
template <std::size_t N>
bool decode_exact(std::string_view text, SecureArray<N>& out) {
  std::optional<SecureBytes> bytes = decode_base64(text);
  if (!bytes) return false;
  const bool fits = bytes->size() == N;
  if (fits) std::copy(bytes->begin(), bytes->end(), out.data());
  // The decoded copy is wiped whether or not it fit; on a wrong length `out` is left untouched.
  wipe(*bytes);
  return fits;
}

}  // namespace

Result<DecodedHeader, VaultError> parse_vault_header(std::span<const std::uint8_t> bytes) {
  std::optional<RawHeader> raw = read_raw_header(bytes);
  if (!raw) return err(VaultError::Damaged);
  if (raw->version != kFormatVersion || raw->kdf.view() != kKdfName || raw->argon2Version != kArgon2Version) {
    return err(VaultError::Damaged);
  }
  DecodedHeader header;
  if (!decode_exact(raw->salt.view(), header.salt)) return err(VaultError::Damaged);
  if (!decode_exact(raw->nonce.view(), header.nonce)) return err(VaultError::Damaged);
  std::optional<SecureBytes> ciphertext = decode_base64(raw->ciphertext_text());
  // A ciphertext shorter than kTagBytes cannot hold its authentication tag and is Damaged.
  if (!ciphertext || ciphertext->size() < kTagBytes) return err(VaultError::Damaged);
  header.ciphertext = std::move(*ciphertext);

  // Only a header that is well formed in every other way gets its cost judged.
  if (!params_in_range(raw->params)) return err(VaultError::ParamsRejected);
  header.params = raw->params;
  // The salt's text, not its decoded bytes, goes into the associated data, the same text that
  // build_header_text writes into the file.
  header.associatedData = build_associated_data(header.params, raw->salt.view());
  return header;
}

std::string build_associated_data(const KdfParams& params, std::string_view salt_text) {
  std::string ad;
  // 48 is the longest fixed part: "v1|argon2id|19|" is 15 characters, the three values add a bar
  // and at most 10 digits each (33), and the final bar makes 48.
  ad.reserve(48 + salt_text.size());
  ad += 'v';
  ad += std::to_string(kFormatVersion);
  ad += '|';
  ad += kKdfName;
  ad += '|';
  ad += std::to_string(kArgon2Version);
  for (std::uint32_t value : {params.memoryKiB, params.iterations, params.parallelism}) {
    ad += '|';
    ad += std::to_string(value);
  }
  ad += '|';
  ad += salt_text;
  return ad;
}

void drop_decoded_header(DecodedHeader& header) noexcept {
  wipe_and_free(header.ciphertext);
  header.salt.wipe();
  header.nonce.wipe();
}

std::string build_header_text(const KdfParams& params, std::string_view salt_text, const Nonce& nonce,
                              std::span<const std::uint8_t> sealed) {
  std::string text;
  // The base64 term is the exact encoded length of `sealed`: for example, 100 bytes give (100 + 2)
  // / 3 * 4 = 136 characters. The 160 is room for the rest.
  text.reserve(160 + (sealed.size() + 2) / 3 * 4);
  text += "{\"version\":";
  text += std::to_string(kFormatVersion);
  text += ",\"kdf\":\"";
  text += kKdfName;
  text += "\",\"argon2Version\":";
  text += std::to_string(kArgon2Version);
  text += ",\"memoryKiB\":";
  text += std::to_string(params.memoryKiB);
  text += ",\"iterations\":";
  text += std::to_string(params.iterations);
  text += ",\"parallelism\":";
  text += std::to_string(params.parallelism);
  text += ",\"salt\":\"";
  // salt_text is inserted as given, without escaping or re-encoding.
  text += salt_text;
  text += "\",\"nonce\":\"";
  append_base64(text, nonce.span());
  text += "\",\"ciphertext\":\"";
  append_base64(text, sealed);
  text += "\"}";
  return text;
}

}  // namespace quillory::vault
