// BlockCopies: counts what this process's memory holds of some 1 KiB blocks
// of secret data, the way a memory dump of the program would find them:
// each block's own bytes, and pairs of nearby blocks whose XOR is one of
// them. Argon2 computes every block as the XOR of two others that it holds
// side by side for a moment, so such a pair gives the block as well.
//
// A block or a pair counts when it agrees with the block looked for in at
// least 7/8 of its 128 words, not only when it is whole: under
// AddressSanitizer, whose test builds run this scan, the sanitizer's own
// work as a thread ends writes over a few words of the stack it leaves
// (four, in a pair of Argon2's), which the shipped program leaves as they
// were. Random data never agrees in even two words. Such blocks are looked
// for at 8-byte-aligned addresses, found from one of four words spread
// over the block (a stretch of a few words overwritten leaves one of them);
// whole copies at any other offset are counted too. A pair's two blocks
// start at most kPairReachBytes apart: neighbouring locals of a frame, or
// of two frames.
//
// The mappings read are those of MemoryCopies (memory_copies.h): all of the
// process's readable private memory but this scanner's own, on which the
// blocks looked for, the read buffer and the index of the words read live.
// Call count() only while no other thread of the test changes memory that
// matters: it is a snapshot.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/memory_copies.h"

namespace quillory::fakes {

// The scan's inner loops read hundreds of MiB: a debug build, instrumented,
// would take many seconds for each count. They read only this scanner's own
// buffer.
#define QUILLORY_BLOCK_SCAN_LOOP [[gnu::optimize("O2"), gnu::no_sanitize_address]]

class BlockCopies {
 public:
  static constexpr std::size_t kBlockBytes = 1024;
  static constexpr std::size_t kMaxBlocks = 8;
  static constexpr std::size_t kPairReachBytes = 16 * 1024;

  struct Found {
    std::size_t copies = 0;     // a block's own bytes
    std::size_t xor_pairs = 0;  // two blocks whose XOR is one of them
    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Found& found) {
      return out << found.copies << " blocks, " << found.xor_pairs << " XOR pairs";
    }
  };

