/**
 * The unlocked vault's screen. This stand-in shows the notice, the number of
 * items and the Lock button; the full view (sidebar, entry list, detail,
 * form and overlays) replaces it.
 */
import { useVault } from "./VaultProvider";
import { isDeleted } from "./trash";

export interface VaultViewProps {
  onVaultReplaced: (message: string) => void;
}

export function VaultView(_props: VaultViewProps) {
  const { vault, notice, lock } = useVault();
  const count = vault.entries.filter((entry) => !isDeleted(entry)).length;
  return (
    <div className="shell">
      {notice && (
        <p className="notice" role={notice.role}>
          {notice.message}
        </p>
      )}
      <div className="workspace">
        <p className="empty">{count === 1 ? "1 item" : `${count} items`}</p>
        <button
          type="button"
          className="secondary sidebar-action"
          aria-label="Lock"
          title="Lock"
          onClick={lock}
        >
          <span className="sidebar-action-label">Lock</span>
        </button>
      </div>
    </div>
  );
}
