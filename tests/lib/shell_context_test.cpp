#include "lib/shell_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/embedded_page.h"
#include "lib/window_icon.h"

namespace quillory::lib {
namespace {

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
  for (const std::string& d : directives) expected += (expected.empty() ? "" : "; ") + d;
  EXPECT_EQ(build_shell_context().content_security_policy, expected);
}

TEST(ShellContext, ThePageMayUseExactlyThreeShellCommandsInTheMainWindow) {
  platform::ShellConfig config = build_shell_context();
  ASSERT_EQ(config.allowed_shell_commands.size(), 3u);
  const platform::ShellCommand expected[] = {platform::ShellCommand::ListenToEvent,
                                             platform::ShellCommand::UnlistenToEvent,
                                             platform::ShellCommand::IsWindowFocused};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(config.allowed_shell_commands[i].command, expected[i]);
    EXPECT_EQ(config.allowed_shell_commands[i].window_label, "main");
  }
}

TEST(ShellContext, ServesTheEmbeddedPage) {
  platform::ShellConfig config = build_shell_context();
  ASSERT_TRUE(config.serve_page_file);
  platform::PageResponse index = config.serve_page_file("/index.html");
  EXPECT_TRUE(index.is_html);
  EXPECT_EQ(index.bytes, *decompress_file(*find_embedded_file(page_files(), "/index.html")));
  EXPECT_EQ(config.serve_page_file("/").bytes, index.bytes);
}

TEST(ShellContext, TheWindowIconIsThe32By32ImageWhenThereIsOne) {
  platform::IconPixels icon = build_shell_context().window_icon;
  if (icon.rgba == nullptr) {
    EXPECT_EQ(icon.width, 0);
    GTEST_SKIP() << "icons/32x32.png is not there yet";
  }
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  EXPECT_EQ(icon.width * icon.height * 4, 4096);
}

TEST(ShellContext, IsTheSameEveryTime) {
  platform::ShellConfig a = build_shell_context();
  platform::ShellConfig b = build_shell_context();
  EXPECT_EQ(a.content_security_policy, b.content_security_policy);
  EXPECT_EQ(a.window.title, b.window.title);
  EXPECT_EQ(a.window_icon.rgba, b.window_icon.rgba);
  EXPECT_EQ(a.serve_page_file("/index.html").bytes, b.serve_page_file("/index.html").bytes);
}

}  // namespace
}  // namespace quillory::lib
