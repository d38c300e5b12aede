// Memory for secrets: passwords, keys, salts, nonces and decrypted text.
//
// Every allocation made through WipingAllocator is overwritten with zeros over
// its whole size before it goes back to the heap (by the allocator here, or
// by `free` itself where it zeroes every block: see
// leave_wipe_of_freed_blocks_to_free), so a SecureBytes that grows
// never leaves an unwiped copy behind when it reallocates, and one that shrinks
// keeps its tail until the final wipe. Never hold a secret in std::string: its
// short-string buffer lives inside the object and is never wiped.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace quillory {

namespace detail {

// How many bytes at the start of a block the buffers here zero before they
// free it: all of them, unless `free` itself zeroes every block but for a
// few first bytes that the allocator keeps for its own checks (the
// program's shipped builds: platform/linux/freed_memory_wipe.h). They then
// wipe just those rather than write over the whole block twice; they still
// wipe whatever they clear without freeing. Set before any thread starts,
// never changed after.
inline std::size_t bytes_to_wipe_before_free = static_cast<std::size_t>(-1);

// Zeroes the part of a block about to be freed that `free` does not.
inline void wipe_before_free(void* block, std::size_t size) noexcept {
  sodium_memzero(block, std::min(size, bytes_to_wipe_before_free));
}

}  // namespace detail

