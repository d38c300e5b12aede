// FailingFileSys: a FileSys that forwards every call to a real one, counts
// the calls, and can make any chosen call fail, so that tests can prove what
// a failure at each step of a write leaves on disk.
//
// Calls are counted from construction, per operation and in total (1-based).
// A failed call does nothing, except close, which releases the descriptor and
// still reports the error, as close(2) does. Actions registered with
// before_call run just before the chosen call is forwarded, e.g. to swap a
// file for a link between an lstat and the open that follows it; a watcher
// set with watch_calls sees every call. A copy can be cut part way.
//
// Calls may come from several threads at once (a command on the worker pool
// beside one on the main thread): the counts, the log and the rules are
// kept under a mutex, and the watcher and the actions run outside it, so
// that one may block its call (a test holding a flush) while others go on.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_sys.h"

namespace quillory::fakes {

enum class FsOp : std::uint8_t {
  Open,
  Read,
  Write,
  FullFsync,
  Close,
  Rename,
  Chmod,
  Unlink,
  Lstat,
  Fstat,
  Mkdir,
  ListDir,
  Realpath,
  CopyFile,
  RenameNoReplace,
  TryLockExclusive,
  Unlock,
  Fchmod,
};
inline constexpr std::size_t kFsOpCount = 18;

inline constexpr const char* fs_op_name(FsOp op) {
  constexpr const char* kNames[kFsOpCount] = {
      "open",
      "read",
      "write",
      "full_fsync",
      "close",
      "rename",
      "chmod",
      "unlink",
      "lstat",
      "fstat",
      "mkdir",
      "list_dir",
      "realpath",
      "copy_file",
      "rename_no_replace",
      "try_lock_exclusive",
      "unlock",
      "fchmod",
  };
  return kNames[static_cast<std::size_t>(op)];
}

class FailingFileSys final : public platform::FileSys {
 public:
  explicit FailingFileSys(platform::FileSys& real) : real_(real) {}

