/*
 * Serves the page's embedded files. A request path is resolved to a file, its content type is
 * chosen from the extension, and its Brotli data is decompressed into a buffer of the recorded
 * size. serve_page_request puts these together; when decompression fails, the response keeps its
 * content type and gets no bytes.
 */
#include "lib/embedded_page.h"

#include <brotli/decode.h>

#include <array>
#include <string>
#include <utility>

namespace quillory::lib {

// A linear scan that returns the first file whose key matches exactly.
const EmbeddedFile* find_embedded_file(EmbeddedFiles files, std::string_view key) {
  for (const EmbeddedFile& file : files) {
    if (file.key == key) return &file;
  }
  return nullptr;
}

const EmbeddedFile* resolve_page_request(EmbeddedFiles files, std::string_view request_path) {
  // Example: "/about" tries "/about", then "/about.html", then "/about/index.html", and finally
  // kIndexKey, so an unknown path gets the index page.
  if (const EmbeddedFile* exact = find_embedded_file(files, request_path)) return exact;
  std::string candidate(request_path);
  candidate.append(".html");
  if (const EmbeddedFile* html = find_embedded_file(files, candidate)) return html;
  candidate.assign(request_path);
  // "/assets/" and "/assets" both look for "/assets/index.html".
  if (!candidate.empty() && candidate.back() == '/') candidate.pop_back();
  candidate.append("/index.html");
  if (const EmbeddedFile* index = find_embedded_file(files, candidate)) return index;
  // The result is still null when the index key itself is not embedded.
  return find_embedded_file(files, kIndexKey);
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
  }};
  std::size_t slash = key.rfind('/');
  // Only the last path segment is searched, so a dot in a directory name never counts as an
  // extension: "/a.b/c" gets application/octet-stream. Matching is case-sensitive, so ".PNG" is
  // not matched.
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (extension == suffix) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> decompress_file(const EmbeddedFile& file) {
  // decoded_size goes in as the buffer's capacity and comes back as the number of bytes written.
  std::vector<std::uint8_t> bytes(file.size);
  std::size_t decoded_size = bytes.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded_size, bytes.data());
  // Any outcome other than success, or a decoded length different from the recorded size, yields
  // nothing.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) return std::nullopt;
  return bytes;
}

platform::PageResponse serve_page_request(EmbeddedFiles files, std::string_view request_path) {
  platform::PageResponse response;
  const EmbeddedFile* file = resolve_page_request(files, request_path);
  // When no file resolves, the type comes from kIndexKey, so the response is typed as the index
  // page but has no bytes.
  std::string_view key = file != nullptr ? file->key : kIndexKey;
  response.content_type = std::string(content_type_for(key));
  response.is_html = response.content_type == "text/html";
  if (file != nullptr) {
    if (auto bytes = decompress_file(*file)) response.bytes = std::move(*bytes);
  }
  return response;
}

}  // namespace quillory::lib
