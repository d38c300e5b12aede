/*
 * Tests for how the Linux backend reads and checks calls from the web page. read_page_call takes a
 * raw message and either returns a PageCall holding the command name and its arguments as an
 * object, or returns a refusal text. The built-in "shell:" commands are looked up by exact name
 * and allowed only for a window listed in a ShellPermission. Their arguments are checked by
 * builtin_args_refusal, window_theme_of and handover_text. The file also checks the fixed refusal
 * texts and the case-insensitive glob patterns built for the GTK file panels.
 */
#include "platform/linux/page_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/linux/gtk_file_panels.h"

namespace quillory::platform::linux_backend {
namespace {

// The bridge key: a message is accepted only when its "key" member is this exact string. A key
// that differs by one character, has one extra character, is empty or is a number is refused.
constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";

// Turns read_page_call's result into one string so that a table of cases can be compared. It gives
// the refusal text when the message is refused, or the marker "(accepted)", which none of the
// expected refusals equals.
std::string refusal_of(std::string_view message) {
  auto read = read_page_call(message, kKey);
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  return "(accepted)";
}

TEST(PageCall, AWellFormedMessageBecomesACall) {
  std::string message = R"({"key":"00112233445566778899aabbccddeeff","cmd":"unlock",)"
                        R"("args":{"masterPassword":"x","extra":[1]}})";
  auto read = read_page_call(message, kKey);
  // The call owns what it read: the message may be wiped at once.
  std::fill(message.begin(), message.end(), '\0');
  ASSERT_TRUE(std::holds_alternative<PageCall>(read));
  const PageCall& call = std::get<PageCall>(read);
  EXPECT_EQ(call.name, "unlock");
  // Both members are kept, including the unexpected "extra". No argument name is dropped while the
  // message is read.
  const JsonValue args = call.args.object();
  EXPECT_EQ(args.size(), 2U);
  EXPECT_EQ(args.find("masterPassword")->string(), "x");
  // "extra" is [1]; elements().at(0) reads the array's first element, which unsigned_value gives
  // as 1.
  EXPECT_EQ(args.find("extra")->elements().at(0).unsigned_value(), 1U);
}

TEST(PageCall, MissingArgumentsAreAnEmptyObject) {
  // This message has no "args" member, yet it is still accepted, and args reads as an object with
  // no members.
  auto read = read_page_call(R"({"key":"00112233445566778899aabbccddeeff","cmd":"lock"})", kKey);
  ASSERT_TRUE(std::holds_alternative<PageCall>(read));
  const JsonValue args = std::get<PageCall>(read).args.object();
  EXPECT_EQ(args.kind(), JsonKind::Object);
  EXPECT_EQ(args.size(), 0U);
}

TEST(PageCall, MessagesNotFromTheBridgeAreRefused) {
  // Every one of these cases gets the same kNotFromAppPage text, whatever is wrong: the message is
  // not JSON or not an object, the key is missing or wrong, or cmd is missing or not a string.
  const std::string from_elsewhere(kNotFromAppPage);
  const std::pair<const char*, std::string> cases[] = {
      {"not json", from_elsewhere},
      {"[1,2]", from_elsewhere},
      {R"("text")", from_elsewhere},
      {R"({"cmd":"lock","args":{}})", from_elsewhere},
      {R"({"key":"00112233445566778899aabbccddeefe","cmd":"lock"})", from_elsewhere},
      {R"({"key":"00112233445566778899aabbccddeeff0","cmd":"lock"})", from_elsewhere},
      {R"({"key":"","cmd":"lock"})", from_elsewhere},
      {R"({"key":123,"cmd":"lock"})", from_elsewhere},
      {R"({"key":"00112233445566778899aabbccddeeff"})", from_elsewhere},
      {R"({"key":"00112233445566778899aabbccddeeff","cmd":7})", from_elsewhere},
  };
  for (const auto& [message, expected] : cases) {
    // The message is streamed into the failure output, so a failure names the case that broke.
    EXPECT_EQ(refusal_of(message), expected) << message;
  }
}

TEST(PageCall, ArgumentsThatAreNotAnObjectAreRefusedWithPlainText) {
  // Arguments that are an array, a string, null, a number or a bool pass the key check. Their
  // refusal names the command, unlike the refusal for a message from elsewhere.
  for (const char* args : {"[1]", "\"x\"", "null", "3", "true"}) {
    std::string message =
        std::string(R"({"key":"00112233445566778899aabbccddeeff","cmd":"unlock","args":)") + args + "}";
    std::string refusal = refusal_of(message);
    EXPECT_EQ(refusal, "invalid args for command unlock: expected a JSON object") << args;
    // A refusal never reads as an error object.
    nlohmann::json parsed = nlohmann::json::parse(refusal, nullptr, false);
    EXPECT_TRUE(parsed.is_discarded() || !parsed.is_object());
  }
}

TEST(PageCall, OnlyTheAppOriginIsTheAppsPage) {
  EXPECT_TRUE(is_app_page_address("quillory://app/index.html"));
  EXPECT_TRUE(is_app_page_address("quillory://app/"));
  for (const char* other : {"quillory://app", "quillory://application/", "quillory://ap/", "https://app/",
                            "about:blank", "file:///index.html", "QUILLORY://app/", ""}) {
    EXPECT_FALSE(is_app_page_address(other)) << other;
  }
}

TEST(PageCall, BuiltinsAreKnownByExactNameAndCheckedPerWindow) {
  EXPECT_EQ(builtin_command("shell:event.listen"), ShellCommand::ListenToEvent);
  EXPECT_EQ(builtin_command("shell:event.unlisten"), ShellCommand::UnlistenToEvent);
  EXPECT_EQ(builtin_command("shell:window.is_focused"), ShellCommand::IsWindowFocused);
  EXPECT_EQ(builtin_command("shell:page.renew"), ShellCommand::RenewPage);
  EXPECT_EQ(builtin_command("shell:page.shown"), ShellCommand::PageShown);
  EXPECT_EQ(builtin_command("shell:window.theme"), ShellCommand::SetWindowTheme);
  // Names must match whole: an unknown shell name and a known name with a trailing space both give
  // nullopt.
  EXPECT_EQ(builtin_command("shell:window.close"), std::nullopt);
  EXPECT_EQ(builtin_command("shell:event.listen "), std::nullopt);

  // A permission pairs one command with one window label. is_allowed needs an entry that matches
  // both, and an empty list allows nothing.
  const std::vector<ShellPermission> permissions = {{ShellCommand::ListenToEvent, "main"}};
  EXPECT_TRUE(is_allowed(permissions, ShellCommand::ListenToEvent, "main"));
  EXPECT_FALSE(is_allowed(permissions, ShellCommand::ListenToEvent, "other"));
  EXPECT_FALSE(is_allowed(permissions, ShellCommand::IsWindowFocused, "main"));
  EXPECT_FALSE(is_allowed({}, ShellCommand::ListenToEvent, "main"));
}

TEST(PageCall, EventCommandsNeedTheEventsName) {
  // The command text passed is always "shell:x", which is why the expected refusal names shell:x.
  // "(none)" stands for no refusal. CallArgs::read is dereferenced, so each literal here must read
  // as arguments.
  const auto refusal = [](ShellCommand command, const char* args) {
    return builtin_args_refusal("shell:x", command, *CallArgs::read(args)).value_or("(none)");
  };
  const std::string needs_event = "invalid args for shell command shell:x: `event` must be a string";
  EXPECT_EQ(refusal(ShellCommand::ListenToEvent, R"({"event":"vault-locked"})"), "(none)");
  EXPECT_EQ(refusal(ShellCommand::UnlistenToEvent, R"({"event":"x"})"), "(none)");
  EXPECT_EQ(refusal(ShellCommand::ListenToEvent, "{}"), needs_event);
  EXPECT_EQ(refusal(ShellCommand::UnlistenToEvent, R"({"event":null})"), needs_event);
  // This passes only if the later duplicate, the string "x", is the value checked, since the first
  // value, 1, is not a string.
  EXPECT_EQ(refusal(ShellCommand::ListenToEvent, R"({"event":1,"event":"x"})"), "(none)");
  EXPECT_EQ(refusal(ShellCommand::IsWindowFocused, "{}"), "(none)");
}

TEST(PageCall, TheWindowThemeIsDarkLightOrSystemByExactName) {
  const std::string refused =
      R"(invalid args for shell command shell:window.theme: `theme` must be "dark", "light" or "system")";
  // Only the three exact lower-case words read as a theme. A different case, a trailing space, an
  // empty string, a non-string, null or a missing member gives nullopt.
  const struct {
    const char* args;
    std::optional<WindowTheme> theme;
  } cases[] = {
      {R"({"theme":"dark"})", WindowTheme::Dark},
      {R"({"theme":"light"})", WindowTheme::Light},
      {R"({"theme":"system"})", WindowTheme::System},
      {R"({"theme":"Dark"})", std::nullopt},
      {R"({"theme":"dark "})", std::nullopt},
      {R"({"theme":""})", std::nullopt},
      {R"({"theme":true})", std::nullopt},
      {R"({"theme":null})", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    const CallArgs args = *CallArgs::read(c.args);
    EXPECT_EQ(window_theme_of(args), c.theme) << c.args;
    // The refusal must agree with window_theme_of: there is a refusal exactly when no theme was
    // read.
    EXPECT_EQ(builtin_args_refusal("shell:window.theme", ShellCommand::SetWindowTheme, args).value_or("(none)"),
              c.theme ? "(none)" : refused)
        << c.args;
  }
}

TEST(PageCall, AHandoverIsASmallJsonObjectPassedOnAsAsciiText) {
  const std::string refusal =
      "invalid args for shell command shell:page.renew: `handover` must be a JSON object of at most 4096 "
      "bytes";
  // The wrapper {"a":""} is 8 bytes, so this handover's text is exactly kMaxHandoverBytes long.
  const std::string fits(kMaxHandoverBytes - 8, 'x');  // {"a":"..."} is 8 bytes more
  const struct {
    const char* what;
    std::string args;
    std::optional<std::string> text;  // none: refused
  } cases[] = {
      {"an object, members in byte order",
       R"({"handover":{"notice":null,"animateLock":true}})",
       R"({"animateLock":true,"notice":null})"},
      {"text beyond ASCII, escaped", R"({"handover":{"notice":"caf\u00e9 \u2028"}})",
       R"({"notice":"caf\u00e9 \u2028"})"},
      {"numbers and nesting", R"({"handover":{"n":[0,-1,1.5,{"a":[]}]}})", R"({"n":[0,-1,1.5,{"a":[]}]})"},
      {"exactly the largest", R"({"handover":{"a":")" + fits + R"("}})", R"({"a":")" + fits + R"("})"},
      {"one byte more", R"({"handover":{"a":")" + fits + R"(x"}})", std::nullopt},
      {"nested beyond the largest", R"({"handover":{"a":)" + std::string(5000, '[') + std::string(5000, ']') + "}}",
       std::nullopt},
      {"no handover", "{}", std::nullopt},
      {"null", R"({"handover":null})", std::nullopt},
      {"an array", R"({"handover":[]})", std::nullopt},
      {"a text", R"({"handover":"{}"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // The command name passed in is the one the refusal names. The result exposes ok(), value()
    // and error().
    auto read = handover_text("shell:page.renew", *CallArgs::read(c.args));
    if (c.text) {
      ASSERT_TRUE(read.ok()) << c.what;
      EXPECT_EQ(read.value(), *c.text) << c.what;
    } else {
      ASSERT_FALSE(read.ok()) << c.what;
      EXPECT_EQ(read.error(), refusal) << c.what;
    }
  }
}

TEST(PageCall, RefusalTexts) {
  // Both refusal texts quote the command name as given, with no quotes around it.
  EXPECT_EQ(command_not_found("vault_exist"), "command vault_exist not found");
  EXPECT_EQ(shell_command_not_allowed("shell:window.close"),
            "shell command shell:window.close is not allowed");
}

TEST(FilePanels, FilterPatternsIgnoreCase) {
  // Each pattern is "*." followed by the extension, with every letter turned into a bracket of its
  // lower and upper case. Digits and dots are kept, and "*" is escaped with a backslash so that it
  // matches a literal star.
  EXPECT_EQ(case_insensitive_pattern("csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(case_insensitive_pattern("json"), "*.[jJ][sS][oO][nN]");
  EXPECT_EQ(case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(case_insensitive_pattern("v2"), "*.[vV]2");
  EXPECT_EQ(case_insensitive_pattern("a*"), "*.[aA]\\*");
}

}  // namespace
}  // namespace quillory::platform::linux_backend
