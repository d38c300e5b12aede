// The page's messages read by the program's reader and by the nlohmann::json
// tree readers it replaced (tests/reference): both must give the same
// outcome, the same refusal of the message or the same call with the same
// reading of every command's arguments (each the same refusal text, or the
// same passwords, numbers, flags and vault). Each input is tried three ways:
// as a whole message, as the arguments of a message, and as the `vault`
// argument of one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reference/message_outcome.h"

using namespace quillory;

namespace {

void read_both(const std::string& message) {
  if (reference::read_with_document(message) != reference::read_with_tree(message)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  read_both(text);
  read_both(reference::message_with_args("x", text));
  read_both(reference::message_with_args("x", R"({"vault":)" + text + "}"));
  return 0;
}
