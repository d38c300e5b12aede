// libsodium picks its vectorised Argon2, ChaCha20 and Poly1305 code from the
// processor's features on its first initialisation and keeps that choice;
// later calls are cheap. Without it the portable code runs, with identical
// results, so a failure only costs speed.
#pragma once

#include <sodium.h>

namespace quillory::vault {

inline void prepare_sodium() noexcept {
  if (sodium_init() < 0) {
    // Portable implementations remain in use.
  }
}

}  // namespace quillory::vault
