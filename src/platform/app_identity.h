// The application's identity, fixed when the program is built.
#pragma once

#include <string_view>

namespace quillory::platform {

inline constexpr std::string_view kProductName = "Quillory";
inline constexpr std::string_view kVersion = "1.2.0";
inline constexpr std::string_view kDescription = "Local password manager for macOS";
// Reverse-domain application identifier; also names the keyring service.
inline constexpr std::string_view kApplicationId = "app.quillory.desktop";
// The installed program's name: its executable, its Debian package and the
// program name the desktop sees (the window's class is this name with a
// capital first letter).
inline constexpr std::string_view kPackageName = "quillory";
// Developer team identifier: with the application identifier it forms the
// access group of the protected key item.
inline constexpr std::string_view kTeamId = "QUILLORY01";

}  // namespace quillory::platform
