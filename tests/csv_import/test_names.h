// A gtest parameter name from a case's description: letters and digits kept,
// every other run of characters turned into one underscore.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quillory::csv_import::testing_support {

inline std::string case_name(std::string_view what) {
  std::string name;
  for (const char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace quillory::csv_import::testing_support
