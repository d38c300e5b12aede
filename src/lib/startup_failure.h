// How a start-up failure ends the process: its message on the standard error
// stream, then an abort, at once, without unwinding or clean-up.
#pragma once

#include <string_view>

namespace quillory::lib {

[[noreturn]] void fail_startup(std::string_view message);

}  // namespace quillory::lib
