/**
 * `VaultProvider` owns the decrypted vault from an unlock to the next lock
 * and offers it, the current notice, the lock and one mutator per kind of
 * change through `useVault`. Every change goes through the save queue
 * (saveQueue.ts). While mounted it also runs the idle auto-lock, the
 * text-size shortcuts, the theme and text scale of the page, lends
 * `copyToClipboard` its notice target, and purges entries that have been in
 * Recently deleted for more than 30 days (once per delivered vault).
 *
 * Unmounting (a lock) closes the queue: changes not yet started are dropped
 * and no save is sent after the lock.
 */
import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { saveVault } from "../commands";
import { setVisibleTimeout } from "../pageVisibility";
import type { Entry, SaveResult, Settings, Vault } from "../types";
import * as changes from "./changes";
import { lendClipboardTarget } from "./clipboard";
import { useIdleAutoLock } from "./idleAutoLock";
import {
  createSaveQueue,
  lockedError,
  type NoticeRole,
  type SaveQueue,
  type VaultChange,
} from "./saveQueue";
import { settingsEqual } from "./settings";
import { removeTagFromEntries, renameTagInEntries } from "./tags";
import { useRootAppearance, useTextSizeShortcuts } from "./textSize";
import { purgeExpiredEntries } from "./trash";

/** How long a notice shows; time while the page is hidden does not count. */
export const noticeMs = 3000;

export interface Notice {
  message: string;
  role: NoticeRole;
}

export interface VaultContextValue {
  vault: Vault;
  notice: Notice | null;
  lock: () => void;
  showNotice: (message: string, role?: NoticeRole) => void;
  importEntries: (entries: Entry[]) => Promise<SaveResult>;
  addCategory: (name: string) => void;
  renameCategory: (id: string, name: string) => void;
  deleteCategory: (id: string) => void;
  addProject: (name: string) => void;
  renameProject: (id: string, name: string) => void;
  updateProjectDetails: (id: string, client: string, notes: string) => void;
  deleteProject: (id: string) => void;
  /** Resolves once this entry's save has succeeded; rejects with the AppError when it failed. */
  saveEntry: (entry: Entry) => Promise<void>;
  deleteEntry: (id: string) => void;
  restoreEntry: (id: string) => void;
  deleteEntryPermanently: (id: string) => void;
  emptyRecentlyDeleted: () => void;
  renameTag: (from: string, to: string) => string | null;
  deleteTag: (tag: string) => void;
  /**
   * Saves quietly (a failure is shown and rolled back by the queue). The
   * promise resolves once this change's save has settled, either way, or at
   * once when nothing changed; it never rejects. Callers that must read
   * something the save mirrors natively (the Touch ID period) wait for it.
   */
  updateSettings: (settings: Settings) => Promise<void>;
}

const VaultContext = createContext<VaultContextValue | null>(null);

export function useVault(): VaultContextValue {
  const value = useContext(VaultContext);
  if (!value) throw new Error("useVault requires an unlocked vault");
  return value;
}

function nowText(): string {
  return new Date().toISOString();
}

function newId(): string {
  return crypto.randomUUID();
}

export interface VaultProviderProps {
  initialVault: Vault;
  lock: () => void;
  children?: ReactNode;
}

