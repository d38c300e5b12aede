// generate_password and copy_to_clipboard through the dispatcher: the
// generator and the clipboard have tests of their own; these pin the
// replies, the error objects and the thread the work runs on.
#include <gtest/gtest.h>

#include <string>

#include "commands/command_world.h"

namespace quillory::commands {
namespace {

using namespace testing;

// Options for generate_password with the four character classes. length defaults to JSON null and
// excludeAmbiguous is always false.
json classes(bool lower, bool upper, bool digits, bool symbols, json length = nullptr) {
  return {{"length", std::move(length)}, {"lower", lower},           {"upper", upper}, {"digits", digits},
          {"symbols", symbols},          {"excludeAmbiguous", false}};
}

TEST(GeneratePassword, AnswersTheTextOrTheGeneratorsErrors) {
  CommandWorld world;
  const json reply = world.call("generate_password", classes(true, true, true, true, 8));
  ASSERT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["value"].get<std::string>().size(), 8u);
  EXPECT_EQ(world.call("generate_password", classes(true, false, false, false, 7)),
            error_envelope("length", "length must be from 8 to 128"));
  // This call and the next pass a null length. They report noClass and randomness rather than
  // length, so a null length gets past the length check.
  EXPECT_EQ(world.call("generate_password", classes(false, false, false, false)),
            error_envelope("noClass", "choose at least one character type"));
  // Makes every random draw fail, so a valid request surfaces the generator's randomness error.
  world.random.fail_always();
  EXPECT_EQ(world.call("generate_password", classes(true, true, true, true)),
            error_envelope("randomness", "randomness failed"));
}

// The clipboard limits pinned here: 4097 characters is too long and 301 seconds is not allowed.
// The copy must be concealed and written on the main thread.
TEST(CopyToClipboard, CopiesOnTheMainThreadOrAnswersTheClipboardsErrors) {
  CommandWorld world;
  EXPECT_EQ(world.call("copy_to_clipboard", {{"text", "pa55word"}, {"clearAfterSeconds", 5}}),
            value_envelope(nullptr));
  ASSERT_TRUE(world.pasteboard.contents().has_value());
  EXPECT_EQ(*world.pasteboard.contents(), "pa55word");
  EXPECT_TRUE(world.pasteboard.concealed());
  EXPECT_EQ(world.pasteboard.off_main_calls(), 0);

  EXPECT_EQ(world.call("copy_to_clipboard", {{"text", std::string(4097, 'x')}, {"clearAfterSeconds", 4}}),
            error_envelope("clipboardTooLong", "clipboard text is too long"));
  EXPECT_EQ(world.call("copy_to_clipboard", {{"text", "x"}, {"clearAfterSeconds", 301}}),
            error_envelope("clipboardSeconds", "clipboard clear time is not allowed"));
  world.pasteboard.fail_writes();
  // With writes failing, a 300-second request reaches the pasteboard and reports
  // clipboardPasteboard, so 300 seconds is within the allowed range.
  EXPECT_EQ(world.call("copy_to_clipboard", {{"text", "x"}, {"clearAfterSeconds", 300}}),
            error_envelope("clipboardPasteboard", "could not copy to the clipboard"));
}

}  // namespace
}  // namespace quillory::commands
