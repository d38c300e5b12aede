/*
 * Checks ProcBootTime, which reads a stat-format file and answers the seconds on its btime line. A
 * parameterised suite feeds it fixture files from QUILLORY_PROC_STAT_FIXTURES and compares
 * boot_seconds() with the expected value or nullopt. Two plain tests cover paths that cannot be
 * read and the default-constructed reader.
 */
#include "platform/linux/proc_boot_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>

namespace quillory::platform::linux_backend {
namespace {

// One fixture file, named relative to the fixture directory, with the seconds expected from it, or
// nullopt where the reader must refuse.
struct StatCase {
  const char* file;
  std::optional<std::int64_t> expected;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const StatCase& c, std::ostream* os) {
  *os << c.file;
}

class ProcBootTimeFixture : public ::testing::TestWithParam<StatCase> {};

TEST_P(ProcBootTimeFixture, ReadsTheFirstBtimeLineOrNothing) {
  const StatCase& c = GetParam();
  ProcBootTime boot_time(std::string(QUILLORY_PROC_STAT_FIXTURES) + "/" + c.file);
  EXPECT_EQ(boot_time.boot_seconds(), c.expected) << c.file;
}

// The cases cover the reader's edges: the first btime line wins, a missing final newline still
// parses, and INT64_MAX is accepted while a value beyond it is not. A sign, non-digits, an empty
// value or a misspelled key each give nothing.
INSTANTIATE_TEST_SUITE_P(
    StatFiles, ProcBootTimeFixture,
    ::testing::Values(
        StatCase{"good_btime_1700000000.txt", 1'700'000'000},
        StatCase{"good_btime_last_line_without_newline.txt", 1'234'567'890},
        StatCase{"good_btime_first_of_two_with_trailing_blanks.txt", 1'111'111'111},
        StatCase{"good_btime_largest_int64.txt", INT64_MAX}, StatCase{"fail_no_btime_line.txt", std::nullopt},
        StatCase{"fail_btime_negative.txt", std::nullopt},
        StatCase{"fail_btime_with_plus_sign.txt", std::nullopt},
        StatCase{"fail_btime_not_a_number.txt", std::nullopt}, StatCase{"fail_btime_empty.txt", std::nullopt},
        StatCase{"fail_btime_beyond_int64.txt", std::nullopt},
        StatCase{"fail_btime_misspelled.txt", std::nullopt}, StatCase{"fail_empty_file.txt", std::nullopt}),
    [](const ::testing::TestParamInfo<StatCase>& param) {
      // Keeps the file name up to its first dot, so good_btime_1700000000.txt becomes
      // good_btime_1700000000; any other non-alphanumeric byte becomes an underscore, since gtest
      // parameter names allow only those.
      std::string name = param.param.file;
      name = name.substr(0, name.find('.'));
      for (char& ch : name) {
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
      }
      return name;
    });

TEST(ProcBootTime, AFileThatCannotBeReadIsUnknown) {
  EXPECT_EQ(ProcBootTime(std::string(QUILLORY_PROC_STAT_FIXTURES) + "/no_such_file").boot_seconds(),
            std::nullopt);
  // A directory cannot be read as a stat file, so it too must give nullopt.
  EXPECT_EQ(ProcBootTime(QUILLORY_PROC_STAT_FIXTURES).boot_seconds(), std::nullopt);  // a directory
}

// Uses the default constructor; the value differs per machine, so only its bounds are checked.
TEST(ProcBootTime, TheKernelsBootTimeLiesBeforeNow) {
  const auto seconds = ProcBootTime().boot_seconds();
  ASSERT_TRUE(seconds.has_value());
  EXPECT_GT(*seconds, 946'684'800);  // 2000-01-01
  EXPECT_LE(*seconds, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace
}  // namespace quillory::platform::linux_backend
