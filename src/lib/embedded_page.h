// The embedded page: the page's files, each Brotli-compressed when the
// program is built, in a table keyed by the file's absolute path
// ("/index.html", "/assets/index-abc.js").
//
// Lookup compares whole keys, byte for byte and case-sensitively. Serving a
// request tries the path itself, then the path with ".html" appended, then
// with "/index.html" appended, and finally "/index.html": every request gets
// a file as long as the table holds the index. Each served file is
// decompressed whole at every request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace quillory::lib {

struct EmbeddedFile {
  std::string_view key;  // absolute path inside the page
  const std::uint8_t* compressed;
  std::size_t compressed_size;
  std::size_t size;  // decompressed size
};

using EmbeddedFiles = std::span<const EmbeddedFile>;

// The page's files, generated when the program is built.
[[nodiscard]] EmbeddedFiles page_files();

inline constexpr std::string_view kIndexKey = "/index.html";

// The exact entry for `key`, or null.
[[nodiscard]] const EmbeddedFile* find_embedded_file(EmbeddedFiles files, std::string_view key);

// The entry that serves `request_path`, after the fallbacks above; null only
// when the table has no index.
[[nodiscard]] const EmbeddedFile* resolve_page_request(EmbeddedFiles files, std::string_view request_path);

// The content type for a file, from its key's extension.
[[nodiscard]] std::string_view content_type_for(std::string_view key);

// The file's bytes, or nullopt when the compressed data is damaged or does
// not decompress to the recorded size.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decompress_file(const EmbeddedFile& file);

// The whole answer to one request: the resolved file, decompressed, with its
// content type. A table without an index (or a damaged entry) answers an
// empty HTML body.
[[nodiscard]] platform::PageResponse serve_page_request(EmbeddedFiles files, std::string_view request_path);

}  // namespace quillory::lib
