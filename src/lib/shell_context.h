// The application configuration: the one window, the page's security
// settings, the shell commands the page may call, the application's identity
// and icon, and the embedded page. All of it is fixed when the program is
// built; nothing is read at run time.
#pragma once

#include <string_view>

#include "platform/shell.h"

namespace quillory::lib {

inline constexpr std::string_view kMainWindowLabel = "main";

// Directives in their fixed order, separated by "; ". Commands reach the
// native side through a script message handler, not a network origin, so
// connect-src needs nothing beyond 'self'.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

// Pure: the same configuration every time, built from constants.
[[nodiscard]] platform::ShellConfig build_shell_context();

}  // namespace quillory::lib
