// The data directory: the home directory joined with "Library",
// "Application Support" and "Quillory". Computed once at start-up; nothing
// is created on disk here.
//
// The home directory is HOME when it is set and not empty, otherwise the home
// directory that the user database records for the process's real user id
// when that is not empty; otherwise there is none. The home path is used as
// it stands: relative stays relative, nothing is normalised.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::lib {

struct HomeSources {
  std::optional<std::string> home_variable;  // HOME; nullopt when unset
  // Asked only when HOME gives nothing; nullopt when there is no entry.
  std::function<std::optional<std::string>()> user_database_home;
};

[[nodiscard]] std::optional<std::string> find_home_directory(const HomeSources& sources);

// `home` joined with the three components, with exactly one separator
// between each (a home that ends in "/" gets no second one).
[[nodiscard]] std::string data_directory_for(std::string_view home);

// The process's own sources: the environment and getpwuid_r(getuid()).
[[nodiscard]] HomeSources process_home_sources();

}  // namespace quillory::lib
