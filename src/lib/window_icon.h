// The window's icon: the 32 x 32 image of the application icons as raw RGBA
// pixels (4,096 bytes), generated when the program is built. Empty while the
// icon files are not there yet.
#pragma once

#include "platform/shell.h"

namespace quillory::lib {

inline constexpr int kWindowIconSize = 32;

[[nodiscard]] platform::IconPixels window_icon();

}  // namespace quillory::lib
