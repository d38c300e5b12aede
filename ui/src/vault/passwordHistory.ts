/**
 * Password history on save: a changed password pushes the stored one to the
 * front of the history (unless it is already there), keeping the newest 10.
 */
import type { Entry, PasswordHistoryItem } from "../types";

export const passwordHistoryLimit = 10;

export function applyPasswordHistory(stored: Entry | undefined, entry: Entry, now: string): Entry {
  if (!stored || stored.password === entry.password) return entry;
  const history: PasswordHistoryItem[] =
    entry.passwordHistory[0]?.password === stored.password
      ? entry.passwordHistory
      : [
          { password: stored.password, changedAt: stored.passwordChangedAt ?? stored.createdAt },
          ...entry.passwordHistory,
        ];
  return {
    ...entry,
    passwordHistory: history.slice(0, passwordHistoryLimit),
    passwordChangedAt: now,
  };
}