  explicit BlockCopies(std::size_t blocks) : blocks_(blocks) {
    if (blocks == 0 || blocks > kMaxBlocks) throw std::logic_error("block scan: 1 to 8 blocks");
    area_ = ::mmap(nullptr, kAreaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area_ == MAP_FAILED) throw std::runtime_error("block scan: no memory of its own");
    mem_ = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem_ < 0) {
      ::munmap(area_, kAreaBytes);
      throw std::runtime_error("block scan: /proc/self/mem cannot be opened");
    }
  }
  BlockCopies(const BlockCopies&) = delete;
  BlockCopies& operator=(const BlockCopies&) = delete;
  ~BlockCopies() {
    ::close(mem_);
    ::munmap(area_, kAreaBytes);  // the kernel zeroes the pages before it hands them out again
  }

  // Where the test puts block `i` to look for; never counted.
  std::span<std::uint8_t, kBlockBytes> block(std::size_t i) {
    if (i >= blocks_) throw std::logic_error("block scan: no such block");
    return std::span<std::uint8_t, kBlockBytes>(bytes() + i * kBlockBytes, kBlockBytes);
  }

  Found count() {
    for (std::size_t i = 0; i < blocks_; ++i) {
      bool all_zero = true;
      for (std::uint8_t b : block(i)) all_zero = all_zero && b == 0;
      if (all_zero) throw std::logic_error("block scan: a block is still all zeros");
    }
    places_.clear();
    Found total;
    for (const MappedRange& mapped : readable_private_mappings()) {
      Found here;
      first_hit_ = 0;
      for (const MappedRange& range : without_own_area(mapped)) {
        const Found part = count_in(range);
        here.copies += part.copies;
        here.xor_pairs += part.xor_pairs;
      }
      if (here != Found{}) {
        std::ostringstream place;
        place << std::hex << mapped.begin << "-" << mapped.end << std::dec << " ("
              << mapped.end - mapped.begin << " bytes) " << (mapped.name.empty() ? "anonymous" : mapped.name)
              << ": " << here.copies << " copies, " << here.xor_pairs << " XOR pairs, the first "
              << mapped.end - first_hit_ << " bytes below its end";
        places_.push_back(place.str());
      }
      total.copies += here.copies;
      total.xor_pairs += here.xor_pairs;
    }
    // What was read must not stay here for another scanner to find.
    std::memset(bytes() + kBufferOffset, 0, kAreaBytes - kBufferOffset);
    index_used_ = true;  // its places are zero now, not empty
    return total;
  }

  // The mappings where the last count() found something, for a failure message.
  std::string places() const {
    std::string text;
    for (const std::string& place : places_) text += "\n  " + place;
    return text;
  }

 private:
  static constexpr std::size_t kBlockWords = kBlockBytes / 8;
  static constexpr std::size_t kReachWords = kPairReachBytes / 8;
  static constexpr std::size_t kAgreeingWords = kBlockWords / 8 * 7;
  static constexpr std::size_t kAnchors[] = {0, 32, 64, 96};
  // The blocks looked for, then the read buffer, then the index of the
  // buffer's non-zero words: a table of 2^18 slots (word, last place), the
  // place before it of the same word for each of its 2^17 places, and a
  // filter of 2^21 bits that rules out most words looked up before the
  // table is read.
  static constexpr std::size_t kBufferOffset = kMaxBlocks * kBlockBytes;
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  static constexpr std::size_t kWords = kBufferBytes / 8;
  static constexpr std::size_t kSlots = 2 * kWords;
  static constexpr unsigned kSlotBits = 18;
  static constexpr std::size_t kSlotWordsOffset = kBufferOffset + kBufferBytes;
  static constexpr std::size_t kSlotPlacesOffset = kSlotWordsOffset + kSlots * 8;
  static constexpr std::size_t kNextOffset = kSlotPlacesOffset + kSlots * 4;
  static constexpr unsigned kFilterBits = 21;
  static constexpr std::size_t kFilterOffset = kNextOffset + kWords * 4;
  static constexpr std::size_t kFilterBytes = (std::size_t{1} << kFilterBits) / 8;
  static constexpr std::size_t kAreaBytes = kFilterOffset + kFilterBytes;
  // Consecutive reads overlap by this much, so that a block or a pair across
  // two reads is seen whole in one of them (and counted in that one only).
  static constexpr std::size_t kOverlap = kPairReachBytes + kBlockBytes;
  static constexpr std::uint32_t kNone = 0xffffffff;
  static constexpr std::uintptr_t kSmallPage = 4096;
  static_assert(std::size_t{1} << kSlotBits == kSlots);

  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(area_); }
  std::uint64_t* slot_words() const { return reinterpret_cast<std::uint64_t*>(bytes() + kSlotWordsOffset); }
  std::uint32_t* slot_places() const { return reinterpret_cast<std::uint32_t*>(bytes() + kSlotPlacesOffset); }
  std::uint32_t* next_place() const { return reinterpret_cast<std::uint32_t*>(bytes() + kNextOffset); }
  std::uint64_t* filter() const { return reinterpret_cast<std::uint64_t*>(bytes() + kFilterOffset); }

  std::vector<MappedRange> without_own_area(const MappedRange& range) const {
    const auto own_begin = reinterpret_cast<std::uintptr_t>(area_);
    const std::uintptr_t own_end = own_begin + kAreaBytes;
    if (own_end <= range.begin || own_begin >= range.end) return {range};
    std::vector<MappedRange> parts;
    if (range.begin < own_begin) parts.push_back({range.begin, own_begin, range.name});
    if (own_end < range.end) parts.push_back({own_end, range.end, range.name});
    return parts;
  }

  // Reads the range in overlapping chunks; an unreadable page (a guard page
  // inside a mapping) is stepped over.
  Found count_in(const MappedRange& range) {
    std::uint8_t* buffer = bytes() + kBufferOffset;
    Found found;
    std::uintptr_t at = range.begin;
    while (at < range.end) {
      const std::size_t want = std::min<std::size_t>(kBufferBytes, range.end - at);
      const ssize_t got = ::pread(mem_, buffer, want, static_cast<off_t>(at));
      if (got <= 0) {
        at = (at + kSmallPage) & ~(kSmallPage - 1);
        continue;
      }
      const auto length = static_cast<std::size_t>(got);
      const bool last = at + length >= range.end || length <= kOverlap;
      // Blocks and pairs that start before `counted` belong to this chunk.
      const std::size_t counted = last ? length : length - kOverlap;
      found.copies += unaligned_copies_in(buffer, length, counted, at);
      const Found aligned = aligned_in(buffer, length, counted, at);
      found.copies += aligned.copies;
      found.xor_pairs += aligned.xor_pairs;
      at += counted;
    }
    return found;
  }

  void note_hit(std::uintptr_t address) {
    if (first_hit_ == 0) first_hit_ = address;
  }

  // Whole copies at addresses that are not 8-byte-aligned. The C library
  // looks for the first bytes (it is much faster with a short needle).
  std::size_t unaligned_copies_in(const std::uint8_t* buffer, std::size_t length, std::size_t counted,
                                  std::uintptr_t address) {
    constexpr std::size_t kPrefix = 64;
    std::size_t found = 0;
    const std::uint8_t* end = buffer + length;
    for (std::size_t b = 0; b < blocks_; ++b) {
      const std::uint8_t* needle = bytes() + b * kBlockBytes;
      for (const std::uint8_t* from = buffer;;) {
        const void* hit = ::memmem(from, static_cast<std::size_t>(end - from), needle, kPrefix);
        if (hit == nullptr) break;
        const auto offset = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buffer);
        if (offset < counted && (address + offset) % 8 != 0 && offset + kBlockBytes <= length &&
            std::memcmp(buffer + offset, needle, kBlockBytes) == 0) {
          note_hit(address + offset);
          ++found;
        }
        from = buffer + offset + 1;
      }
    }
    return found;
  }

  // Blocks and pairs at 8-byte-aligned addresses that agree with a block
  // looked for in most of its words. The chunk's non-zero words are indexed
  // first; then each word is taken for each anchor word of each block
  // looked for: equal to it (a copy), or XORing with a word further on into
  // it (a pair). A match is counted from its first anchor that agrees only.
  QUILLORY_BLOCK_SCAN_LOOP Found aligned_in(const std::uint8_t* buffer, std::size_t length,
                                            std::size_t counted, std::uintptr_t address) {
    const std::size_t skew = (8 - address % 8) % 8;  // words are counted from the first aligned address
    if (length < skew + kBlockBytes) return {};
    const auto* chunk = reinterpret_cast<const std::uint64_t*>(buffer + skew);
    const std::size_t word_count = (length - skew) / 8;
    const std::size_t counted_words = counted > skew ? (counted - skew + 7) / 8 : 0;
    index(chunk, word_count);
    const std::uint64_t* words = slot_words();
    const std::uint32_t* places = slot_places();
    const std::uint32_t* next = next_place();
    const std::uint64_t* seen = filter();
    const auto* targets = reinterpret_cast<const std::uint64_t*>(area_);
    Found found;
    for (std::size_t i = 0; i < word_count; ++i) {
      const std::uint64_t w = chunk[i];
      if (w == 0) continue;
      for (std::size_t k : kAnchors) {
        if (i < k) break;
        const std::size_t start = i - k;
        if (start >= counted_words || start + kBlockWords > word_count) continue;
        for (std::size_t b = 0; b < blocks_; ++b) {
          const std::uint64_t* t = targets + b * kBlockWords;
          if (w == t[k] && first_anchor(chunk + start, nullptr, t) == k &&
              agreeing(chunk + start, nullptr, t) >= kAgreeingWords) {
            note_hit(address + skew + start * 8);
            ++found.copies;
          }
          const std::uint64_t partner = w ^ t[k];
          if (partner == 0) continue;
          const std::uint64_t bit = filter_bit_of(partner);
          if ((seen[bit / 64] >> (bit % 64) & 1) == 0) continue;
          std::size_t s = slot_of(partner);
          while (places[s] != kNone && words[s] != partner) s = (s + 1) % kSlots;
          for (std::uint32_t j = places[s]; j != kNone; j = next[j]) {
            // Each pair once: from its first block to a second that starts
            // at least a block, at most the reach, further on.
            if (j < k) continue;
            const std::size_t second = j - k;
            if (second < start + kBlockWords || second > start + kReachWords ||
                second + kBlockWords > word_count) {
              continue;
            }
            if (first_anchor(chunk + start, chunk + second, t) == k &&
                agreeing(chunk + start, chunk + second, t) >= kAgreeingWords) {
              note_hit(address + skew + start * 8);
              ++found.xor_pairs;
            }
          }
        }
      }
    }
    return found;
  }

  QUILLORY_BLOCK_SCAN_LOOP void index(const std::uint64_t* chunk, std::size_t word_count) {
    std::uint64_t* words = slot_words();
    std::uint32_t* places = slot_places();
    std::uint32_t* next = next_place();
    std::uint64_t* seen = filter();
    if (index_used_) {
      std::memset(places, 0xff, kSlots * 4);
      std::memset(seen, 0, kFilterBytes);
    }
    index_used_ = false;
    for (std::size_t i = 0; i < word_count; ++i) {
      const std::uint64_t w = chunk[i];
      next[i] = kNone;
      if (w == 0) continue;
      index_used_ = true;
      const std::uint64_t bit = filter_bit_of(w);
      seen[bit / 64] |= std::uint64_t{1} << (bit % 64);
      std::size_t s = slot_of(w);
      while (places[s] != kNone && words[s] != w) s = (s + 1) % kSlots;
      if (places[s] != kNone) next[i] = places[s];
      words[s] = w;
      places[s] = static_cast<std::uint32_t>(i);
    }
  }

  QUILLORY_BLOCK_SCAN_LOOP static std::size_t slot_of(std::uint64_t word) {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }
  QUILLORY_BLOCK_SCAN_LOOP static std::uint64_t filter_bit_of(std::uint64_t word) {
    return (word * 0xC2B2AE3D27D4EB4Full) >> (64 - kFilterBits);
  }

  // Word k of a copy, or of a pair's XOR (`b` not null).
  QUILLORY_BLOCK_SCAN_LOOP static std::uint64_t word_of(const std::uint64_t* a, const std::uint64_t* b,
                                                        std::size_t k) {
    return b == nullptr ? a[k] : a[k] ^ b[k];
  }

  // The first anchor from which the match is found: one that agrees, in
  // a pair with both its words indexed (not zero).
  QUILLORY_BLOCK_SCAN_LOOP static std::size_t first_anchor(const std::uint64_t* a, const std::uint64_t* b,
                                                           const std::uint64_t* t) {
    for (std::size_t k : kAnchors) {
      if (word_of(a, b, k) == t[k] && (b == nullptr || (a[k] != 0 && b[k] != 0))) return k;
    }
    return kBlockWords;
  }

  QUILLORY_BLOCK_SCAN_LOOP static std::size_t agreeing(const std::uint64_t* a, const std::uint64_t* b,
                                                       const std::uint64_t* t) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < kBlockWords; ++k) n += word_of(a, b, k) == t[k] ? 1u : 0u;
    return n;
  }

  std::size_t blocks_;
  bool index_used_ = true;  // the index's places are not all empty
  void* area_ = nullptr;
  int mem_ = -1;
  std::vector<std::string> places_;
  std::uintptr_t first_hit_ = 0;
};

#undef QUILLORY_BLOCK_SCAN_LOOP

}  // namespace quillory::fakes
