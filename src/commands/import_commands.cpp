#include "commands/import_commands.h"

#include <utility>
#include <vector>

#include "commands/app_error.h"
#include "csv_import/import_file.h"
#include "csv_import/import_preview.h"
#include "csv_import/parse_import.h"

namespace quillory::commands {

using csv_import::ImportErrorKind;

namespace {

// Takes the session mutex only to look.
bool session_unlocked(AppState& state) {
  return acquire_session(state).unlocked();
}

void reject(CommandCall& call, ImportErrorKind kind) {
  call.reply.reject(app_error(csv_import::ImportError(kind)));
}

}  // namespace

void import_csv_pick(CommandCall& call) {
  if (!session_unlocked(call.state)) return reject(call, ImportErrorKind::Locked);
  static const std::vector<platform::FileFilter> kCsvFilter{{"CSV", {"csv"}}};
  // The panel runs a nested main loop, in which a lock may come: after one,
  // the chosen file is neither read nor kept.
  const std::uint64_t locks_before = call.state.lock_count();
  auto chosen = call.context.services.file_chooser.choose_file_to_open("Import CSV", kCsvFilter);
  if (call.state.lock_count() != locks_before) return reject(call, ImportErrorKind::Locked);
  if (!chosen) return reject(call, ImportErrorKind::Cancelled);
  std::filesystem::path path(*chosen);

  auto bytes = csv_import::read_import_file(call.context.services.files, path);
  if (!bytes.ok()) return call.reply.reject(app_error(bytes.error()));
  // Decoding, the byte-order mark and the parse; the bytes are wiped inside.
  auto preview = csv_import::parse_import_bytes(std::move(bytes).value());
  if (!preview.ok()) return call.reply.reject(app_error(preview.error()));

  set_pending_import(call.state, std::move(path));
  SecureText text = csv_import::write_import_preview_json(*preview);
  call.reply.resolve_json_text(text.view());
}

void import_csv_delete(CommandCall& call) {
  if (!session_unlocked(call.state)) return reject(call, ImportErrorKind::Locked);
  std::optional<std::filesystem::path> path = take_pending_import(call.state);
  if (!path) return reject(call, ImportErrorKind::NotPicked);
  if (auto removed = csv_import::remove_import_file(call.context.services.files, *path); !removed.ok()) {
    // Kept for another try, unless a newer pick has filled the slot.
    return_pending_import(call.state, std::move(*path));
    return call.reply.reject(app_error(removed.error()));
  }
  call.reply.resolve(nullptr);
}

}  // namespace quillory::commands
