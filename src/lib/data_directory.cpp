/*
 * Finds the home directory from HOME or the user database, and appends the fixed application path
 * to it.
 */
#include "lib/data_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quillory::lib {

std::optional<std::string> find_home_directory(const HomeSources& sources) {
  // An empty HOME is treated as unset and falls through to the user database.
  if (sources.home_variable && !sources.home_variable->empty()) return sources.home_variable;
  if (!sources.user_database_home) return std::nullopt;
  std::optional<std::string> recorded = sources.user_database_home();
  if (recorded && !recorded->empty()) return recorded;
  return std::nullopt;
}

std::string data_directory_for(std::string_view home) {
  std::string path(home);
  // A separator is added only when one is missing. An empty home gives the relative path
  // "Library/Application Support/Quillory".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append("Library/Application Support/Quillory");
  return path;
}

namespace {

std::optional<std::string> user_database_home_of_real_user() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion, so the buffer then starts at 4096 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // On ERANGE the buffer doubles until it reaches 1 MiB; an ERANGE at that size ends in nullopt.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

}  // namespace

HomeSources process_home_sources() {
  HomeSources sources;
  if (const char* home = std::getenv("HOME")) sources.home_variable = std::string(home);
  sources.user_database_home = user_database_home_of_real_user;
  return sources;
}

}  // namespace quillory::lib
