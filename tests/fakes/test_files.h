// Small file helpers for tests: they reach the disk through the standard
// library and POSIX directly, so they never go through the code under test.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quillory::fakes {

// Creates or truncates `path` and writes `bytes` into it.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The permission bits of `path` itself (a link is not followed), or
// 0xffffffff when there is nothing at that name.
inline std::uint32_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xffffffffu;
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

}  // namespace quillory::fakes
