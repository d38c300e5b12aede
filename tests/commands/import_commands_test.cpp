// import_csv_pick and import_csv_delete through the dispatcher.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "commands/command_world.h"

namespace quillory::commands {
namespace {

using namespace testing;

// The default content of every export file: a header of name, url, username, password and note,
// which the pick in the preview test below reports as format "chrome". Its second row comes back
// with title, username, password, url and notes. The two lines are 32 and 58 bytes, 90 in all.
constexpr std::string_view kChromeExport =
    "name,url,username,password,note\n"
    "Example,https://example.com/login,ada,hunter22,first note\n";

// Failures are compared as whole envelopes, so a test breaks if either the code or the message
// text changes.
json import_error(std::string_view code, std::string_view message) {
  return error_envelope(code, message);
}

class ImportCommands : public ::testing::Test {
 protected:
  // Every test starts with the sample vault unlocked, so both import commands get past their lock
  // check unless a test locks on purpose.
  void SetUp() override {
    world.write_sample_vault();
    ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  }
  // Writes the file under the world's root and answers its path. With the default content, a pick
  // of it succeeds.
  fs::path export_file(const std::string& name, std::string_view content = kChromeExport) {
    const fs::path path = world.root / name;
    write_file(path, content);
    return path;
  }
  // The chooser is given its answer before the command runs, so the panel that import_csv_pick
  // opens comes back with this path.
  json pick(const fs::path& path) {
    world.chooser.answer(path.string());
    return world.call("import_csv_pick");
  }

  CommandWorld world;
};

// An answer is queued for the chooser, yet its request list stays empty. This shows that the
// locked check comes before any panel is opened, for the pick as well as for the delete.
TEST_F(ImportCommands, WhileLockedBothAnswerLockedWithoutAPanel) {
  ASSERT_EQ(world.call("lock")["ok"], true);
  world.chooser.answer(export_file("export.csv").string());
  const json locked = import_error("locked", "vault is locked");
  EXPECT_EQ(world.call("import_csv_pick"), locked);
  EXPECT_EQ(world.call("import_csv_delete"), locked);
  EXPECT_TRUE(world.chooser.requests().empty());
}

TEST_F(ImportCommands, PickAnswersThePreviewAndRemembersTheFile) {
  const fs::path path = export_file("export.csv");
  EXPECT_EQ(pick(path), value_envelope({{"format", "chrome"},
                                        {"rows",
                                         {{{"title", "Example"},
                                           {"username", "ada"},
                                           {"password", "hunter22"},
                                           {"url", "https://example.com/login"},
                                           {"notes", "first note"}}}},
                                        {"skipped", 0},
                                        {"truncated", false}}));
  // Exactly one panel was asked for: an open panel, not a save panel, titled "Import CSV", with
  // one filter that admits the csv extension only.
  const auto requests = world.chooser.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].save);
  EXPECT_EQ(requests[0].title, "Import CSV");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "CSV");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"csv"});

  // A delete removes the picked file and forgets it, so a second delete finds nothing pending.
  EXPECT_EQ(world.call("import_csv_delete"), value_envelope(nullptr));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(world.call("import_csv_delete"),
            import_error("importNotPicked", "no CSV file is waiting to be deleted"));
}

