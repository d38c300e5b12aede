// The final block of every lane of an Argon2id derivation (RFC 9106,
// version 0x13, a 32-byte tag), computed by the test itself, for the scans
// that look for what a derivation with several lanes could leave behind: the
// XOR of the lanes' final blocks hashed once is the key, so one final block
// in a memory dump (or two blocks that XOR into it, as the block computation
// holds them) takes the memory-hard work out of a guess.
//
// libargon2 cannot hand these blocks out: its matrix is private to the call,
// and it zeroes the matrix before its free callback sees it. So this is a
// small, plain implementation of the algorithm, checked against the
// library by the tag: tag_of_final_blocks over the blocks must give the key
// that derive_key gives. It keeps every block in a mapping of its own that
// it unmaps at the end (the kernel zeroes those pages before they are used
// again); its stack holds single words, never a block, and the caller clears
// what BLAKE2b leaves there (wipe_after_crypto).
#pragma once

#include <sodium.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string_view>

#include "platform/secure_bytes.h"
#include "vault/kdf_params.h"

namespace quillory::vault::testing {

inline constexpr std::size_t kArgon2BlockBytes = 1024;

namespace argon2_detail {

constexpr std::size_t kWords = kArgon2BlockBytes / 8;
constexpr std::uint32_t kSyncPoints = 4;
constexpr std::uint32_t kArgon2idType = 2;
constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kTagBytes = 32;

using Bytes = std::span<const std::uint8_t>;

inline void store32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// BLAKE2b of the parts, `length` (at most 64) bytes long.
inline void blake2b(std::uint8_t* out, std::size_t length, std::initializer_list<Bytes> parts) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, length);
  for (Bytes part : parts) crypto_generichash_update(&state, part.data(), part.size());
  crypto_generichash_final(&state, out, length);
}

// H' (section 3.3): `length` bytes from BLAKE2b over LE32(length) and the
// parts; beyond 64 bytes, the first halves of a chain of 64-byte hashes.
inline void h_prime(std::uint8_t* out, std::uint32_t length, std::initializer_list<Bytes> parts) {
  std::uint8_t le_length[4];
  store32(le_length, length);
  std::uint8_t v[64];
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, length <= 64 ? length : 64);
  crypto_generichash_update(&state, le_length, 4);
  for (Bytes part : parts) crypto_generichash_update(&state, part.data(), part.size());
  if (length <= 64) {
    crypto_generichash_final(&state, out, length);
    return;
  }
  crypto_generichash_final(&state, v, 64);
  std::size_t left = length;
  while (left > 64) {
    std::memcpy(out, v, 32);
    out += 32;
    left -= 32;
    if (left > 64) blake2b(v, 64, {Bytes(v)});
  }
  blake2b(out, left, {Bytes(v)});
  sodium_memzero(v, sizeof v);
}

inline std::uint64_t rotr(std::uint64_t x, unsigned n) {
  return (x >> n) | (x << (64 - n));
}

// BLAKE2b's addition with the multiplication Argon2 adds to it.
inline std::uint64_t blamka(std::uint64_t x, std::uint64_t y) {
  return x + y + 2 * (x & 0xffffffffu) * (y & 0xffffffffu);
}

inline void gb(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
  a = blamka(a, b);
  d = rotr(d ^ a, 32);
  c = blamka(c, d);
  b = rotr(b ^ c, 24);
  a = blamka(a, b);
  d = rotr(d ^ a, 16);
  c = blamka(c, d);
  b = rotr(b ^ c, 63);
}

// The permutation P (section 3.6) over sixteen words of a block, given by
// their places.
inline void permute(std::uint64_t* block, const std::size_t (&at)[16]) {
  auto v = [&](int i) -> std::uint64_t& { return block[at[i]]; };
  gb(v(0), v(4), v(8), v(12));
  gb(v(1), v(5), v(9), v(13));
  gb(v(2), v(6), v(10), v(14));
  gb(v(3), v(7), v(11), v(15));
  gb(v(0), v(5), v(10), v(15));
  gb(v(1), v(6), v(11), v(12));
  gb(v(2), v(7), v(8), v(13));
  gb(v(3), v(4), v(9), v(14));
}

// The block of a lane computation's scratch, kept in the mapping.
struct Scratch {
  std::uint64_t* r;
  std::uint64_t* q;
};

