/**
 * `copyToClipboard`: every copy button of the page. It needs no context: the
 * mounted `VaultProvider` lends it a notice target and the vault's clear
 * delay, and takes them back when it unmounts. Without a provider a copy
 * uses 30 seconds and reports nothing.
 */
import { commandArgs } from "../commands";
import { endedByLock, toAppError } from "../errors";
import { invoke } from "../shell";
import type { NoticeRole } from "./saveQueue";

export const defaultClipboardClearSeconds = 30;

export interface ClipboardTarget {
  showNotice: (message: string, role?: NoticeRole) => void;
  clearSeconds: () => number | undefined;
}

// The one provider that is mounted, if any (the page mounts at most one).
const lent: { target: ClipboardTarget | null } = { target: null };

/** Lends the provider's notice target and delay; returns the function that takes them back. */
export function lendClipboardTarget(target: ClipboardTarget): () => void {
  lent.target = target;
  return () => {
    if (lent.target === target) lent.target = null;
  };
}

export async function copyToClipboard(text: string): Promise<void> {
  const target = lent.target;
  const seconds = target?.clearSeconds() ?? defaultClipboardClearSeconds;
  try {
    await invoke(
      "copy_to_clipboard",
      commandArgs("copy_to_clipboard", { text, clearAfterSeconds: seconds }),
    );
    lent.target?.showNotice(`Copied. Clears in ${seconds}s.`);
  } catch (reason) {
    const failure = toAppError(reason);
    // A lock overtook the copy: nothing was copied, and the lock screen
    // that follows says nothing of it.
    if (endedByLock(failure.code)) return;
    lent.target?.showNotice(failure.message);
  }
}
