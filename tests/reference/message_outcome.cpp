/*
 * Reads one bridge message with two readers: the tree call reader with the tree_ argument
 * functions, and read_page_call with the command argument readers. Each result becomes a
 * MessageOutcome so tests can compare the two field by field. read_every_command runs every
 * command's reader on the same arguments, whatever command the message names, and records one line
 * per reading in a fixed order. The two reader structs give both sets of functions the same names
 * for that template. A refused message records only the refusal.
 */
#include "reference/message_outcome.h"

#include <variant>

#include "commands/arguments.h"
#include "commands/command_args.h"
#include "platform/linux/page_call.h"
#include "reference/tree_call_reader.h"

namespace quillory::reference {
namespace {

using commands::Refusal;

// The text is wrapped in quotes without escaping, so a password holding a quote shows it as is.
std::string show(const SecureText& text) {
  return "\"" + std::string(text.view()) + "\"";
}

// An absent optional shows as "absent" and a present one as its number.
template <class T>
std::string show(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "absent";
}

std::string show(const commands::MasterPasswordArgs& args) {
  return "masterPassword=" + show(args.masterPassword);
}
std::string show(const commands::ChangeMasterPasswordArgs& args) {
  return "oldPassword=" + show(args.oldPassword) + " newPassword=" + show(args.newPassword);
}
std::string show(const generator::GeneratorRequest& request) {
  // The five flags become one digit each, in the order lower, upper, digits, symbols,
  // excludeAmbiguous: true, false, true, false, true gives "10101".
  return "length=" + show(request.length) + " flags=" + std::to_string(request.lower) +
         std::to_string(request.upper) + std::to_string(request.digits) + std::to_string(request.symbols) +
         std::to_string(request.excludeAmbiguous);
}
std::string show(const commands::CopyToClipboardArgs& args) {
  return "text=" + show(args.text) + " clearAfterSeconds=" + std::to_string(args.clearAfterSeconds);
}
std::string show(const commands::EnableBiometricsArgs& args) {
  return "reauthDays=" + show(args.reauthDays);
}

template <class T>
void add(MessageOutcome& out, std::string_view what, const Result<T, Refusal>& read) {
  // A refusal appears as "refused " plus the reader's text, so both readers must agree on that
  // text word for word.
  out.readings.push_back(std::string(what) + ": " +
                         (read.ok() ? show(read.value()) : "refused " + read.error()));
}

void add_vault(MessageOutcome& out, Result<commands::SaveVaultArgs, Refusal> read) {
  out.readings.push_back(read.ok() ? "save_vault: read" : "save_vault: refused " + read.error());
  // Only the word "read" goes in the line; the vault itself is moved into the outcome so the
  // equality check compares its whole content.
  if (read.ok()) out.vault = std::move(read).value().vault;
}

void add_builtin(MessageOutcome& out, std::string_view what, const std::optional<std::string>& refusal) {
  // A built-in reader that returns no refusal shows as "read".
  out.readings.push_back(std::string(what) + ": " + refusal.value_or("read"));
}

// The program's commands that take arguments, and the built-in ones, each
// reading the same arguments under its own name.
template <class Readers, class Args>
void read_every_command(MessageOutcome& out, const Args& args) {
  // unlock and create_vault run the same reader under different names, so each reports its own
  // command name in its refusals.
  add(out, "unlock", Readers::master_password("unlock", args));
  add(out, "create_vault", Readers::master_password("create_vault", args));
  add(out, "change_master_password", Readers::change_master_password("change_master_password", args));
  add(out, "generate_password", Readers::generate_password("generate_password", args));
  add(out, "copy_to_clipboard", Readers::copy_to_clipboard("copy_to_clipboard", args));
  add(out, "enable_biometrics", Readers::enable_biometrics("enable_biometrics", args));
  add_vault(out, Readers::save_vault("save_vault", args));
  for (auto [name, command] :
       {std::pair{"shell:event.listen", platform::ShellCommand::ListenToEvent},
        std::pair{"shell:event.unlisten", platform::ShellCommand::UnlistenToEvent},
        std::pair{"shell:window.is_focused", platform::ShellCommand::IsWindowFocused}}) {
    add_builtin(out, name, Readers::builtin(name, command, args));
  }
}

struct TreeReaders {
  static constexpr auto master_password = tree_master_password_args;
  static constexpr auto change_master_password = tree_change_master_password_args;
  static constexpr auto generate_password = tree_generate_password_args;
  static constexpr auto copy_to_clipboard = tree_copy_to_clipboard_args;
  static constexpr auto enable_biometrics = tree_enable_biometrics_args;
  static constexpr auto save_vault = tree_save_vault_args;
  static constexpr auto builtin = tree_builtin_args_refusal;
};

struct DocumentReaders {
  static constexpr auto master_password = commands::read_master_password_args;
  static constexpr auto change_master_password = commands::read_change_master_password_args;
  static constexpr auto generate_password = commands::read_generate_password_args;
  static constexpr auto copy_to_clipboard = commands::read_copy_to_clipboard_args;
  static constexpr auto enable_biometrics = commands::read_enable_biometrics_args;
  static constexpr auto save_vault = commands::read_save_vault_args;
  static constexpr auto builtin = platform::linux_backend::builtin_args_refusal;
};

}  // namespace

MessageOutcome read_with_tree(std::string_view message) {
  MessageOutcome out;
  auto read = read_tree_call(message, kMessageKey);
  // On a refusal, name and readings stay empty.
  if (auto* refusal = std::get_if<std::string>(&read)) {
    out.refusal = *refusal;
    return out;
  }
  const TreeCall& call = std::get<TreeCall>(read);
  out.name = call.name;
  read_every_command<TreeReaders>(out, call.args);
  return out;
}

MessageOutcome read_with_document(std::string_view message) {
  MessageOutcome out;
  auto read = platform::linux_backend::read_page_call(message, kMessageKey);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    out.refusal = *refusal;
    return out;
  }
  const platform::linux_backend::PageCall& call = std::get<platform::linux_backend::PageCall>(read);
  out.name = call.name;
  read_every_command<DocumentReaders>(out, call.args);
  return out;
}

std::string describe(const MessageOutcome& outcome) {
  // A refused outcome is shown by its refusal alone. Otherwise the name comes first, then each
  // reading on an indented line, then the vault's entry count.
  if (!outcome.refusal.empty()) return "refused: " + outcome.refusal;
  std::string text = "call " + outcome.name;
  for (const std::string& reading : outcome.readings) text += "\n  " + reading;
  if (outcome.vault) text += "\n  (a vault of " + std::to_string(outcome.vault->entries.size()) + " entries)";
  return text;
}

std::string message_with_args(std::string_view name, std::string_view args_text) {
  // The arguments' text goes in as is, unquoted and unchecked, so a test can pass any value or
  // malformed JSON; the name is not escaped either.
  return R"({"key":")" + std::string(kMessageKey) + R"(","cmd":")" + std::string(name) + R"(","args":)" +
         std::string(args_text) + "}";
}

}  // namespace quillory::reference
