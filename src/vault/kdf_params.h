// KdfParams: the Argon2id cost triple of a vault file's header, of the
// session and of key derivation, with the ranges a file may carry.
#pragma once

#include <cstdint>

namespace quillory::vault {

struct KdfParams {
  std::uint32_t memoryKiB = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// Bounds on the cost read from a file, inclusive. The upper bounds keep a
// hostile file from making an unlock take minutes or gigabytes; within them
// Argon2's own rule of at least 8 KiB per lane always holds.
inline constexpr std::uint32_t kMinMemoryKiB = 8192;
inline constexpr std::uint32_t kMaxMemoryKiB = 262144;
inline constexpr std::uint32_t kMinIterations = 1;
inline constexpr std::uint32_t kMaxIterations = 10;
inline constexpr std::uint32_t kMinParallelism = 1;
inline constexpr std::uint32_t kMaxParallelism = 4;

// The cost of every new vault and every new master password.
inline constexpr KdfParams kNewVaultParams{262144, 3, 1};

constexpr bool params_in_range(const KdfParams& p) noexcept {
  return p.memoryKiB >= kMinMemoryKiB && p.memoryKiB <= kMaxMemoryKiB && p.iterations >= kMinIterations &&
         p.iterations <= kMaxIterations && p.parallelism >= kMinParallelism &&
         p.parallelism <= kMaxParallelism;
}

}  // namespace quillory::vault
