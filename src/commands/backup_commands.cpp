#include "commands/backup_commands.h"

#include <string>
#include <vector>

#include "commands/app_error.h"
#include "commands/backup_copy.h"
#include "commands/panel_file_work.h"
#include "vault/durable_write.h"
#include "vault/header.h"
#include "vault/restore.h"

namespace quillory::commands {

using vault::BackupError;

namespace {

const std::vector<platform::FileFilter>& json_filter() {
  static const std::vector<platform::FileFilter> kFilter{{"JSON", {"json"}}};
  return kFilter;
}

// The checks and the replacement of an apply, after its lock: every failure
// is RestoreFailed, but for another process's hold of the data directory
// (VaultBusy) and a later change of the session (Locked), either of which
// leaves the files as they were. The restore answers to the lock that it
// made itself (`restore`, its call's guard past that lock): any other lock,
// or an unlock whose session would then write over the restored file under
// the old key, gives it up until the disk changes.
Result<void, BackupError> replace_live_vault(CommandCall& call, const std::filesystem::path& candidate,
                                             const ArrivalGuard& restore) {
  platform::FileSys& files = call.context.services.files;
  const std::filesystem::path& data_dir = call.state.data_dir();
  if (vault::is_live_vault_path(files, candidate, call.state.vault_file())) {
    return err(BackupError::RestoreFailed);
  }
  auto bytes = vault::read_restore_candidate(files, candidate);
  if (!bytes.ok()) return err(BackupError::RestoreFailed);
  {
    auto header = vault::parse_vault_header(*bytes);
    if (!header.ok()) return err(BackupError::RestoreFailed);
    vault::drop_decoded_header(*header);
  }
  // The safety copy, the replacement and the pruning, as one write.
  vault::StorageEnv env = call.context.storage();
  restore.give_up_in(env);
  return vault::put_restored_vault(env, data_dir, *bytes);
}

}  // namespace

void backup_vault_now(CommandCall& call) {
  auto chosen =
      call.context.services.file_chooser.choose_file_to_save("Back up vault", "vault.json", json_filter());
  // The panel runs a nested main loop, in which a lock may come: its answer
  // comes before the panel's.
  if (answered_locked(call.when_locked, call.arrival, call.reply)) return;
  if (!chosen) return call.reply.reject(app_error(BackupError::BackupCancelled));
  run_panel_file_work(call, [destination = std::filesystem::path(*chosen)](PanelFileWork& work) {
    platform::FileSys& files = work.context.services.files;
    // A destination that does not exist yet is never the live vault.
    if (vault::is_live_vault_path(files, destination, work.state.vault_file())) {
      return work.reply.reject(app_error(BackupError::LiveVault));
    }
    auto bytes = vault::read_vault_bytes(files, work.state.vault_file());
    if (!bytes.ok()) return work.reply.reject(app_error(BackupError::BackupFailed));
    // The commit step: a copy whose write has begun finishes (it holds only
    // the encrypted file), and no lock waits for it.
    auto copied = work.arrival.unless_locked(
        [&] { return write_backup_copy(files, work.context.services.random, destination, *bytes); });
    if (!copied) return work.reject_locked();
    if (!copied->ok()) return work.reply.reject(app_error(copied->error()));
    work.reply.resolve(nullptr);
  });
}

void restore_vault_pick(CommandCall& call) {
  // The panel runs a nested main loop, in which a lock may come: what was
  // chosen for a page that a lock has since replaced is not kept.
  auto chosen = call.context.services.file_chooser.choose_file_to_open("Restore vault", json_filter());
  if (answered_locked(call.when_locked, call.arrival, call.reply)) return;
  if (!chosen) return call.reply.reject(app_error(BackupError::RestoreCancelled));
  run_panel_file_work(call, [candidate = std::filesystem::path(*chosen)](PanelFileWork& work) {
    auto checked =
        vault::check_restore_candidate(work.context.services.files, work.state.data_dir(), candidate);
    if (!checked.ok()) return work.reply.reject(app_error(checked.error()));
    if (!set_pending_restore_unless_locked(work.state, candidate, work.arrival)) return work.reject_locked();
    work.reply.resolve(nullptr);
  });
}

void restore_vault_apply(CommandCall& call) {
  std::optional<std::filesystem::path> candidate = pending_restore(call.state);
  if (!candidate) return call.reply.reject(app_error(BackupError::RestoreNotPicked));
  // A candidate that fails its check changes nothing: the session, the
  // pending path and the files stay as they were.
  auto checked =
      vault::check_restore_candidate(call.context.services.files, call.state.data_dir(), *candidate);
  if (!checked.ok()) return call.reply.reject(app_error(checked.error()));

  // The commit step, looked at once more after the check (which may wait for
  // a slow disk): from here on the program is locked, whatever follows. A
  // save waiting for the data directory, and every save after this, answers
  // "locked"; one whose disk work has begun finishes first. The replacement
  // then waits for the data directory itself, which is why this runs on the
  // worker pool.
  const std::optional<std::uint64_t> locked_at =
      call.arrival.unless_locked([&call] { return lock_app_state(call.state); });
  if (!locked_at) return call.reject_locked();
  call.context.clipboard.clear_clipboard_now();
  if (auto replaced = replace_live_vault(call, *candidate, call.arrival.past_own_lock(*locked_at));
      !replaced.ok()) {
    return call.reply.reject(app_error(replaced.error()));
  }
  call.reply.resolve(nullptr);
}

void restore_vault_dismiss(CommandCall& call) {
  clear_pending_restore(call.state);
  call.reply.resolve(nullptr);
}

}  // namespace quillory::commands
