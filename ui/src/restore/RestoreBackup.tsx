/**
 * The restore control, on the lock screen (as a link) and in Settings (as a
 * button). It picks a backup file (the native side checks it and keeps it
 * as the pending restore), asks for confirmation, and applies it: the
 * native side saves a safety copy, replaces the vault file and clears the
 * session. Cancel tells the native side to forget the pending file.
 *
 * After an apply the host is told: `onRestored` on success,
 * `onSessionCleared` with the sentence after restoreFailed or vaultBusy
 * (another program kept the vault file for the native side's whole wait),
 * and with none after locked (another lock gave the restore up before the
 * vault file changed), which all mean the session is gone. Every other failure comes before the
 * native side clears anything, so the confirmation stays with the error. A control that goes
 * away while confirming dismisses nothing: the native side drops the
 * pending file on its next lock or on a later pick.
 */
import { useRef, useState } from "react";
import { restoreVaultApply, restoreVaultDismiss, restoreVaultPick } from "../commands";
import { backupErrorText, endedByLock, hasCode, toAppError } from "../errors";

// The lock screen's notices after a restore that cleared the session: the
// sentences of the backup table, written once there.
export const restoreFailedText = backupErrorText({ code: "restoreFailed", message: "" });
export const restoreBusyText = backupErrorText({ code: "vaultBusy", message: "" });

export interface RestoreBackupProps {
  onRestored: () => void;
  onSessionCleared: (message: string) => void;
  link?: boolean;
}

export function RestoreBackup({ onRestored, onSessionCleared, link = false }: RestoreBackupProps) {
  const [confirming, setConfirming] = useState(false);
  const [applying, setApplyingState] = useState(false);
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState("");
  const applyingNow = useRef(false);
  const setApplying = (value: boolean) => {
    applyingNow.current = value;
    setApplyingState(value);
  };

  async function pick() {
    if (applyingNow.current || picking) return;
    setError("");
    setPicking(true);
    try {
      await restoreVaultPick();
    } catch (reason) {
      const failure = toAppError(reason);
      // A lock while the panel was open: the choice was not kept.
      if (!hasCode(failure, "restoreCancelled") && !endedByLock(failure.code)) {
        setError(backupErrorText(failure));
      }
      return;
    } finally {
      setPicking(false);
    }
    setConfirming(true);
  }

  function cancel() {
    setConfirming(false);
    setError("");
    restoreVaultDismiss().catch(() => undefined);
  }

  async function apply() {
    if (applyingNow.current) return;
    setApplying(true);
    setError("");
    try {
      await restoreVaultApply();
    } catch (reason) {
      const failure = toAppError(reason);
      if (endedByLock(failure.code)) {
        // Another lock gave the restore up before the disk changed: the
        // session is gone, and the lock screen says nothing of it.
        setConfirming(false);
        setApplying(false);
        onSessionCleared("");
      } else if (hasCode(failure, "restoreFailed") || hasCode(failure, "vaultBusy")) {
        setConfirming(false);
        setApplying(false);
        onSessionCleared(backupErrorText(failure));
      } else {
        setError(backupErrorText(failure));
        setApplying(false);
      }
      return;
    }
    setConfirming(false);
    setApplying(false);
    onRestored();
  }

  return (
    <div className="restore-backup">
      {confirming ? (
        <section className="restore-confirm" aria-label="Confirm restore">
          <p>
            Replace your current vault with this backup? A safety copy of your current vault is
            saved next to it first (files named vault.before-restore-…; the newest three are kept).
            You will unlock the restored vault with the master password it had when the backup was
            made. Backups from before a master password change use the old password. After
            restoring, unlock with the master password this backup was made with.
          </p>
          <div className="form-actions">
            <button type="button" className="danger" disabled={applying} onClick={apply}>
              {applying ? "Restoring…" : "Replace vault"}
            </button>
            <button type="button" className="ghost" disabled={applying} onClick={cancel}>
              Cancel
            </button>
          </div>
        </section>
      ) : (
        <button
          type="button"
          className={link ? "text-action" : "secondary"}
          disabled={applying || picking}
          onClick={pick}
        >
          Restore from backup…
        </button>
      )}
      {error !== "" && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
