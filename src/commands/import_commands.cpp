#include "commands/import_commands.h"

#include <utility>
#include <vector>

#include "commands/app_error.h"
#include "commands/panel_file_work.h"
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

void reject(platform::Reply& reply, ImportErrorKind kind) {
  reply.reject(app_error(csv_import::ImportError(kind)));
}

}  // namespace

void import_csv_pick(CommandCall& call) {
  // The lock count of the call's arrival comes before this look at the
  // session, so a lock just after the look is seen too.
  if (!session_unlocked(call.state)) return reject(call.reply, ImportErrorKind::Locked);
  static const std::vector<platform::FileFilter> kCsvFilter{{"CSV", {"csv"}}};
  // The panel runs a nested main loop, in which a lock may come: after one,
  // the chosen file is neither read nor kept.
  auto chosen = call.context.services.file_chooser.choose_file_to_open("Import CSV", kCsvFilter);
  if (answered_locked(call.when_locked, call.arrival, call.reply)) return;
  if (!chosen) return reject(call.reply, ImportErrorKind::Cancelled);
  run_panel_file_work(call, [path = std::filesystem::path(*chosen)](PanelFileWork& work) {
    auto bytes = csv_import::read_import_file(work.context.services.files, path);
    if (!bytes.ok()) return work.reply.reject(app_error(bytes.error()));
    // Decoding, the byte-order mark and the parse; the bytes are wiped inside.
    auto preview = csv_import::parse_import_bytes(std::move(bytes).value());
    if (!preview.ok()) return work.reply.reject(app_error(preview.error()));
    // The commit step: after a lock the preview is dropped, wiped, and the
    // path is not kept.
    if (!set_pending_import_unless_locked(work.state, path, work.arrival)) return work.reject_locked();
    SecureText text = csv_import::write_import_preview_json(*preview);
    work.reply.resolve_json_text(text.view());
  });
}

void import_csv_delete(CommandCall& call) {
  if (!session_unlocked(call.state)) return reject(call.reply, ImportErrorKind::Locked);
  std::optional<std::filesystem::path> path = take_pending_import(call.state);
  if (!path) return reject(call.reply, ImportErrorKind::NotPicked);
  run_panel_file_work(call, [path = std::move(*path)](PanelFileWork& work) {
    // Asked for while unlocked, the removal goes ahead even after a lock
    // (the command table's column): it takes passwords in clear text off
    // the disk and keeps nothing.
    if (auto removed = csv_import::remove_import_file(work.context.services.files, path); !removed.ok()) {
      // Kept for another try, unless a newer pick has filled the slot or a
      // lock has emptied it since the call.
      (void)return_pending_import_unless_locked(work.state, path, work.arrival);
      return work.reply.reject(app_error(removed.error()));
    }
    work.reply.resolve(nullptr);
  });
}

}  // namespace quillory::commands