// G (section 3.5): R = X xor Y; P over its eight rows of sixteen words,
// then over its eight columns of eight word pairs; out = P's result xor R,
// or with `keep` out xor that (the passes after the first).
inline void compress(const std::uint64_t* x, const std::uint64_t* y, std::uint64_t* out, bool keep,
                     Scratch s) {
  for (std::size_t i = 0; i < kWords; ++i) s.q[i] = s.r[i] = x[i] ^ y[i];
  for (std::size_t row = 0; row < 8; ++row) {
    std::size_t at[16];
    for (std::size_t k = 0; k < 16; ++k) at[k] = 16 * row + k;
    permute(s.q, at);
  }
  for (std::size_t column = 0; column < 8; ++column) {
    std::size_t at[16];
    for (std::size_t k = 0; k < 8; ++k) {
      at[2 * k] = 2 * column + 16 * k;
      at[2 * k + 1] = 2 * column + 16 * k + 1;
    }
    permute(s.q, at);
  }
  for (std::size_t i = 0; i < kWords; ++i) out[i] = (keep ? out[i] : 0) ^ s.q[i] ^ s.r[i];
}

// An anonymous mapping of whole blocks, unmapped when it goes.
class BlockArea {
 public:
  explicit BlockArea(std::size_t blocks) : bytes_(blocks * kArgon2BlockBytes) {
    area_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area_ == MAP_FAILED) throw std::runtime_error("argon2id test: no memory");
  }
  BlockArea(const BlockArea&) = delete;
  BlockArea& operator=(const BlockArea&) = delete;
  ~BlockArea() { ::munmap(area_, bytes_); }
  std::uint64_t* block(std::size_t i) const { return static_cast<std::uint64_t*>(area_) + i * kWords; }

 private:
  std::size_t bytes_;
  void* area_;
};

}  // namespace argon2_detail

