// Arbitrary bytes as decrypted vault text. Whatever the reader accepts must
// be valid JSON (nlohmann agrees), must survive a write and a read back
// unchanged (legacy members aside: they are never written), and must read
// the same through the argument-tree reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/validate.h"
#include "vault/vault_json.h"

using namespace quillory;
using namespace quillory::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = read_vault_text(text);
  if (!read.ok()) return 0;
  if (!nlohmann::json::accept(text)) std::abort();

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

  const nlohmann::json tree = nlohmann::json::parse(as_text(bytes), nullptr, false);
  if (tree.is_discarded()) std::abort();
  auto from_tree = vault_from_value(tree);
  if (!from_tree.ok() || !(from_tree.value() == vault)) std::abort();
  return 0;
}
