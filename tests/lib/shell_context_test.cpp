/*
 * Checks the configuration that build_shell_context returns: the single window, the identity
 * strings, the content security policy, the shell commands the page may call, the page server
 * backed by the embedded files, and the window icon's raw pixels. Each test builds the
 * configuration afresh, so no state passes between tests. The last test builds it on a thread that
 * has already been joined before anything is read. That shows the served page and the icon pixels
 * do not depend on the builder's stack.
 */
#include "lib/shell_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "lib/embedded_page.h"
#include "lib/window_icon.h"

namespace quillory::lib {
namespace {

// Every size is compared exactly. Both minimums are below the default 1100 by 720, so the window
// opens larger than it may be shrunk.
TEST(ShellContext, TheOneWindow) {
  platform::ShellConfig config = build_shell_context();
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.page, "index.html");
  EXPECT_EQ(config.window.title, "Quillory");
  EXPECT_EQ(config.window.width, 1100);
  EXPECT_EQ(config.window.height, 720);
  EXPECT_EQ(config.window.min_width, 720);
  EXPECT_EQ(config.window.min_height, 520);
}

// Each identity string is compared exactly, so any change to the program's metadata shows up here.
TEST(ShellContext, TheIdentity) {
  platform::ShellConfig config = build_shell_context();
  EXPECT_EQ(config.identity.product_name, "Quillory");
  EXPECT_EQ(config.identity.version, "1.2.0");
  EXPECT_EQ(config.identity.description, "Local password manager for macOS");
  EXPECT_EQ(config.identity.package_name, "quillory");
  EXPECT_EQ(config.identity.application_id, "app.quillory.desktop");
}

TEST(ShellContext, ThePolicyListsItsDirectivesInOrderWithSelfAloneForConnections) {
  const std::vector<std::string> directives = {
      "default-src 'self'",     "connect-src 'self'",
      "img-src 'self' data:",   "style-src 'self' 'unsafe-inline'",
      "script-src 'self'",      "object-src 'none'",
      "base-uri 'self'",        "form-action 'self'",
      "frame-ancestors 'none'",
  };
  std::string expected;
  // Puts "; " between directives and nothing before the first, so the expected policy reads
  // "default-src 'self'; connect-src 'self'; ..." with no leading or trailing separator.
  for (const std::string& d : directives) expected += (expected.empty() ? "" : "; ") + d;
  EXPECT_EQ(build_shell_context().content_security_policy, expected);
}

TEST(ShellContext, ThePageMayUseExactlySixShellCommandsInTheMainWindow) {
  platform::ShellConfig config = build_shell_context();
  const platform::ShellCommand expected[] = {
      platform::ShellCommand::ListenToEvent, platform::ShellCommand::UnlistenToEvent,
      platform::ShellCommand::IsWindowFocused, platform::ShellCommand::RenewPage,
      platform::ShellCommand::PageShown, platform::ShellCommand::SetWindowTheme};
  // The count is checked first and is fatal, so the loop never indexes past the configured list.
  // Order matters too, since entry i is compared with expected[i].
  ASSERT_EQ(config.allowed_shell_commands.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(config.allowed_shell_commands[i].command, expected[i]);
    // Every allowed command is bound to the window labelled "main", the same label the window test
    // expects.
    EXPECT_EQ(config.allowed_shell_commands[i].window_label, "main");
  }
}

TEST(ShellContext, ServesTheEmbeddedPage) {
  platform::ShellConfig config = build_shell_context();
  // The page server is a callable, and its presence is asserted before it is called.
  ASSERT_TRUE(config.serve_page_file);
  platform::PageResponse index = config.serve_page_file("/index.html");
  EXPECT_TRUE(index.is_html);
  // The served bytes must equal the embedded file after decompress_file, so the server hands out
  // the decompressed form. The root path "/" must give exactly the same bytes as "/index.html".
  EXPECT_EQ(index.bytes, *decompress_file(*find_embedded_file(page_files(), "/index.html")));
  EXPECT_EQ(config.serve_page_file("/").bytes, index.bytes);
}

TEST(ShellContext, TheWindowIconIsThe32By32ImagePixelForPixel) {
  platform::IconPixels icon = build_shell_context().window_icon;
  // The macro names the source image file. A null rgba means nothing was embedded from it, and the
  // remaining checks would be meaningless.
  ASSERT_NE(icon.rgba, nullptr) << "no icon embedded from " << QUILLORY_WINDOW_ICON;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);

  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(QUILLORY_WINDOW_ICON, &error);
  ASSERT_NE(image, nullptr) << error->message;
  ASSERT_EQ(gdk_pixbuf_get_width(image), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(image), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image));
  // gdk-pixbuf rows may be padded out to the rowstride, so each row is copied on its own and only
  // 32 * 4 bytes are taken from it. For example, a rowstride of 136 leaves 8 padding bytes per row
  // that must not reach expected.
  std::vector<std::uint8_t> expected;
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < 32; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(image);
    expected.insert(expected.end(), row, row + 32 * 4);
  }
  // The pixels were already copied into expected, so the image is released before the comparison.
  g_object_unref(image);
  // Compares all 4096 bytes (32 × 32 × 4). The embedded icon must therefore be stored row after
  // row, without padding, in the same byte order the file decodes to.
  EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba, icon.rgba + 32 * 32 * 4), expected);
}

// Start-up builds the configuration on a thread of its own and hands it to
// the shell after that thread has ended: nothing it serves may live on the
// builder's stack or depend on the builder still running.
TEST(ShellContext, WhatItServesOutlivesTheThreadThatBuiltIt) {
  platform::ShellConfig config;
  // The configuration is assigned out of the thread before join, so anything it refers to must
  // live beyond the thread's stack.
  std::thread builder([&config] { config = build_shell_context(); });
  builder.join();

  // Compared with the kContentSecurityPolicy constant rather than a literal: this checks only that
  // the value survived the thread.
  EXPECT_EQ(config.content_security_policy, kContentSecurityPolicy);
  EXPECT_EQ(config.window.title, "Quillory");
  const platform::PageResponse index = config.serve_page_file("/index.html");
  EXPECT_TRUE(index.is_html);
  EXPECT_EQ(index.bytes, *decompress_file(*find_embedded_file(page_files(), "/index.html")));
  ASSERT_NE(config.window_icon.rgba, nullptr);
  // A second build on this thread gives reference pixels, so the comparison shows the first
  // configuration's rgba still reaches the same bytes.
  const platform::IconPixels fresh = build_shell_context().window_icon;
  ASSERT_EQ(config.window_icon.width * config.window_icon.height, fresh.width * fresh.height);
  // The byte count is computed in size_t from the fresh icon: 32 × 32 × 4 = 4096 for the current
  // image. The area check above makes the count valid for both buffers.
  const std::size_t bytes =
      static_cast<std::size_t>(fresh.width) * static_cast<std::size_t>(fresh.height) * 4;
  EXPECT_TRUE(std::equal(config.window_icon.rgba, config.window_icon.rgba + bytes, fresh.rgba))
      << "the icon's pixels changed once their builder was gone";
}

}  // namespace
}  // namespace quillory::lib
