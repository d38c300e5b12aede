/**
 * The prompt after an import: the CSV file still holds every password in
 * plain text. "Delete file" asks the native side to delete the file it
 * remembers from the pick; a failure keeps the prompt so the user can try
 * again or leave. "I'll do it myself" and "Close" leave the file alone.
 */
import { useEffect, useRef, useState } from "react";
import { importCsvDelete } from "../commands";
import { toAppError } from "../errors";
import { useVault } from "../vault/VaultProvider";

export const fileDeletedNotice =
  "File deleted. Copies may remain in backups or file-system snapshots.";

export interface ImportWarningProps {
  onDone: () => void;
  focusDelete?: boolean;
}

export function ImportWarning({ onDone, focusDelete = false }: ImportWarningProps) {
  const { showNotice } = useVault();
  const [deleting, setDeleting] = useState(false);
  const deletingNow = useRef(false);
  const deleteButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (focusDelete) deleteButton.current?.focus();
    // Only when first shown.
  }, []);

  async function deleteFile() {
    if (deletingNow.current) return;
    deletingNow.current = true;
    setDeleting(true);
    try {
      await importCsvDelete();
    } catch (reason) {
      showNotice(toAppError(reason).message, "alert");
      deletingNow.current = false;
      setDeleting(false);
      return;
    }
    showNotice(fileDeletedNotice);
    onDone();
  }

  return (
    <section className="import-warning" aria-label="Delete imported CSV">
      <div className="detail-header">
        <h2 className="visually-hidden">Delete imported CSV</h2>
        <button type="button" className="ghost" disabled={deleting} onClick={onDone}>
          Close
        </button>
      </div>
      <p role="alert">That CSV file contains your passwords in plain text. Delete it now.</p>
      <div className="form-actions">
        <button
          ref={deleteButton}
          type="button"
          className="primary"
          disabled={deleting}
          onClick={deleteFile}
        >
          {deleting ? "Deleting…" : "Delete file"}
        </button>
        <button type="button" className="ghost" disabled={deleting} onClick={onDone}>
          I&apos;ll do it myself
        </button>
      </div>
    </section>
  );
}
