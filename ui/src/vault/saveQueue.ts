/**
 * The save queue: every change of the unlocked vault goes through it.
 *
 * Promises:
 * - steps run one after another, in the order queued; at most one save is
 *   outstanding, and a step starts when the one before it has settled,
 *   whether that succeeded or failed;
 * - a change is worked out when its turn comes, from the vault current at
 *   that moment, so it builds on every change queued before it; a change may
 *   refuse at its turn (its check no longer holds), which shows the refusal
 *   and saves nothing; a change that gives back the very vault it was given
 *   has nothing to do at its turn (a text size already at its end): nothing
 *   is shown or saved, and its promise resolves as a save without warning;
 * - the next vault is shown at once, before its save answers; a failed save
 *   shows the previous vault again and the error's message as a notice;
 * - after `close` (the vault was locked) no step starts and no save is sent:
 *   steps not yet started reject with the "locked" error, and the answer of a
 *   save already running changes nothing that is shown.
 *
 * `queueSave` returns a promise of the change's own save: it resolves with
 * the native `SaveResult` and rejects with the `AppError`, so a caller (an
 * entry form, an import) can wait for the outcome of exactly its change.
 */
import { toAppError } from "../errors";
import type { AppError, SaveResult, Vault } from "../types";

export const backupWarningNotice =
  "Saved, but the backup could not be written. It will be tried again on the next save.";

/** What a save answers after a lock; also the rejection of steps dropped by a lock. */
export const lockedError: AppError = Object.freeze({ code: "locked", message: "vault is locked" });

/** The answer of a change that had nothing to save at its turn. */
const nothingSaved: SaveResult = Object.freeze({ backupWarning: false });

/** Marks a change that refuses at its turn; the message is shown as a notice. */
export interface ChangeRefusal {
  readonly refused: string;
}

export function refuse(message: string): ChangeRefusal {
  return { refused: message };
}

/** The rejection of a change refused at its turn (a page-only code; never shown as such). */
export const refusedCode = "refused";

export type VaultChange = (vault: Vault) => Vault | ChangeRefusal;

export type NoticeRole = "status" | "alert";

export interface SaveQueueOptions {
  initialVault: Vault;
  /** Sends the whole vault to the native side (`save_vault`). */
  save: (vault: Vault) => Promise<SaveResult>;
  /** Shows a vault on screen. */
  show: (vault: Vault) => void;
  notify: (message: string, role: NoticeRole) => void;
}

export interface SaveQueue {
  queueSave(change: VaultChange): Promise<SaveResult>;
  /** The same, for callers that need no outcome: a failure was already shown. */
  queueSaveQuietly(change: VaultChange): void;
  /** The vault the queue works on (the shown one once no step is running). */
  current(): Vault;
  /** Ends the queue: called when the vault locks. */
  close(): void;
}

function isRefusal(value: Vault | ChangeRefusal): value is ChangeRefusal {
  return typeof (value as ChangeRefusal).refused === "string";
}

export function createSaveQueue(options: SaveQueueOptions): SaveQueue {
  let current = options.initialVault;
  let open = true;
  let tail: Promise<unknown> = Promise.resolve();

  async function runStep(change: VaultChange): Promise<SaveResult> {
    if (!open) throw { ...lockedError };
    const previous = current;
    let next: Vault | ChangeRefusal;
    try {
      next = change(previous);
    } catch (error) {
      const appError = toAppError(error);
      options.notify(appError.message, "status");
      throw appError;
    }
    if (isRefusal(next)) {
      options.notify(next.refused, "status");
      throw { code: refusedCode, message: next.refused } satisfies AppError;
    }
    if (next === previous) return { ...nothingSaved };
    current = next;
    options.show(next);
    let result: SaveResult;
    try {
      result = await options.save(next);
    } catch (reason) {
      const error = toAppError(reason);
      if (open) {
        // Later steps have not started yet, so `current` is still `next`.
        current = previous;
        options.show(previous);
        options.notify(error.message, "status");
      }
      throw error;
    }
    if (open && result?.backupWarning === true) options.notify(backupWarningNotice, "status");
    return result;
  }

  function queueSave(change: VaultChange): Promise<SaveResult> {
    const step = tail.then(() => runStep(change));
    tail = step.catch(() => undefined);
    return step;
  }

  return {
    queueSave,
    queueSaveQuietly(change) {
      queueSave(change).catch(() => undefined);
    },
    current: () => current,
    close() {
      open = false;
    },
  };
}
