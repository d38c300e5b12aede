// What reading one page message gives, in a form that two readers can be
// compared by: the shell's refusal of the message, or the command name with
// every command's reading of the arguments (each a refusal text, or what it
// read). read_with_tree gives it by the tree readers the program used to
// have (tree_call_reader.h), read_with_document by the program's own
// (read_page_call and command_args.h). They must always be equal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/records.h"

namespace quillory::reference {

// The bridge key the messages of the tests carry.
inline constexpr std::string_view kMessageKey = "00112233445566778899aabbccddeeff";

struct MessageOutcome {
  std::string refusal;  // the shell's refusal of the whole message, or empty
  std::string name;
  // One line per reading, in a fixed order: "<what>: <refusal or values>".
  std::vector<std::string> readings;
  std::optional<vault::Vault> vault;  // what save_vault's reading accepted

  bool operator==(const MessageOutcome&) const = default;
};

[[nodiscard]] MessageOutcome read_with_tree(std::string_view message);
[[nodiscard]] MessageOutcome read_with_document(std::string_view message);

// For a test's failure message: the outcome as lines of text.
[[nodiscard]] std::string describe(const MessageOutcome& outcome);

// A message of the bridge, with `args_text` as its arguments' JSON text.
[[nodiscard]] std::string message_with_args(std::string_view name, std::string_view args_text);

}  // namespace quillory::reference
