/*
 * Tests the embedded page table. Lookup is exact and case-sensitive. Request resolution falls back
 * from the exact key to ".html", then to "/index.html", then to the root index. Content types
 * follow the extension, and decompression fails on damaged data or a wrong recorded size. The
 * Table helper brotli-compresses strings into entries so these rules can be checked on small
 * tables, and the last two tests compare the real page_files() table with the page directory on
 * disk and with the index's links.
 */
#include "lib/embedded_page.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;

// A table built in the test, compressed the way the generator does it.
class Table {
 public:
  Table& add(std::string key, std::string content) {
    // The worst-case compressed size plus slack; BrotliEncoderCompress overwrites size with the
    // bytes actually written, which the resize below keeps.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::vector<std::uint8_t> compressed(size);
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                                      &size, compressed.data()));
    compressed.resize(size);
    keys_.push_back(std::move(key));
    data_.push_back(std::move(compressed));
    // Entry fields: key, the compressed bytes and their length, then the length before
    // compression, which decompress_file checks.
    files_.push_back({keys_.back(), data_.back().data(), data_.back().size(), content.size()});
    return *this;
  }
  // Returns a copy of the entries, which still point into this Table, so the Table must outlive
  // their use; a copy taken before a later add() does not see the new entry.
  EmbeddedFiles files() const { return files_; }

 private:
  // Deques keep earlier elements in place when later ones are added, so the buffer addresses
  // recorded in files_ stay valid as the table grows.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> data_;
  std::vector<EmbeddedFile> files_;
};

std::string text_of(const platform::PageResponse& response) {
  return std::string(response.bytes.begin(), response.bytes.end());
}

// Nothing is normalised: a change of case, a missing leading "/", an added trailing "/" or a
// missing extension each fail to match.
TEST(EmbeddedPage, LookupIsExactAndCaseSensitive) {
  Table table;
  table.add("/index.html", "index").add("/assets/App.js", "app");
  EXPECT_NE(find_embedded_file(table.files(), "/assets/App.js"), nullptr);
  EXPECT_EQ(find_embedded_file(table.files(), "/assets/app.js"), nullptr);
  EXPECT_EQ(find_embedded_file(table.files(), "assets/App.js"), nullptr);
  EXPECT_EQ(find_embedded_file(table.files(), "/assets/App.js/"), nullptr);
  EXPECT_EQ(find_embedded_file(table.files(), "/assets/App"), nullptr);
}

TEST(EmbeddedPage, RequestsFallBackToHtmlThenIndexThenTheRootIndex) {
  Table table;
  table.add("/index.html", "root index")
      .add("/about.html", "about page")
      .add("/about", "about file")
      .add("/guide/index.html", "guide index")
      .add("/assets/app.js", "script");
  // The order is exact key, key + ".html", key + "/index.html" (just "index.html" after a trailing
  // "/"), then "/index.html"; so "/guide" tries "/guide.html" and then finds "/guide/index.html".
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/app.js", "script"},      // exact
      {"/about", "about file"},          // exact wins over ".html"
      {"/about.html", "about page"},     // exact
      {"/guide", "guide index"},         // + "/index.html"
      {"/guide/", "guide index"},        // a trailing separator is not doubled
      {"/", "root index"},               // + "index.html"
      {"", "root index"},                // + "/index.html"
      {"/missing.js", "root index"},     // nothing matches: the index
      {"/assets/APP.JS", "root index"},  // case counts
      {"/guide/missing", "root index"},  // no partial fallbacks
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    const EmbeddedFile* file = resolve_page_request(table.files(), path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text_of(serve_page_request(table.files(), path)), expected);
  }
  // Added after the loop to reach the ".html" step, which no case above depends on, since "/about"
  // matches exactly first.
  table.add("/docs.html", "docs");
  EXPECT_EQ(text_of(serve_page_request(table.files(), "/docs")), "docs");
}

TEST(EmbeddedPage, ResponsesCarryTheTypeOfTheFileServed) {
  Table table;
  table.add("/index.html", "<!doctype html>").add("/assets/a.css", "a{}");
  platform::PageResponse css = serve_page_request(table.files(), "/assets/a.css");
  EXPECT_EQ(css.content_type, "text/css");
  EXPECT_FALSE(css.is_html);
  // The fallback serves the index, so the answer is HTML whatever was asked.
  platform::PageResponse fallback = serve_page_request(table.files(), "/assets/missing.css");
  EXPECT_EQ(fallback.content_type, "text/html");
  EXPECT_TRUE(fallback.is_html);
  EXPECT_EQ(text_of(fallback), "<!doctype html>");
}

