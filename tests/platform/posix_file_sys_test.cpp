/*
 * Tests the POSIX file-system wrapper against a real temporary directory. Each test makes files,
 * links, FIFOs or directories with the standard library or raw calls, then checks the wrapper's
 * results against what the kernel does. Failures come back as Result errors holding the errno, so
 * tests compare error() with constants such as ENOENT.
 */
#include "platform/linux/posix_file_sys.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fakes/temp_dir.h"
#include "fakes/test_files.h"

namespace quillory::platform::linux_backend {
namespace {

using fakes::TempDir;
namespace fs = std::filesystem;

using fakes::read_file;
using fakes::write_file;

// Each case must fail with one errno. Exclusive creation refuses an existing name even when it is
// a symlink, NoFollow refuses a final symlink, and Directory refuses a regular file.
TEST(PosixFileSys, OpenFlagsRefuseWhatTheyPromiseToRefuse) {
  TempDir dir;
  PosixFileSys sys;
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link");
  ::mkfifo((dir / "fifo").c_str(), 0600);

  struct Case {
    const char* name;
    OpenFlags flags;
    int expected_errno;
  } cases[] = {
      {"file", OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive, EEXIST},
      {"link", OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive, EEXIST},
      {"link", OpenFlag::NoFollow, ELOOP},
      {"file", OpenFlag::Directory, ENOTDIR},
      {"missing", OpenFlag::CloseOnExec, ENOENT},
  };
  for (const Case& c : cases) {
    auto r = sys.open(dir / c.name, c.flags, 0600);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected_errno) << c.name;
  }

  // A FIFO opened for reading without a writer would block; NonBlock returns at once.
  auto fifo = sys.open(dir / "fifo", OpenFlag::NonBlock | OpenFlag::NoFollow);
  ASSERT_TRUE(fifo.ok());
  auto st = sys.fstat(*fifo);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->kind, FileKind::Other);
  EXPECT_TRUE(sys.close(*fifo).ok());
}

// lstat describes the link itself, so both a link to a directory and a dangling link report
// Symlink.
TEST(PosixFileSys, LstatReportsKindSizeAndModeWithoutFollowingLinks) {
  TempDir dir;
  PosixFileSys sys;
  write_file(dir / "file", "hello");
  ::chmod((dir / "file").c_str(), 0640);
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  auto file = sys.lstat(dir / "file");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->kind, FileKind::Regular);
  EXPECT_EQ(file->size, 5u);
  // The explicit chmod is not affected by the umask, and mode holds only the permission bits, with
  // no file-type bits mixed in.
  EXPECT_EQ(file->mode, 0640u);
  EXPECT_EQ(sys.lstat(dir / "sub")->kind, FileKind::Directory);
  EXPECT_EQ(sys.lstat(dir / "link")->kind, FileKind::Symlink);
  EXPECT_EQ(sys.lstat(dir / "dangling")->kind, FileKind::Symlink);
  EXPECT_EQ(sys.lstat(dir / "missing").error(), ENOENT);
}

TEST(PosixFileSys, ListsNamesWithoutDotEntriesAndResolvesRealPaths) {
  TempDir dir;
  PosixFileSys sys;
  write_file(dir / "a", "");
  ASSERT_TRUE(sys.mkdir(dir / "b", 0700).ok());
  fs::create_symlink(dir / "a", dir / "c");

  auto names = sys.list_dir(dir.path());
  ASSERT_TRUE(names.ok());
  // Directory order is unspecified, hence the sort; no "." or ".." may appear, and the link c is
  // listed under its own name.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sys.list_dir(dir / "a").error(), ENOTDIR);

  // The path goes into b, back out by "..", then through the link c, so it resolves to a;
  // canonical is the reference because the temporary directory's own path may contain links.
  auto real = sys.realpath(dir / "b" / ".." / "c");
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(*real, fs::canonical(dir / "a"));
  EXPECT_EQ(sys.realpath(dir / "missing").error(), ENOENT);
}

