// Arbitrary JSON text as the arguments of save_vault (or, when it is not an
// object with a `vault` member, as the `vault` argument itself), read as
// the shell and the command read them.
// - A refusal is plain text naming the command and the key, never an error
//   object, and it never quotes the input's strings.
// - Whatever the reading accepts, the vault writer writes and the file
//   reader reads back as the same records (legacy members aside: they are
//   read, never written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "platform/call.h"
#include "platform/json_document.h"
#include "vault/vault_json.h"

using namespace quillory;

namespace {

constexpr std::string_view kRefusalStart = "invalid args `vault` for command `save_vault`: ";

void check_refusal(const std::string& text) {
  if (text.substr(0, kRefusalStart.size()) != kRefusalStart) std::abort();
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object() && parsed.contains("code") && parsed.contains("message")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::JsonDocument> parsed = platform::JsonDocument::read(text);
  if (!parsed) return 0;
  const bool holds_vault =
      parsed->root().kind() == platform::JsonKind::Object && parsed->root().find("vault");
  // The value alone: a readable text ends at its first NUL byte, if it has
  // one (none can stand inside a value), and may start with a byte order mark.
  std::string value(text.substr(0, text.find('\0')));
  if (value.starts_with("\xEF\xBB\xBF")) value.erase(0, 3);
  std::optional<platform::CallArgs> args =
      platform::CallArgs::read(holds_vault ? value : R"({"vault":)" + value + "}");
  if (!args) std::abort();  // a readable value is a readable argument

  auto read = commands::read_save_vault_args("save_vault", *args);
  if (!read.ok()) {
    check_refusal(read.error());
    return 0;
  }
  vault::Vault vault = std::move(read).value().vault;
  for (vault::Entry& entry : vault.entries) {
    entry.url.reset();
    entry.projectId.reset();
  }
  const SecureBytes written = vault::serialize_vault(vault);
  auto again = vault::read_vault_text(as_text(written));
  if (!again.ok() || !(*again == vault)) std::abort();
  return 0;
}
