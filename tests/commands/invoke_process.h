// InvokeProcess: quillory-invoke as a child process with a HOME of the
// test's choosing, its standard input and output piped: one JSON line in,
// one envelope line out.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace quillory::commands::testing {

// The harness as a child process with its standard input and output piped.
class InvokeProcess {
 public:
  InvokeProcess(const std::string& home, const std::string& program) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<std::string> env_text = {"HOME=" + home, "PATH=/usr/bin:/bin"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("TSAN_")) {
        env_text.push_back(entry);
      }
    }
    std::vector<char*> env;
    for (std::string& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    spawned_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~InvokeProcess() { finish(); }

  bool spawned() const { return spawned_; }

  void send(const nlohmann::json& line) {
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), in_);
    std::fflush(in_);
  }
  // The next line of output, parsed.
  nlohmann::json reply() {
    std::string line;
    for (int c = std::fgetc(out_); c != EOF && c != '\n'; c = std::fgetc(out_))
      line.push_back(static_cast<char>(c));
    return nlohmann::json::parse(line, nullptr, false);
  }
  nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    send({{"cmd", name}, {"args", std::move(args)}});
    return reply();
  }
  // Closes the input and answers the exit status.
  int finish() {
    if (in_ != nullptr) std::fclose(std::exchange(in_, nullptr));
    if (out_ != nullptr) std::fclose(std::exchange(out_, nullptr));
    if (!spawned_) return -1;
    spawned_ = false;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool spawned_ = false;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace quillory::commands::testing
