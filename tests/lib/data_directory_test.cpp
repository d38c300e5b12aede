/*
 * Tests how the home directory is found and turned into the data directory. A non-empty HOME is
 * used as it stands; otherwise the user-database callback is asked once, and an empty or missing
 * recorded home gives no directory. data_directory_for appends "Library/Application
 * Support/Quillory", adding a separator only when the home lacks a trailing one.
 */
#include "lib/data_directory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillory::lib {
namespace {

struct HomeCase {
  const char* name;
  std::optional<std::string> home_variable;
  std::optional<std::string> user_database;   // nullopt: no entry
  std::optional<std::string> data_directory;  // nullopt: no home directory
};

TEST(DataDirectory, FollowsHomeThenTheUserDatabase) {
  const HomeCase cases[] = {
      {"HOME wins", "/home/ada", "/home/other", "/home/ada/Library/Application Support/Quillory"},
      {"trailing separator gets no second one", "/home/ada/", std::nullopt,
       "/home/ada/Library/Application Support/Quillory"},
      {"root home", "/", std::nullopt, "/Library/Application Support/Quillory"},
      {"relative HOME stays relative", "work/home", std::nullopt,
       "work/home/Library/Application Support/Quillory"},
      {"unnormalised HOME is used as it stands", "/home//ada/./x", std::nullopt,
       "/home//ada/./x/Library/Application Support/Quillory"},
      {"empty HOME falls back to the user database", "", "/var/lib/ada",
       "/var/lib/ada/Library/Application Support/Quillory"},
      {"unset HOME falls back to the user database", std::nullopt, "/var/lib/ada",
       "/var/lib/ada/Library/Application Support/Quillory"},
      {"no HOME and no user entry", std::nullopt, std::nullopt, std::nullopt},
      {"empty HOME and an empty recorded home", "", "", std::nullopt},
      {"unset HOME and an empty recorded home", std::nullopt, "", std::nullopt},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int database_asked = 0;
    // Captures by reference, so database_asked records every call made inside find_home_directory.
    HomeSources sources{c.home_variable, [&] {
                          ++database_asked;
                          return c.user_database;
                        }};
    std::optional<std::string> home = find_home_directory(sources);
    // Presence must match first, since the expected directory is read only when a home was found.
    ASSERT_EQ(home.has_value(), c.data_directory.has_value());
    if (home) {
      EXPECT_EQ(data_directory_for(*home), *c.data_directory);
    }
    // The user database is asked only when HOME gives nothing.
    bool home_usable = c.home_variable && !c.home_variable->empty();
    EXPECT_EQ(database_asked, home_usable ? 0 : 1);
  }
}

// Runs against the real process: an empty HOME still counts as set, because only a null getenv
// result means unset.
TEST(DataDirectory, TheProcessSourcesReadHomeAndTheRealUsersEntry) {
  HomeSources sources = process_home_sources();
  const char* home = std::getenv("HOME");
  EXPECT_EQ(sources.home_variable.has_value(), home != nullptr);
  // The callback must be set before it is called below.
  ASSERT_TRUE(sources.user_database_home);
  // Every account that runs the tests has an entry with a home directory.
  std::optional<std::string> recorded = sources.user_database_home();
  ASSERT_TRUE(recorded.has_value());
  EXPECT_FALSE(recorded->empty());
}

}  // namespace
}  // namespace quillory::lib
