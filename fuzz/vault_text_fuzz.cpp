// Arbitrary bytes as decrypted vault text.
// - The pull reader's syntax check agrees with nlohmann::json on every input,
//   except that nlohmann refuses numbers beyond the range of a double, which
//   the JSON grammar allows, ends the text at a NUL byte and skips a leading
//   byte order mark.
// - Whatever read_vault_text accepts survives a write and a read back
//   unchanged (legacy members aside: they are never written), and its written
//   text reads the same as the `vault` argument of save_vault (a JsonDocument).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_document.h"
#include "platform/json_pull_reader.h"
#include "vault/validate.h"
#include "vault/vault_json.h"

using namespace quillory;
using namespace quillory::vault;
using quillory::platform::JsonPullReader;

namespace {

void check_syntax_agrees_with_nlohmann(std::string_view text) {
  JsonPullReader reader(text);
  const bool ours = reader.skip_value() && reader.finish();
  // A NUL byte is valid nowhere in JSON text, but nlohmann takes it for the
  // end of the input.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    if (ours) std::abort();
    return;
  }
  std::string their_error;
  try {
    (void)nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range for a number overflow
    their_error = e.what();
  }
  if (ours == their_error.empty()) return;
  if (ours && their_error.find("number overflow") != std::string::npos) return;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_syntax_agrees_with_nlohmann(text);
  auto read = read_vault_text(text);
  if (!read.ok()) return 0;

  Vault vault = std::move(read).value();
  (void)validate_vault(vault);
  for (Entry& entry : vault.entries) {
    entry.url.reset();
    entry.projectId.reset();
  }

  const SecureBytes bytes = serialize_vault(vault);
  auto again = read_vault_text(as_text(bytes));
  if (!again.ok() || !(again.value() == vault)) std::abort();
  if (serialize_vault(again.value()) != bytes) std::abort();

  const std::optional<platform::JsonDocument> document = platform::JsonDocument::read(as_text(bytes));
  if (!document) std::abort();
  auto from_argument = vault_from_value(document->root());
  if (!from_argument.ok() || !(from_argument.value() == vault)) std::abort();
  return 0;
}
