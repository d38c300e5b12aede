/**
 * The restore control's entry point. Its panel (pick, confirm, apply,
 * dismiss) is not built yet: until then the control shows its idle button,
 * disabled, and calls neither host callback.
 */
export interface RestoreBackupProps {
  onRestored: () => void;
  onSessionCleared: (message: string) => void;
  link?: boolean;
}

export function RestoreBackup({ link = false }: RestoreBackupProps) {
  return (
    <div className="restore-backup">
      <button type="button" className={link ? "text-action" : "secondary"} disabled>
        Restore from backup…
      </button>
    </div>
  );
}
