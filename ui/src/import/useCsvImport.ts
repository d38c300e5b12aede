/**
 * The CSV import's state, kept by the vault view: the preview of the last
 * pick, whether a pick is running, and whether the prompt to delete the CSV
 * file is pending (from a finished import until the prompt is dealt with).
 * All of it goes with the vault view, so every lock drops it; the native
 * side forgets its pending file on the same lock.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { importCsvPick } from "../commands";
import { hasCode, importErrorText, toAppError } from "../errors";
import type { ImportPreview } from "../types";
import type { NoticeRole } from "../vault/saveQueue";

export interface CsvImport {
  preview: ImportPreview | null;
  picking: boolean;
  promptPending: boolean;
  /**
   * "Import from CSV…": with the prompt pending, `onShow` only (no pick);
   * while a pick runs, nothing; else a pick, and `onShow` when a preview
   * arrives.
   */
  start: () => void;
  /** Drops the held preview (Cancel or Close of the preview). */
  dropPreview: () => void;
  /** The import is done: the preview goes and the prompt becomes pending. */
  finishImport: () => void;
  endPrompt: () => void;
}

export function useCsvImport(
  onShow: () => void,
  showNotice: (message: string, role?: NoticeRole) => void,
): CsvImport {
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [picking, setPickingState] = useState(false);
  const [promptPending, setPromptPending] = useState(false);
  const pickingNow = useRef(false);
  const promptNow = useRef(false);
  const mounted = useRef(true);
  const latest = useRef({ onShow, showNotice });
  latest.current = { onShow, showNotice };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const setPicking = (value: boolean) => {
    pickingNow.current = value;
    setPickingState(value);
  };

  const start = useCallback(() => {
    if (promptNow.current) {
      latest.current.onShow();
      return;
    }
    if (pickingNow.current) return;
    setPicking(true);
    importCsvPick().then(
      (picked) => {
        if (!mounted.current) return;
        setPicking(false);
        setPreview(picked);
        latest.current.onShow();
      },
      (reason: unknown) => {
        if (!mounted.current) return;
        setPicking(false);
        const error = toAppError(reason);
        if (!hasCode(error, "importCancelled")) {
          latest.current.showNotice(importErrorText(error), "alert");
        }
      },
    );
  }, []);

  const dropPreview = useCallback(() => setPreview(null), []);
  const finishImport = useCallback(() => {
    setPreview(null);
    promptNow.current = true;
    setPromptPending(true);
  }, []);
  const endPrompt = useCallback(() => {
    promptNow.current = false;
    setPromptPending(false);
  }, []);

  return { preview, picking, promptPending, start, dropPreview, finishImport, endPrompt };
}
