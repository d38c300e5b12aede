// quillory-invoke run as a program with a temporary HOME, its fingerprint
// prompts scripted line by line: the round a user makes with fingerprint
// unlock, from creating the vault to turning fingerprint unlock off.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"

// environ is read only to copy the sanitizer variables into the child's environment.
extern char** environ;

namespace quillory::biometrics {
namespace {

using nlohmann::json;

struct InvokeRun {
  // Stays -1 when the program could not be spawned or did not exit normally; otherwise it holds
  // the exit code.
  int status = -1;
  std::vector<std::string> lines;  // standard output, line by line
};

// Feeds `input` to the harness on standard input and collects its output.
InvokeRun run_invoke(const std::filesystem::path& home, const std::vector<json>& input) {
  // Both files sit inside the test's temporary HOME, so runs in different tests never share input
  // or output.
  const std::filesystem::path in_path = home / "input.jsonl";
  const std::filesystem::path out_path = home / "output.jsonl";
  {
    // The inner scope closes the stream before the spawn, so the whole script is written out
    // before the child reads it.
    std::ofstream in(in_path);
    for (const json& line : input) in << line.dump() << '\n';
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0 and 1 of the child are opened on the input and output files. Standard error is
  // not redirected.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child sees only HOME, a fixed PATH and any ASAN_ or UBSAN_ variables. Other settings from
  // the caller's environment cannot reach it, while sanitizer options still do.
  std::vector<std::string> env_text = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_")) env_text.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  // posix_spawn takes mutable char pointers, so the macro's text is first copied into a
  // std::string.
  std::string program = QUILLORY_INVOKE_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  InvokeRun run;
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // After a failed spawn the output file is not read, and status stays -1.
  if (!spawned) return run;
  int status = 0;
  // A child that ends by a signal leaves status at -1, which fails the exit-code assertions.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  std::ifstream out(out_path);
  // The output is read only after waitpid, so every line the child wrote is present.
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  return run;
}

// One script command in the form {"cmd": name, "args": ...}; args default to an empty object.
json cmd(const char* name, json args = json::object()) {
  return {{"cmd", name}, {"args", std::move(args)}};
}
// Scripts the outcome of a later fingerprint prompt. By the line count below, such a line writes
// no output of its own.
json biometric(const char* outcome) {
  return {{"biometric", outcome}};
}

TEST(InvokeBiometrics, TheRoundFromCreationToTurningItOff) {
  fakes::TempDir home;
  // Twenty input lines: six prompt outcomes, two keychain listings and twelve commands. The twelve
  // commands plus the two listings give the fourteen output lines checked below.
  const std::vector<json> input = {
      cmd("create_vault", {{"masterPassword", "correct horse battery staple"}}),
      cmd("biometrics_status"),
      biometric("match"),
      cmd("enable_biometrics"),
      cmd("lock"),
      biometric("match"),
      cmd("unlock_with_biometrics"),
      biometric("no-match"),
      biometric("cancel"),
      biometric("no-match"),
      cmd("unlock_with_biometrics"),
      cmd("unlock_with_biometrics"),
      cmd("unlock_with_biometrics"),
      cmd("biometrics_status"),
      cmd("disable_biometrics"),
      {{"keychain", "accounts"}},
      cmd("biometrics_status"),
      biometric("unavailable"),
      cmd("enable_biometrics", {{"reauthDays", 30}}),
      {{"keychain", "accounts"}},
  };
  const InvokeRun run = run_invoke(home.path(), input);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 14u) << "one line per command and per keychain listing";
  std::vector<json> out;
  for (const std::string& line : run.lines) out.push_back(json::parse(line));

  ASSERT_EQ(out[0]["ok"], true) << run.lines[0];
  const json created = out[0]["value"];
  EXPECT_EQ(created["categories"].size(), 2u);

  EXPECT_EQ(out[1]["value"], (json{{"available", true},
                                   {"enabled", false},
                                   {"allowedAfterBoot", true},
                                   {"reauthRequired", false},
                                   {"lockedOut", false},
                                   {"storeMode", nullptr}}));
  // nlohmann::json equality ignores the order of object members, so the raw text is checked as
  // well to fix the order in which the members are emitted.
  EXPECT_TRUE(run.lines[1].starts_with(
      R"({"ok":true,"value":{"available":true,"enabled":false,"allowedAfterBoot":true,"reauthRequired")"))
      << "members in order";

  // The match lets enable_biometrics store the key, and it answers with the store mode's name.
  EXPECT_EQ(out[2], (json{{"ok", true}, {"value", "legacyLoginKeychain"}}));
  EXPECT_EQ(out[3], (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(out[4], (json{{"ok", true}, {"value", created}})) << "the fingerprint opens the same vault";

  // Three outcomes were queued before three unlock attempts: the first attempt fails, the second
  // is cancelled, and the third is refused as locked out.
  EXPECT_EQ(out[5]["error"]["code"], "biometricsFailed");
  EXPECT_EQ(out[6]["error"]["code"], "biometricsCancelled");
  EXPECT_EQ(out[7]["error"]["code"], "biometricsLockedOut");
  EXPECT_EQ(out[8]["value"]["lockedOut"], true);

  EXPECT_EQ(out[9], (json{{"ok", true}, {"value", nullptr}}));
  // After disable_biometrics, the keychain listing shows that no item is left.
  EXPECT_EQ(out[10], (json{{"keychain", json::array()}})) << "no item left";
  EXPECT_EQ(out[11]["value"]["enabled"], false);
  EXPECT_EQ(out[11]["value"]["storeMode"], nullptr);

  // The prompt answers unavailable, so this enable fails before anything is written, including the
  // 30 reauth days.
  EXPECT_EQ(out[12]["error"]["code"], "biometricsUnavailable");
  EXPECT_EQ(out[13], (json{{"keychain", json::array()}})) << "a refused prompt stores nothing";
}

// Neither the unknown prompt outcome nor the unknown keychain listing writes an output line. The
// single line is disable_biometrics' answer, yet the run still exits with status 1.
TEST(InvokeBiometrics, AnUnknownPromptOutcomeIsNotAScriptLine) {
  fakes::TempDir home;
  const InvokeRun run =
      run_invoke(home.path(), {biometric("maybe"), {{"keychain", "everything"}}, cmd("disable_biometrics")});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(json::parse(run.lines[0]), (json{{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace quillory::biometrics
