// How the page's messages were read while the shell parsed them into
// nlohmann::json trees: the message, the arguments of every command that
// takes some, and the `event` of the built-in event commands. The program
// reads a JsonDocument now (read_page_call, ArgumentReader, command_args.h);
// this is the reference that the tests and the fuzz target hold it to, never
// part of the program. Its texts and rules are the program's as they were.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "platform/shell.h"

namespace quillory::reference {

struct TreeCall {
  std::string name;
  nlohmann::json args;  // always an object
};

// The call, or the shell's plain-text refusal.
[[nodiscard]] std::variant<TreeCall, std::string> read_tree_call(std::string_view message,
                                                                 std::string_view call_key);

// The argument reader over a tree (see commands/arguments.h for its rules).
class TreeArgumentReader {
 public:
  TreeArgumentReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  [[nodiscard]] std::optional<SecureText> secret_string(std::string_view key);
  [[nodiscard]] std::optional<bool> boolean(std::string_view key);
  template <std::unsigned_integral T>
  [[nodiscard]] std::optional<T> unsigned_integer(std::string_view key) {
    auto v = integer(key, std::numeric_limits<T>::max(), false);
    if (!v || !*v) return std::nullopt;
    return static_cast<T>(**v);
  }
  template <std::unsigned_integral T>
  [[nodiscard]] bool optional_unsigned_integer(std::string_view key, std::optional<T>& out) {
    out.reset();
    auto v = integer(key, std::numeric_limits<T>::max(), true);
    if (!v) return false;
    if (*v) out = static_cast<T>(**v);
    return true;
  }
  [[nodiscard]] const nlohmann::json* value(std::string_view key);
  void refuse(std::string_view key, std::string_view reason);
  [[nodiscard]] bool refused() const noexcept { return refusal_.has_value(); }
  [[nodiscard]] const std::string& refusal() const { return *refusal_; }

 private:
  const nlohmann::json* find(std::string_view key, bool optional);
  std::optional<std::optional<std::uint64_t>> integer(std::string_view key, std::uint64_t max, bool optional);

  std::string_view command_;
  const nlohmann::json& args_;
  std::optional<std::string> refusal_;
};

using commands::Refusal;

[[nodiscard]] Result<commands::MasterPasswordArgs, Refusal> tree_master_password_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] Result<commands::SaveVaultArgs, Refusal> tree_save_vault_args(std::string_view command,
                                                                            const nlohmann::json& args);
[[nodiscard]] Result<commands::ChangeMasterPasswordArgs, Refusal> tree_change_master_password_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] Result<generator::GeneratorRequest, Refusal> tree_generate_password_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] Result<commands::CopyToClipboardArgs, Refusal> tree_copy_to_clipboard_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] Result<commands::EnableBiometricsArgs, Refusal> tree_enable_biometrics_args(
    std::string_view command, const nlohmann::json& args);
[[nodiscard]] std::optional<std::string> tree_builtin_args_refusal(std::string_view name,
                                                                   platform::ShellCommand command,
                                                                   const nlohmann::json& args);

}  // namespace quillory::reference
