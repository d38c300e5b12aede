// MemoryCopies: counts the copies of a secret left in this process's own
// memory, the way a memory dump of the program would find them.
//
// The secret the test looks for lives on a page of the scanner's own (an
// anonymous mapping that the scan skips), and the scan reads through a
// buffer on that page too, so neither the needle nor what was just read
// counts. Everything else that is readable and private is read through
// /proc/self/mem: the heap, every thread's stack, anonymous mappings, the
// writable data of every library, and AddressSanitizer's fake stacks and
// allocator regions. A test keeps its own copies of the secret out of its
// locals: it derives or writes the secret straight into secret().
//
// Call count() only while no other thread of the test changes memory that
// matters (the work under test has answered or is held): it is a snapshot.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory::fakes {

// One stretch of readable private memory, as /proc/self/maps names it.
struct MappedRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::string name;  // the file, "[stack]", "[heap]", or empty for anonymous memory
};

// The readable private mappings, less the kernel's own pages (which cannot be
// read through /proc/self/mem) and the reserved mappings of terabytes that
// AddressSanitizer keeps its shadow in (bookkeeping, never data; reading them
// would take minutes).
inline std::vector<MappedRange> readable_private_mappings() {
  constexpr std::uintptr_t kLargestScanned = std::uintptr_t{1} << 36;  // 64 GiB
  std::vector<MappedRange> ranges;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string span, perms, offset, device, inode, name;
    fields >> span >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    if (perms.size() < 4 || perms[0] != 'r' || perms[3] != 'p') continue;
    if (name == "[vvar]" || name == "[vvar_vclock]" || name == "[vsyscall]" || name == "[vdso]") continue;
    const std::size_t dash = span.find('-');
    MappedRange range{std::stoull(span.substr(0, dash), nullptr, 16),
                      std::stoull(span.substr(dash + 1), nullptr, 16), name};
    if (range.end - range.begin > kLargestScanned) continue;
    ranges.push_back(std::move(range));
  }
  return ranges;
}

template <class Secret>
class MemoryCopies {
 public:
  MemoryCopies() {
    page_ = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page_ == MAP_FAILED) throw std::runtime_error("memory scan: no page of its own");
    secret_ = new (page_) Secret();
    mem_ = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem_ < 0) throw std::runtime_error("memory scan: /proc/self/mem cannot be opened");
  }
  MemoryCopies(const MemoryCopies&) = delete;
  MemoryCopies& operator=(const MemoryCopies&) = delete;
  ~MemoryCopies() {
    secret_->~Secret();
    ::close(mem_);
    ::munmap(page_, kPageBytes);
  }

  // Where the test puts the secret to look for; never counted.
  Secret& secret() noexcept { return *secret_; }

  // How many times the secret's bytes stand anywhere else. A secret of all
  // zeros is refused: wiped memory is full of it.
  std::size_t count() {
    const auto* needle = reinterpret_cast<const std::uint8_t*>(secret_->data());
    const std::size_t size = secret_->size();
    bool all_zero = true;
    for (std::size_t i = 0; i < size; ++i) all_zero = all_zero && needle[i] == 0;
    if (all_zero) throw std::logic_error("memory scan: the secret is still all zeros");
    places_.clear();
    std::size_t found = 0;
    for (const MappedRange& mapped : readable_private_mappings()) {
      // The kernel may have merged this page's mapping with a neighbour.
      std::size_t here = 0;
      first_hit_ = 0;
      for (const MappedRange& range : without_own_page(mapped)) here += count_in(range, needle, size);
      const MappedRange& range = mapped;
      if (here != 0) {
        std::ostringstream place;
        place << std::hex << range.begin << "-" << range.end << std::dec << " (" << range.end - range.begin
              << " bytes) " << (range.name.empty() ? "anonymous" : range.name) << ": " << here
              << ", the first " << range.end - first_hit_ << " bytes below its end";
        places_.push_back(place.str());
      }
      found += here;
    }
    // What was read (another scanner's secret among it) must not stand in
    // this page for another scanner to find.
    std::memset(static_cast<std::uint8_t*>(page_) + kBufferOffset, 0, kPageBytes - kBufferOffset);
    return found;
  }

  // The mappings where the last count() found copies, for a failure message.
  std::string places() const {
    std::string text;
    for (const std::string& place : places_) text += "\n  " + place;
    return text;
  }

 private:
  static constexpr std::size_t kPageBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBufferOffset = 4096;
  static_assert(sizeof(Secret) <= kBufferOffset);

  std::vector<MappedRange> without_own_page(const MappedRange& range) const {
    const auto own_begin = reinterpret_cast<std::uintptr_t>(page_);
    const std::uintptr_t own_end = own_begin + kPageBytes;
    if (own_end <= range.begin || own_begin >= range.end) return {range};
    std::vector<MappedRange> parts;
    if (range.begin < own_begin) parts.push_back({range.begin, own_begin, range.name});
    if (own_end < range.end) parts.push_back({own_end, range.end, range.name});
    return parts;
  }

  // Reads the range in chunks that overlap by one byte less than the secret,
  // so a copy across two chunks is seen once. A page that cannot be read
  // (a guard page inside a mapping) is stepped over.
  std::size_t count_in(const MappedRange& range, const std::uint8_t* needle, std::size_t size) {
    auto* buffer = static_cast<std::uint8_t*>(page_) + kBufferOffset;
    const std::size_t capacity = kPageBytes - kBufferOffset;
    std::size_t found = 0;
    std::uintptr_t at = range.begin;
    while (at < range.end) {
      const std::size_t want = std::min<std::size_t>(capacity, range.end - at);
      const ssize_t got = ::pread(mem_, buffer, want, static_cast<off_t>(at));
      if (got <= 0) {
        at = (at + kSmallPage) & ~(kSmallPage - 1);
        continue;
      }
      const auto length = static_cast<std::size_t>(got);
      // The C library's search, not a loop of this test's own: a debug
      // build would take seconds for each scan.
      const std::uint8_t* end = buffer + length;
      for (const std::uint8_t* from = buffer;;) {
        const void* hit = ::memmem(from, static_cast<std::size_t>(end - from), needle, size);
        if (hit == nullptr) break;
        const auto* place = static_cast<const std::uint8_t*>(hit);
        if (first_hit_ == 0) first_hit_ = at + static_cast<std::uintptr_t>(place - buffer);
        ++found;
        from = place + 1;
      }
      if (at + length >= range.end || length < size) {
        at += length;
      } else {
        at += length - (size - 1);
      }
    }
    return found;
  }

  static constexpr std::uintptr_t kSmallPage = 4096;

  void* page_ = nullptr;
  Secret* secret_ = nullptr;
  int mem_ = -1;
  std::vector<std::string> places_;
  std::uintptr_t first_hit_ = 0;
};

}  // namespace quillory::fakes
