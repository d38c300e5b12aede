/**
 * What a locked page hands to the fresh copy that replaces it (see
 * `renewPage` in ../shell.ts), so that the copy opens on the same lock
 * screen the user saw: its notice, whether the lock was just made by the
 * page (the logo closes and Touch ID waits for the window to gain focus
 * again) and whether the logo is still open.
 *
 * It crosses the native side and lands in the next page's script, so it
 * must hold no secret. The notice is therefore one of the fixed lock-screen
 * notices, never a free text: `readLockHandover` drops anything else.
 */
import { restoreBusyText, restoreFailedText } from "../restore/RestoreBackup";
import { settingsRestoredMessage } from "../vault/VaultView";
import { restoredNotice } from "./UnlockScreen";

/** Every notice the lock screen can show after a lock. */
export const lockNotices: readonly string[] = Object.freeze([
  restoredNotice,
  settingsRestoredMessage,
  restoreFailedText,
  restoreBusyText,
]);

export interface LockHandover {
  /** The lock screen's notice, one of `lockNotices`, or null. */
  notice: string | null;
  /** As App's `animateLock`: a lock made by the page; Touch ID waits for focus. */
  animateLock: boolean;
  /** The logo is open and closing (the lock screen has just appeared). */
  logoOpen: boolean;
}

/** The handover found in `value`, or null when it is not a valid one. */
export function readLockHandover(value: unknown): LockHandover | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { notice, animateLock, logoOpen } = value as Record<string, unknown>;
  const knownNotice =
    notice === null || (typeof notice === "string" && lockNotices.includes(notice));
  if (!knownNotice || typeof animateLock !== "boolean" || typeof logoOpen !== "boolean")
    return null;
  return { notice: notice as string | null, animateLock, logoOpen };
}
