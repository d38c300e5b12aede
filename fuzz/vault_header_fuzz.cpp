// Fuzzes the vault file header reader with arbitrary bytes: it must never
// crash, and must answer a header, Damaged or ParamsRejected. An accepted
// header must hold what the reader promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vault/base64.h"
#include "vault/header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillory::vault;
  auto header = parse_vault_header(std::span<const std::uint8_t>(data, size));
  if (!header.ok()) {
    if (header.error() != VaultError::Damaged && header.error() != VaultError::ParamsRejected) std::abort();
    return 0;
  }
  if (header->ciphertext.size() < 16 || !params_in_range(header->params)) std::abort();
  // Base64 is canonical, so the salt's own encoding is the text the file held.
  if (header->associatedData != build_associated_data(header->params, encode_base64(header->salt.span()))) {
    std::abort();
  }
  return 0;
}
