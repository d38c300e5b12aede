// The vault a new vault file starts with, and the identifiers it uses.
#pragma once

#include <optional>
#include <string>

#include "platform/random_source.h"
#include "vault/records.h"

namespace quillory::vault {

// A random version-4 UUID in lower-case hyphenated text; nullopt when the
// random source refused.
[[nodiscard]] std::optional<Text> new_uuid_v4(platform::RandomSource& random);

// The default vault: "Home" and "Work", no projects or entries, default
// settings with autoLockMinutes 5. Stops the program with a message when the
// random source refuses.
[[nodiscard]] Vault default_vault(platform::RandomSource& random);

}  // namespace quillory::vault