  // The n-th call of `op` fails with `error`.
  void fail_call(FsOp op, unsigned n, int error = EIO) {
    std::lock_guard lock(mutex_);
    rules_.push_back({op, n, error, false});
  }
  // The n-th call of any operation fails with `error`.
  void fail_any_call(unsigned n, int error = EIO) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::nullopt, n, error, false});
  }
  // Every call of `op` from now on fails with `error`.
  void fail_always(FsOp op, int error = EIO) {
    std::lock_guard lock(mutex_);
    rules_.push_back({op, 0, error, true});
  }
  // Runs `action` just before the n-th call of `op` reaches the real file system.
  void before_call(FsOp op, unsigned n, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actions_.push_back({op, n, std::move(action)});
  }
  // Each write writes at most `n` bytes (short writes).
  void limit_writes_to(std::size_t n) { write_limit_ = n; }
  // Runs `watch` at the start of every call, before any rule or action, on
  // the calling thread. Set it before the calls begin.
  void watch_calls(std::function<void(FsOp)> watch) { watch_ = std::move(watch); }
  // The next copy_file copies the first `n` bytes and then fails with
  // `error`, as a copy that runs out of room part way does.
  void fail_copy_after(std::size_t n, int error = ENOSPC) { copy_cut_ = {n, error}; }

  unsigned calls(FsOp op) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(op)];
  }
  unsigned total_calls() const {
    std::lock_guard lock(mutex_);
    return total_;
  }
  // The operations called so far, in order ("lstat", "open", ...).
  std::vector<FsOp> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  [[nodiscard]] platform::SysResult<int> open(const std::filesystem::path& path, platform::OpenFlags flags,
                                              std::uint32_t mode = 0) override {
    if (auto e = enter(FsOp::Open)) return err(*e);
    return real_.open(path, flags, mode);
  }
  [[nodiscard]] platform::SysResult<std::size_t> read(int fd, std::span<std::uint8_t> out) override {
    if (auto e = enter(FsOp::Read)) return err(*e);
    return real_.read(fd, out);
  }
  [[nodiscard]] platform::SysResult<std::size_t> write(int fd, std::span<const std::uint8_t> data) override {
    if (auto e = enter(FsOp::Write)) return err(*e);
    if (write_limit_ && data.size() > *write_limit_) data = data.first(*write_limit_);
    return real_.write(fd, data);
  }
  [[nodiscard]] platform::SysResult<void> full_fsync(int fd) override {
    if (auto e = enter(FsOp::FullFsync)) return err(*e);
    return real_.full_fsync(fd);
  }
  [[nodiscard]] platform::SysResult<void> close(int fd) override {
    auto e = enter(FsOp::Close);
    auto r = real_.close(fd);
    if (e) return err(*e);
    return r;
  }
  [[nodiscard]] platform::SysResult<void> rename(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) override {
    if (auto e = enter(FsOp::Rename)) return err(*e);
    return real_.rename(from, to);
  }
  [[nodiscard]] platform::SysResult<void> rename_no_replace(const std::filesystem::path& from,
                                                            const std::filesystem::path& to) override {
    if (auto e = enter(FsOp::RenameNoReplace)) return err(*e);
    return real_.rename_no_replace(from, to);
  }
  [[nodiscard]] platform::SysResult<void> chmod(const std::filesystem::path& path,
                                                std::uint32_t mode) override {
    if (auto e = enter(FsOp::Chmod)) return err(*e);
    return real_.chmod(path, mode);
  }
  [[nodiscard]] platform::SysResult<void> fchmod(int fd, std::uint32_t mode) override {
    if (auto e = enter(FsOp::Fchmod)) return err(*e);
    return real_.fchmod(fd, mode);
  }
  [[nodiscard]] platform::SysResult<void> unlink(const std::filesystem::path& path) override {
    if (auto e = enter(FsOp::Unlink)) return err(*e);
    return real_.unlink(path);
  }
  [[nodiscard]] platform::SysResult<platform::FileStat> lstat(const std::filesystem::path& path) override {
    if (auto e = enter(FsOp::Lstat)) return err(*e);
    return real_.lstat(path);
  }
  [[nodiscard]] platform::SysResult<platform::FileStat> fstat(int fd) override {
    if (auto e = enter(FsOp::Fstat)) return err(*e);
    return real_.fstat(fd);
  }
  [[nodiscard]] platform::SysResult<void> mkdir(const std::filesystem::path& path,
                                                std::uint32_t mode) override {
    if (auto e = enter(FsOp::Mkdir)) return err(*e);
    return real_.mkdir(path, mode);
  }
  [[nodiscard]] platform::SysResult<std::vector<std::string>> list_dir(
      const std::filesystem::path& path) override {
    if (auto e = enter(FsOp::ListDir)) return err(*e);
    return real_.list_dir(path);
  }
  [[nodiscard]] platform::SysResult<std::filesystem::path> realpath(
      const std::filesystem::path& path) override {
    if (auto e = enter(FsOp::Realpath)) return err(*e);
    return real_.realpath(path);
  }
  [[nodiscard]] platform::SysResult<void> copy_file(int from, int to) override {
    if (auto e = enter(FsOp::CopyFile)) return err(*e);
    if (auto cut = std::exchange(copy_cut_, std::nullopt))
      return copy_part(from, to, cut->first, cut->second);
    return real_.copy_file(from, to);
  }
  [[nodiscard]] platform::SysResult<void> try_lock_exclusive(int fd) override {
    if (auto e = enter(FsOp::TryLockExclusive)) return err(*e);
    return real_.try_lock_exclusive(fd);
  }
  [[nodiscard]] platform::SysResult<void> unlock(int fd) override {
    if (auto e = enter(FsOp::Unlock)) return err(*e);
    return real_.unlock(fd);
  }

 private:
  struct Rule {
    std::optional<FsOp> op;  // nullopt: any operation
    unsigned n;
    int error;
    bool always;
  };
  struct Action {
    FsOp op;
    unsigned n;
    std::function<void()> run;
  };

  platform::SysResult<void> copy_part(int from, int to, std::size_t n, int error) {
    std::vector<std::uint8_t> buffer(n);
    std::size_t got = 0;
    while (got < n) {
      auto r = real_.read(from, std::span(buffer).subspan(got));
      if (!r.ok() || *r == 0) break;
      got += *r;
    }
    std::size_t put = 0;
    while (put < got) {
      auto w = real_.write(to, std::span<const std::uint8_t>(buffer).subspan(put, got - put));
      if (!w.ok() || *w == 0) break;
      put += *w;
    }
    return err(error);
  }

  // Counts the call, runs its actions and answers the error it must fail with.
  std::optional<int> enter(FsOp op) {
    if (watch_) watch_(op);
    std::vector<std::function<void()>> due;
    unsigned n = 0;
    unsigned total = 0;
    {
      std::lock_guard lock(mutex_);
      n = ++counts_[static_cast<std::size_t>(op)];
      total = ++total_;
      log_.push_back(op);
      for (auto& a : actions_) {
        if (a.op == op && a.n == n && a.run) due.push_back(std::exchange(a.run, nullptr));
      }
    }
    for (auto& run : due) run();
    std::lock_guard lock(mutex_);
    for (const Rule& r : rules_) {
      if (r.op && *r.op != op) continue;
      if (r.always || r.n == (r.op ? n : total)) return r.error;
    }
    return std::nullopt;
  }

  platform::FileSys& real_;
  mutable std::mutex mutex_;
  std::array<unsigned, kFsOpCount> counts_{};
  unsigned total_ = 0;
  std::vector<FsOp> log_;
  std::vector<Rule> rules_;
  std::vector<Action> actions_;
  std::optional<std::size_t> write_limit_;
  std::function<void(FsOp)> watch_;
  std::optional<std::pair<std::size_t, int>> copy_cut_;
};

}  // namespace quillory::fakes