// Called by a program whose `free` zeroes every block but for its first
// `bytes_free_leaves`, first thing in main.
inline void leave_wipe_of_freed_blocks_to_free(std::size_t bytes_free_leaves) noexcept {
  detail::bytes_to_wipe_before_free = bytes_free_leaves;
}

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  [[nodiscard]] T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    detail::wipe_before_free(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A growable byte buffer for secret material; wiped over its whole capacity.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline SecureBytes secure_bytes_from(std::string_view text) {
  return SecureBytes(text.begin(), text.end());
}

inline std::string_view as_text(const SecureBytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Overwrites the contents and the spare capacity, then empties the buffer.
inline void wipe(SecureBytes& bytes) noexcept {
  if (bytes.capacity() != 0) sodium_memzero(bytes.data(), bytes.capacity());
  bytes.clear();
}

// Wipes the buffer and gives its memory back at once: the allocator wipes the
// whole block as it frees it, so a large buffer is overwritten only once.
inline void wipe_and_free(SecureBytes& bytes) noexcept {
  SecureBytes().swap(bytes);
}

namespace detail {

// Zeroes n bytes as sodium_memzero does, but inline, for the small buffers
// that are wiped by the ten thousand (a text's inline bytes): the empty asm
// statement tells the compiler that the zeroed memory may be read, so the
// stores cannot be dropped as dead.
inline void wipe_small(void* p, std::size_t n) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  sodium_memzero(p, n);
#endif
}

}  // namespace detail

// Text that may be secret (anything read from a decrypted vault, a password
// typed by the user): UTF-8 bytes that are wiped when they are released.
// Unlike std::string, whose short-string buffer is never wiped, both the
// inline buffer (short texts: ids, timestamps, tags) and any heap buffer are
// overwritten with zeros on destruction, on move and on reallocation. The
// inline buffer spares a decrypted vault tens of thousands of allocations.
class SecureText {
 public:
  static constexpr std::size_t kInlineCapacity = 40;

  SecureText() noexcept = default;
  SecureText(std::string_view text) { assign(text); }                   // NOLINT: implicit by design
  SecureText(const char* text) : SecureText(std::string_view(text)) {}  // NOLINT
  SecureText(const SecureText& other) { assign(other.view()); }
  SecureText(SecureText&& other) noexcept { take(other); }
  SecureText& operator=(const SecureText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecureText& operator=(SecureText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~SecureText() { release(); }

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }
  void clear() noexcept {
    if (size_ != 0) wipe_used();
    size_ = 0;
  }
  SecureText& append(std::string_view more) {
    if (more.empty()) return *this;
    if (size_ + more.size() > capacity_) grow_to(std::max(size_ + more.size(), capacity_ * 2));
    std::memcpy(data_ + size_, more.data(), more.size());
    size_ += more.size();
    return *this;
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }

  friend bool operator==(const SecureText& a, const SecureText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SecureText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SecureText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SecureText& a, const SecureText& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  bool on_heap() const noexcept { return data_ != inline_; }

  void assign(std::string_view text) {
    clear();
    append(text);
  }

  void grow_to(std::size_t capacity) {
    char* bigger = static_cast<char*>(::operator new(capacity));
    if (size_ != 0) std::memcpy(bigger, data_, size_);
    const std::size_t size = size_;
    release();
    data_ = bigger;
    size_ = size;
    capacity_ = capacity;
  }

  // Zeroes the bytes in use.
  void wipe_used() noexcept {
    if (on_heap()) {
      sodium_memzero(data_, size_);
    } else {
      detail::wipe_small(inline_, size_);
    }
  }

  // Wipes and frees the current buffer; leaves an empty inline text. Inline
  // bytes past size_ never hold text (everything that shortens a text wipes
  // what it drops, and a move or a growth wipes the inline bytes it leaves),
  // so only the bytes in use need wiping there; a heap buffer is wiped whole.
  void release() noexcept {
    if (on_heap()) {
      detail::wipe_before_free(data_, capacity_);
      ::operator delete(data_);
      data_ = inline_;
      capacity_ = kInlineCapacity;
    } else if (size_ != 0) {
      detail::wipe_small(inline_, size_);
    }
    size_ = 0;
  }

  void take(SecureText& other) noexcept {
    if (other.on_heap()) {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = other.inline_;
      other.size_ = 0;
      other.capacity_ = kInlineCapacity;
    } else {
      std::memcpy(inline_, other.inline_, other.size_);
      size_ = other.size_;
      other.release();
    }
  }

  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineCapacity;
  char inline_[kInlineCapacity] = {};
};

// A fixed-size secret (key, salt, nonce) that zeroes itself when it dies.
template <std::size_t N>
class SecureArray {
 public:
  SecureArray() noexcept { bytes_.fill(0); }
  SecureArray(const SecureArray& other) noexcept : bytes_(other.bytes_) {}
  SecureArray& operator=(const SecureArray& other) noexcept {
    bytes_ = other.bytes_;
    return *this;
  }
  ~SecureArray() { wipe(); }

  static constexpr std::size_t size() noexcept { return N; }
  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::span<std::uint8_t, N> span() noexcept { return bytes_; }
  std::span<const std::uint8_t, N> span() const noexcept { return bytes_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }
  void wipe() noexcept { sodium_memzero(bytes_.data(), N); }

  // Constant-time comparison: secrets are never compared with memcmp.
  bool equals(const SecureArray& other) const noexcept {
    return sodium_memcmp(bytes_.data(), other.bytes_.data(), N) == 0;
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

using VaultKey = SecureArray<32>;
using Salt = SecureArray<16>;
using Nonce = SecureArray<24>;

// A fixed-size secret in a heap block of its own, wiped before the block is
// freed. Moving a box moves the pointer and never the bytes, so passing a
// key on (returned in a Result, moved into the session's slot, handed to a
// function by value) leaves no copy in a dead stack frame or a moved-from
// temporary. A moved-from box is empty, and only wiping it or letting it die
// is allowed then.
template <class Secret>
class SecureBox {
 public:
  SecureBox() : secret_(new Secret()) {}
  // A copy of `secret`, made straight into the heap block.
  explicit SecureBox(const Secret& secret) : secret_(new Secret(secret)) {}
  SecureBox(SecureBox&& other) noexcept : secret_(other.secret_) { other.secret_ = nullptr; }
  SecureBox& operator=(SecureBox&& other) noexcept {
    if (this != &other) {
      release();
      secret_ = other.secret_;
      other.secret_ = nullptr;
    }
    return *this;
  }
  SecureBox(const SecureBox&) = delete;
  SecureBox& operator=(const SecureBox&) = delete;
  ~SecureBox() { release(); }

  [[nodiscard]] bool empty() const noexcept { return secret_ == nullptr; }
  Secret& operator*() const noexcept { return *secret_; }
  Secret* operator->() const noexcept { return secret_; }
  // Zeroes the secret and keeps the block; an empty box stays empty.
  void wipe() noexcept {
    if (secret_ != nullptr) secret_->wipe();
  }

 private:
  void release() noexcept {
    if (secret_ == nullptr) return;
    secret_->wipe();
    delete secret_;
    secret_ = nullptr;
  }

  Secret* secret_;
};

using VaultKeyBox = SecureBox<VaultKey>;

}  // namespace quillory