// None of the failed picks below replaces the pending file, so the final delete still removes
// first.csv.
TEST_F(ImportCommands, PickFailuresKeepTheEarlierPendingFile) {
  const fs::path first = export_file("first.csv");
  ASSERT_EQ(pick(first)["ok"], true);

  // 5242881 is one byte over 5 MiB (5 × 1024 × 1024 = 5242880), the smallest size that must answer
  // importTooLarge.
  const std::string too_large(5242881, 'a');
  fs::create_symlink(export_file("real.csv"), world.root / "link.csv");
  // A named pipe under a .csv name must be refused rather than read, since a read from it could
  // block.
  ASSERT_EQ(::mkfifo((world.root / "fifo.csv").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    json reply;
  };
  // In order: a byte that is not valid UTF-8, an oversized file, a symlink, a fifo, a path that
  // does not exist, a header of three columns that matches no known format, and a quote that is
  // never closed.
  const Case cases[] = {
      {export_file("latin1.csv", "name,url,username,password,note\nCaf\xe9,,,pw,\n"),
       import_error("importNotUtf8", "the file is not UTF-8")},
      {export_file("big.csv", too_large), import_error("importTooLarge", "the file is larger than 5 MiB")},
      {world.root / "link.csv", import_error("importIo", "the file could not be read")},
      {world.root / "fifo.csv", import_error("importIo", "the file could not be read")},
      {world.root / "missing.csv", import_error("importIo", "the file could not be read")},
      {export_file("odd.csv", "a,b,c\n1,2,3\n"),
       import_error("importUnknownFormat",
                    "unrecognized CSV with 3 columns. Supported formats: Apple Passwords, Chrome/Edge/Brave, "
                    "Firefox, Bitwarden, 1Password")},
      {export_file("open.csv", "name,url,username,password,note\n\"unterminated\n"),
       import_error("importParse", "the CSV could not be parsed")},
  };
  for (const Case& c : cases) EXPECT_EQ(pick(c.path), c.reply) << c.path;
  // After a cancel the chooser answers no path, and importCancelled also leaves the pending file
  // in place.
  world.chooser.cancel();
  EXPECT_EQ(world.call("import_csv_pick"), import_error("importCancelled", "no file was chosen"));

  EXPECT_EQ(world.call("import_csv_delete"), value_envelope(nullptr));
  EXPECT_FALSE(fs::exists(first));
  // Had the pick of link.csv been followed, real.csv could have become the pending file and been
  // deleted here.
  EXPECT_TRUE(fs::exists(world.root / "real.csv"));  // a link is never followed
}

TEST_F(ImportCommands, AFileOfExactlyFiveMebibytesIsRead) {
  std::string content(kChromeExport);
  // The 90 bytes of the export, padded with 5242790 newlines to exactly 5242880 bytes, which shows
  // that the size limit includes its bound.
  content.append(5242880 - content.size(), '\n');
  EXPECT_EQ(pick(export_file("exact.csv", content))["ok"], true);
}

TEST_F(ImportCommands, AFileSwappedAfterItsCheckIsRefusedNotFollowed) {
  const fs::path real = export_file("real.csv");
  const fs::path chosen = world.root / "chosen.csv";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    write_file(chosen, kChromeExport);
    fakes::FailingFileSys& files = world.files;
    // The hook runs just before the next Open on the fake file system, the one the pick makes
    // after checking the chosen path. The regular file it checked is then swapped for a link or a
    // fifo.
    files.before_call(fakes::FsOp::Open, files.calls(fakes::FsOp::Open) + 1, [&] {
      fs::remove(chosen);
      if (fifo) {
        ASSERT_EQ(::mkfifo(chosen.c_str(), 0600), 0);
      } else {
        fs::create_symlink(real, chosen);
      }
    });
    // The swapped path is refused with importIo in both rounds, and it is removed so that the next
    // round can write it afresh.
    EXPECT_EQ(pick(chosen), import_error("importIo", "the file could not be read"));
    fs::remove(chosen);
  }
  // Neither refused pick left anything pending.
  EXPECT_EQ(world.call("import_csv_delete"),
            import_error("importNotPicked", "no CSV file is waiting to be deleted"));
}

// Each successful pick replaces the pending path, so only the last file picked is deleted.
TEST_F(ImportCommands, OfTwoPicksTheSecondIsDeleted) {
  const fs::path first = export_file("first.csv");
  const fs::path second = export_file("second.csv");
  ASSERT_EQ(pick(first)["ok"], true);
  ASSERT_EQ(pick(second)["ok"], true);
  EXPECT_EQ(world.call("import_csv_delete"), value_envelope(nullptr));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(ImportCommands, AFailedDeleteKeepsThePathForTheNextTry) {
  const fs::path path = export_file("export.csv");
  ASSERT_EQ(pick(path)["ok"], true);
  fs::remove(path);  // someone else removed it
  const json failed = import_error("importDeleteFailed", "the CSV file could not be deleted");
  // The pending path is not dropped when deletion fails, so the same failure repeats until the
  // file is back, and then the delete succeeds.
  EXPECT_EQ(world.call("import_csv_delete"), failed);
  EXPECT_EQ(world.call("import_csv_delete"), failed);
  write_file(path, "back again");
  EXPECT_EQ(world.call("import_csv_delete"), value_envelope(nullptr));
  EXPECT_FALSE(fs::exists(path));
}

// No application-state mutex is held while the panel is open: a lock that
// arrives meanwhile goes ahead, and the pick still answers and remembers
// its file.
TEST_F(ImportCommands, ALockWhileThePanelIsOpenGoesAheadAndThePickReadsNothing) {
  // The panel hook locks the app state while the chooser is open, so the lock lands between the
  // pick's lock check and its read.
  world.panels.while_open = [this] { lock_app_state(world.state); };
  const fs::path path = export_file("export.csv");
  // Open calls are counted before the pick, so the same count afterwards proves that the chosen
  // file was never opened.
  const unsigned reads = world.files.calls(fakes::FsOp::Open);
  EXPECT_EQ(pick(path), error_envelope("locked", "vault is locked"));
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(world.files.calls(fakes::FsOp::Open), reads) << "the chosen file was opened";
  // Nothing is left pending after a pick that the lock overtook.
  EXPECT_EQ(take_pending_import(world.state), std::nullopt);
}

}  // namespace
}  // namespace quillory::commands