export function VaultProvider({ initialVault, lock, children }: VaultProviderProps) {
  const [vault, setVault] = useState(initialVault);
  const [notice, setNotice] = useState<Notice | null>(null);
  // The shown vault as of the last show, for checks made when a mutator is called.
  const shown = useRef(initialVault);
  const queue = useRef<SaveQueue | null>(null);
  const cancelNoticeTimer = useRef<(() => void) | undefined>(undefined);
  const purgedVault = useRef<Vault | null>(null);

  const showNotice = useCallback((message: string, role: NoticeRole = "status") => {
    setNotice({ message, role });
    cancelNoticeTimer.current?.();
    cancelNoticeTimer.current = setVisibleTimeout(() => setNotice(null), noticeMs);
  }, []);

  const queueSave = useCallback(
    (change: VaultChange): Promise<SaveResult> =>
      queue.current ? queue.current.queueSave(change) : Promise.reject({ ...lockedError }),
    [],
  );
  const queueSaveQuietly = useCallback(
    (change: VaultChange) => {
      queueSave(change).catch(() => undefined);
    },
    [queueSave],
  );

  // A layout effect: the view is clickable as soon as it is committed, before
  // passive effects run, and a change made then must find the queue.
  useLayoutEffect(() => {
    const saveQueue = createSaveQueue({
      initialVault: shown.current,
      save: saveVault,
      show: (next) => {
        shown.current = next;
        setVault(next);
      },
      notify: showNotice,
    });
    queue.current = saveQueue;
    const takeBack = lendClipboardTarget({
      showNotice,
      clearSeconds: () => saveQueue.current().settings.clipboardClearSeconds,
    });
    if (purgedVault.current !== initialVault) {
      const now = Date.now();
      if (purgeExpiredEntries(initialVault.entries, now).length < initialVault.entries.length) {
        saveQueue
          .queueSave((current) => {
            // Marked at its turn: a queue closed before this ran (a remount
            // in development) leaves the purge to the next queue.
            purgedVault.current = initialVault;
            return { ...current, entries: purgeExpiredEntries(current.entries, now) };
          })
          .catch(() => undefined);
      } else {
        purgedVault.current = initialVault;
      }
    }
    return () => {
      saveQueue.close();
      queue.current = null;
      takeBack();
      cancelNoticeTimer.current?.();
    };
    // One queue per mount; initialVault only changes with a new mount.
  }, []);

  useIdleAutoLock(lock, () => shown.current.settings.autoLockMinutes);
  useRootAppearance(vault.settings.theme, vault.settings.fontSize);

  const updateSettings = useCallback(
    (settings: Settings): Promise<void> => {
      if (settingsEqual(shown.current.settings, settings)) return Promise.resolve();
      return queueSave((current) => changes.updateSettings(current, settings)).then(
        () => undefined,
        () => undefined,
      );
    },
    [queueSave],
  );

  useTextSizeShortcuts((resize) =>
    queueSaveQuietly((current) => {
      const fontSize = resize(current.settings.fontSize);
      if (fontSize === current.settings.fontSize) return current;
      return changes.updateSettings(current, { ...current.settings, fontSize });
    }),
  );

  const mutators = useMemo(() => {
    /** Answers a refusal at once; otherwise queues the change, which checks again at its turn. */
    const guarded = (refusal: string | null, change: VaultChange) => {
      if (refusal) showNotice(refusal);
      else queueSaveQuietly(change);
    };
    return {
      importEntries: (entries: Entry[]) =>
        queueSave((current) => changes.importEntries(current, entries)),
      addCategory: (name: string) => {
        const id = newId();
        guarded(changes.nameRefusal(name), (current) => changes.addCategory(current, id, name));
      },
      renameCategory: (id: string, name: string) =>
        guarded(changes.nameRefusal(name), (current) => changes.renameCategory(current, id, name)),
      deleteCategory: (id: string) =>
        guarded(changes.deleteCategoryRefusal(shown.current, id), (current) =>
          changes.deleteCategory(current, id),
        ),
      addProject: (name: string) => {
        const id = newId();
        guarded(changes.nameRefusal(name), (current) =>
          changes.addProject(current, id, name, nowText()),
        );
      },
      renameProject: (id: string, name: string) =>
        guarded(changes.nameRefusal(name), (current) =>
          changes.renameProject(current, id, name, nowText()),
        ),
      updateProjectDetails: (id: string, client: string, notes: string) =>
        queueSaveQuietly((current) =>
          changes.updateProjectDetails(current, id, client, notes, nowText()),
        ),
      deleteProject: (id: string) =>
        queueSaveQuietly((current) => changes.deleteProject(current, id, nowText())),
      saveEntry: async (entry: Entry) => {
        await queueSave((current) => changes.saveEntry(current, entry, nowText()));
      },
      deleteEntry: (id: string) =>
        queueSaveQuietly((current) => changes.deleteEntry(current, id, nowText())),
      restoreEntry: (id: string) =>
        queueSaveQuietly((current) => changes.restoreEntry(current, id, nowText())),
      deleteEntryPermanently: (id: string) =>
        queueSaveQuietly((current) => changes.deleteEntryPermanently(current, id)),
      emptyRecentlyDeleted: () =>
        queueSaveQuietly((current) => changes.emptyRecentlyDeleted(current)),
      renameTag: (from: string, to: string): string | null => {
        const target = to.trim();
        if (target === "") {
          showNotice(changes.enterNameNotice);
          return null;
        }
        const preview = renameTagInEntries(shown.current.entries, from, target, nowText());
        if (preview.changed) {
          queueSaveQuietly((current) => {
            const renamed = renameTagInEntries(current.entries, from, target, nowText());
            return renamed.changed ? { ...current, entries: renamed.entries } : current;
          });
        }
        return preview.final;
      },
      deleteTag: (tag: string) => {
        if (!removeTagFromEntries(shown.current.entries, tag, nowText()).changed) return;
        queueSaveQuietly((current) => ({
          ...current,
          entries: removeTagFromEntries(current.entries, tag, nowText()).entries,
        }));
      },
    };
  }, [queueSave, queueSaveQuietly, showNotice]);

  const value = useMemo<VaultContextValue>(
    () => ({ vault, notice, lock, showNotice, ...mutators, updateSettings }),
    [vault, notice, lock, showNotice, mutators, updateSettings],
  );

  return <VaultContext.Provider value={value}>{children}</VaultContext.Provider>;
}