// Writes the final block of lane i to final_blocks[i], for the
// params.parallelism lanes of Argon2id over the password (as given: no
// normalisation) and the salt, with no secret and no associated data.
inline void argon2id_final_blocks(std::string_view password, const Salt& salt, const KdfParams& params,
                                  std::span<const std::span<std::uint8_t, kArgon2BlockBytes>> final_blocks) {
  using namespace argon2_detail;
  const std::uint32_t lanes = params.parallelism;
  if (final_blocks.size() != lanes) throw std::logic_error("argon2id test: one final block per lane");
  const std::uint32_t lane_length = params.memoryKiB / (kSyncPoints * lanes) * kSyncPoints;
  const std::uint32_t segment_length = lane_length / kSyncPoints;
  const std::uint32_t memory_blocks = lane_length * lanes;

  // The matrix, then the scratch blocks: two of G's, and the addresses'
  // input, its zero block and the addresses themselves.
  BlockArea area(memory_blocks + 5);
  auto at = [&](std::uint32_t lane, std::uint32_t column) {
    return area.block(std::size_t{lane} * lane_length + column);
  };
  const Scratch scratch{area.block(memory_blocks), area.block(memory_blocks + 1)};
  std::uint64_t* input = area.block(memory_blocks + 2);
  std::uint64_t* zero = area.block(memory_blocks + 3);
  std::uint64_t* addresses = area.block(memory_blocks + 4);

  // H0 (section 3.2), then each lane's first two blocks.
  std::uint8_t h0[64];
  {
    std::uint8_t le[7][4];
    const std::uint32_t header[7] = {lanes,
                                     kTagBytes,
                                     params.memoryKiB,
                                     params.iterations,
                                     kVersion,
                                     kArgon2idType,
                                     static_cast<std::uint32_t>(password.size())};
    for (int i = 0; i < 7; ++i) store32(le[i], header[i]);
    std::uint8_t salt_length[4], no_secret[4], no_data[4];
    store32(salt_length, static_cast<std::uint32_t>(salt.size()));
    store32(no_secret, 0);
    store32(no_data, 0);
    const Bytes pwd(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    blake2b(h0, 64,
            {Bytes(le[0]), Bytes(le[1]), Bytes(le[2]), Bytes(le[3]), Bytes(le[4]), Bytes(le[5]), Bytes(le[6]),
             pwd, Bytes(salt_length), salt.span(), Bytes(no_secret), Bytes(no_data)});
  }
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    for (std::uint32_t column = 0; column < 2; ++column) {
      std::uint8_t le_column[4], le_lane[4];
      store32(le_column, column);
      store32(le_lane, lane);
      h_prime(reinterpret_cast<std::uint8_t*>(at(lane, column)), kArgon2BlockBytes,
              {Bytes(h0), Bytes(le_column), Bytes(le_lane)});
    }
  }
  sodium_memzero(h0, sizeof h0);

  // Every segment (section 3.4): a slice of every lane, slice by slice.
  for (std::uint32_t pass = 0; pass < params.iterations; ++pass) {
    for (std::uint32_t slice = 0; slice < kSyncPoints; ++slice) {
      for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        // Argon2id: the first half of the first pass takes its reference
        // blocks from addresses that depend on nothing secret.
        const bool independent = pass == 0 && slice < 2;
        const std::uint32_t first = pass == 0 && slice == 0 ? 2 : 0;
        if (independent) {
          std::memset(input, 0, kArgon2BlockBytes);
          const std::uint64_t fields[6] = {pass,         lane, slice, memory_blocks, params.iterations,
                                           kArgon2idType};
          std::memcpy(input, fields, sizeof fields);
        }
        for (std::uint32_t index = first; index < segment_length; ++index) {
          const std::uint32_t column = slice * segment_length + index;
          const std::uint64_t* previous = at(lane, column == 0 ? lane_length - 1 : column - 1);
          std::uint64_t pseudo_random = 0;
          if (independent) {
            if (index == first || index % kWords == 0) {
              ++input[6];
              compress(zero, input, addresses, false, scratch);
              compress(zero, addresses, addresses, false, scratch);
            }
            pseudo_random = addresses[index % kWords];
          } else {
            pseudo_random = previous[0];
          }
          const std::uint64_t j1 = pseudo_random & 0xffffffffu;
          const auto j2 = static_cast<std::uint32_t>(pseudo_random >> 32);
          const std::uint32_t ref_lane = pass == 0 && slice == 0 ? lane : j2 % lanes;
          const bool same_lane = ref_lane == lane;
          // The blocks it may refer to (section 3.4.1.2): the finished
          // segments of this pass (of the last four segments, after the
          // first pass), and in its own lane those of this segment but the
          // previous block; in another lane, less its last block when this
          // block is the first of its segment.
          std::uint64_t area_size = 0;
          if (pass == 0) {
            area_size = slice == 0  ? index - 1
                        : same_lane ? std::uint64_t{slice} * segment_length + index - 1
                                    : std::uint64_t{slice} * segment_length - (index == 0 ? 1 : 0);
          } else {
            area_size = same_lane ? lane_length - segment_length + index - 1
                                  : lane_length - segment_length - (index == 0 ? 1 : 0);
          }
          const std::uint64_t x = (j1 * j1) >> 32;
          const std::uint64_t y = (area_size * x) >> 32;
          const std::uint64_t relative = area_size - 1 - y;
          const std::uint64_t start =
              pass == 0 || slice == kSyncPoints - 1 ? 0 : (slice + 1) * segment_length;
          const auto ref_column = static_cast<std::uint32_t>((start + relative) % lane_length);
          compress(previous, at(ref_lane, ref_column), at(lane, column), pass > 0, scratch);
        }
      }
    }
  }
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    std::memcpy(final_blocks[lane].data(), at(lane, lane_length - 1), kArgon2BlockBytes);
  }
}

// The XOR of the final blocks (Argon2's last block before the tag).
inline void xor_of_blocks(std::span<const std::span<std::uint8_t, kArgon2BlockBytes>> blocks,
                          std::span<std::uint8_t, kArgon2BlockBytes> out) {
  std::memset(out.data(), 0, kArgon2BlockBytes);
  for (const auto& block : blocks) {
    for (std::size_t i = 0; i < kArgon2BlockBytes; ++i) out[i] ^= block[i];
  }
}

// The 32-byte tag: H' over the XOR of the final blocks.
inline void tag_of_blocks_xor(std::span<const std::uint8_t, kArgon2BlockBytes> blocks_xor, VaultKey& tag) {
  argon2_detail::h_prime(tag.data(), argon2_detail::kTagBytes, {blocks_xor});
}

}  // namespace quillory::vault::testing
