// Memory for secrets: passwords, keys, salts, nonces and decrypted text.
//
// Every allocation made through WipingAllocator is overwritten with zeros over
// its whole size before it goes back to the heap, so a SecureBytes that grows
// never leaves an unwiped copy behind when it reallocates, and one that shrinks
// keeps its tail until the final wipe. Never hold a secret in std::string: its
// short-string buffer lives inside the object and is never wiped.
#pragma once

#include <sodium.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace quillory {

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  [[nodiscard]] T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    sodium_memzero(p, n * sizeof(T));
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

// Text that may be secret (anything read from a decrypted vault, a password
// typed by the user): UTF-8 bytes in wiping memory. Unlike std::string it has
// no inline short-string buffer, so every byte it ever held is wiped.
class SecureText {
 public:
  SecureText() = default;
  SecureText(std::string_view text) : chars_(text.begin(), text.end()) {}  // NOLINT: implicit by design
  SecureText(const char* text) : SecureText(std::string_view(text)) {}     // NOLINT

  std::string_view view() const noexcept { return {chars_.data(), chars_.size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  const char* data() const noexcept { return chars_.data(); }
  std::size_t size() const noexcept { return chars_.size(); }
  bool empty() const noexcept { return chars_.empty(); }
  void reserve(std::size_t n) { chars_.reserve(n); }
  void clear() noexcept { chars_.clear(); }
  SecureText& append(std::string_view more) {
    chars_.insert(chars_.end(), more.begin(), more.end());
    return *this;
  }
  void push_back(char c) { chars_.push_back(c); }

  friend bool operator==(const SecureText& a, const SecureText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SecureText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SecureText& a, const SecureText& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  std::vector<char, WipingAllocator<char>> chars_;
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

}  // namespace quillory