TEST(PosixFileSys, CopyFileCopiesEveryByteOfALargeFile) {
  TempDir dir;
  PosixFileSys sys;
  // 3 MiB plus 17 is 3,145,745 bytes, an odd size, so a copy that drops a partial last chunk comes
  // up short.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // Because 131 is odd, every 256 consecutive bytes hold all 256 values, zero included: i = 0
  // gives 7 and i = 1 gives 138.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
  write_file(dir / "source", content);

  auto from = sys.open(dir / "source", OpenFlag::CloseOnExec);
  auto to = sys.open(dir / "target", OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive, 0600);
  ASSERT_TRUE(from.ok());
  ASSERT_TRUE(to.ok());
  EXPECT_TRUE(sys.copy_file(*from, *to).ok());
  EXPECT_TRUE(sys.full_fsync(*to).ok());
  EXPECT_TRUE(sys.close(*from).ok());
  EXPECT_TRUE(sys.close(*to).ok());
  EXPECT_EQ(read_file(dir / "target"), content);
}

TEST(PosixFileSys, WriteRenameChmodUnlinkRoundTrip) {
  TempDir dir;
  PosixFileSys sys;
  // A zero umask lets the requested 0644 reach the file unchanged; the old mask is restored right
  // after the open.
  const ::mode_t old_mask = ::umask(0);
  auto fd = sys.open(dir / "a", OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive, 0644);
  ::umask(old_mask);
  ASSERT_TRUE(fd.ok());
  const std::string text = "vault bytes";
  auto n = sys.write(*fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, text.size());
  EXPECT_TRUE(sys.close(*fd).ok());
  EXPECT_EQ(sys.lstat(dir / "a")->mode, 0644u);

  EXPECT_TRUE(sys.chmod(dir / "a", 0600).ok());
  EXPECT_TRUE(sys.rename(dir / "a", dir / "b").ok());
  EXPECT_EQ(sys.lstat(dir / "b")->mode, 0600u);
  EXPECT_EQ(read_file(dir / "b"), text);

  auto rd = sys.open(dir / "b", OpenFlag::NoFollow);
  ASSERT_TRUE(rd.ok());
  // 64 bytes exceed the 11 of "vault bytes", so one read returns them all and the next, at end of
  // file, returns 0.
  std::vector<std::uint8_t> buf(64);
  auto got = sys.read(*rd, buf);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, text.size());
  EXPECT_EQ(sys.read(*rd, buf).value(), 0u);
  EXPECT_TRUE(sys.close(*rd).ok());

  EXPECT_TRUE(sys.unlink(dir / "b").ok());
  EXPECT_EQ(sys.unlink(dir / "b").error(), ENOENT);
}

TEST(PosixFileSys, RenameNoReplaceNeverTakesANameThatIsThere) {
  TempDir dir;
  PosixFileSys files;
  const fs::path from = dir.path() / "new";
  write_file(from, "new bytes");
  write_file(dir.path() / "taken", "old bytes");
  // A dangling link points at nothing, yet its name is taken, so it must be refused just like a
  // real file.
  fs::create_symlink("/nonexistent", dir.path() / "dangling");
  for (const char* name : {"taken", "dangling"}) {
    auto refused = files.rename_no_replace(from, dir.path() / name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error(), EEXIST) << name;
  }
  EXPECT_EQ(read_file(dir.path() / "taken"), "old bytes");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  ASSERT_TRUE(files.rename_no_replace(from, dir.path() / "free").ok());
  EXPECT_EQ(read_file(dir.path() / "free"), "new bytes");
  EXPECT_FALSE(fs::exists(from));
}

TEST(PosixFileSys, AnExclusiveLockRefusesEveryOtherOpenFileAtOnceUntilUnlocked) {
  TempDir dir;
  PosixFileSys files;
  const fs::path lock_file = dir.path() / "lock";
  write_file(lock_file, "");
  // Two opens make two open file descriptions, and a flock lock belongs to one of them, so the
  // second conflicts with the first within one process.
  auto first = files.open(lock_file, kReadOnly);
  auto second = files.open(lock_file, kReadOnly);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(files.try_lock_exclusive(*first).ok());
  // The same process, another open file: refused at once while the first
  // holds it, never waited for.
  EXPECT_EQ(files.try_lock_exclusive(*second).error(), EWOULDBLOCK);
  // The raw flock call on the second descriptor fails the same way, so what the wrapper holds is a
  // flock lock.
  EXPECT_NE(::flock(*second, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ASSERT_TRUE(files.unlock(*first).ok());
  EXPECT_TRUE(files.try_lock_exclusive(*second).ok());
  EXPECT_TRUE(files.close(*first).ok());
  EXPECT_TRUE(files.close(*second).ok());
}

}  // namespace
}  // namespace quillory::platform::linux_backend