// The extension is what follows the last dot of the last path segment, matched case-sensitively;
// unknown ones such as "gz" fall back to application/octet-stream.
TEST(EmbeddedPage, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-5cW9VRz0.js", "text/javascript"},
      {"/assets/index-DYKT9mPF.css", "text/css"},
      {"/assets/inter-latin-wght-normal-Dx4kXJAl.woff2", "font/woff2"},
      {"/quillory.svg", "image/svg+xml"},
      {"/icons/32x32.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/assets/x.woff", "font/woff"},
      {"/README", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/v1.2/file", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/assets/INDEX.HTML", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) {
    EXPECT_EQ(content_type_for(key), type) << key;
  }
}

TEST(EmbeddedPage, EmptyFilesAndDamagedEntries) {
  Table table;
  table.add("/index.html", "").add("/empty.css", "");
  // An empty entry is served as zero bytes but keeps the type of its extension.
  platform::PageResponse empty = serve_page_request(table.files(), "/empty.css");
  EXPECT_TRUE(empty.bytes.empty());
  EXPECT_EQ(empty.content_type, "text/css");

  const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37};
  const EmbeddedFile damaged{"/index.html", garbage, sizeof garbage, 10};
  EXPECT_FALSE(decompress_file(damaged).has_value());

  // An entry whose recorded size does not match what decompresses.
  Table sized;
  sized.add("/index.html", "twelve bytes");
  EmbeddedFile wrong = sized.files()[0];
  // "twelve bytes" decompresses to 12 bytes, so a recorded 11 and a recorded 13 must both fail.
  wrong.size = 11;
  EXPECT_FALSE(decompress_file(wrong).has_value());
  wrong.size = 13;
  EXPECT_FALSE(decompress_file(wrong).has_value());
}

// Without "/index.html" the fallback has nothing to resolve to, yet serving still answers an empty
// HTML response rather than failing.
TEST(EmbeddedPage, ATableWithoutAnIndexAnswersAnEmptyPage) {
  Table table;
  table.add("/a.js", "x");
  EXPECT_EQ(resolve_page_request(table.files(), "/b.js"), nullptr);
  platform::PageResponse response = serve_page_request(table.files(), "/b.js");
  EXPECT_TRUE(response.bytes.empty());
  EXPECT_TRUE(response.is_html);
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedPage, EveryFileOfThePageRoundTripsByteForByte) {
  const fs::path root = QUILLORY_PAGE_DIRECTORY;
  std::map<std::string, fs::path> on_disk;
  // Each regular file under the page directory becomes the key "/" plus its path relative to that
  // directory with forward slashes, such as "/assets/a.css".
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      on_disk["/" + fs::relative(entry.path(), root).generic_string()] = entry.path();
  }
  ASSERT_FALSE(on_disk.empty());

  std::map<std::string, const EmbeddedFile*> embedded;
  for (const EmbeddedFile& file : page_files()) embedded[std::string(file.key)] = &file;
  ASSERT_EQ(embedded.size(), page_files().size()) << "a key appears twice";
  std::vector<std::string> disk_keys, table_keys;
  for (const auto& [key, path] : on_disk) disk_keys.push_back(key);
  for (const auto& [key, file] : embedded) table_keys.push_back(key);
  // Both maps are ordered, so equal key lists mean the table and the directory hold exactly the
  // same names.
  EXPECT_EQ(table_keys, disk_keys);

  for (const auto& [key, path] : on_disk) {
    SCOPED_TRACE(key);
    auto found = embedded.find(key);
    ASSERT_NE(found, embedded.end());
    std::optional<std::vector<std::uint8_t>> bytes = decompress_file(*found->second);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == read_file(path));
  }
  EXPECT_NE(find_embedded_file(page_files(), kIndexKey), nullptr);
}

TEST(EmbeddedPage, TheIndexNamesOnlyFilesOfTheTable) {
  auto index = decompress_file(*find_embedded_file(page_files(), kIndexKey));
  ASSERT_TRUE(index.has_value());
  std::string html(index->begin(), index->end());
  // Every root-relative src or href of the index is a key of the table.
  for (const char* attribute : {"src=\"/", "href=\"/"}) {
    for (std::size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
      // Backs up one character so the key keeps its leading "/": for src="/assets/a.js" the key is
      // "/assets/a.js".
      std::size_t start = at + std::string(attribute).size() - 1;
      std::string key = html.substr(start, html.find('"', start) - start);
      EXPECT_NE(find_embedded_file(page_files(), key), nullptr) << key;
    }
  }
  // The page has no inline script: every script element names its file.
  for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    // The opening tag up to its first ">", which must carry a root-relative src.
    std::string tag = html.substr(at, html.find('>', at) - at);
    EXPECT_NE(tag.find(" src=\"/"), std::string::npos) << tag;
  }
}

}  // namespace
}  // namespace quillory::lib
