/**
 * The Data tab: where the vault lives, its backups (how many are kept, a
 * backup saved where the user chooses, a restore) and the CSV import.
 */
import { useState } from "react";
import { backupVaultNow } from "../commands";
import { backupErrorText, hasCode, toAppError, vaultFolderPath } from "../errors";
import { useMascot } from "../mascot/MascotProvider";
import { RestoreBackup } from "../restore/RestoreBackup";
import { copyToClipboard } from "../vault/clipboard";
import { useVault } from "../vault/VaultProvider";
import { backupsToKeepChoices, plainNumberLabel, withCurrentOption } from "./choices";
import { numberChoices, SettingsSection, SettingsSelect } from "./controls";

export const backupSavedNotice = "Backup saved. It is encrypted with your master password.";

export interface DataTabProps {
  onImportCsv: () => void;
  importBusy: boolean;
  reviewImport: boolean;
  onReviewImport: () => void;
  onRestored: () => void;
  onSessionCleared: (message: string) => void;
}

export function DataTab({
  onImportCsv,
  importBusy,
  reviewImport,
  onReviewImport,
  onRestored,
  onSessionCleared,
}: DataTabProps) {
  const { vault, updateSettings, showNotice } = useVault();
  const { bark } = useMascot();
  const [backingUp, setBackingUp] = useState(false);
  const folder = vaultFolderPath();

  async function backUpNow() {
    if (backingUp) return;
    setBackingUp(true);
    try {
      await backupVaultNow();
      showNotice(backupSavedNotice);
      bark(1);
    } catch (reason) {
      const failure = toAppError(reason);
      if (!hasCode(failure, "backupCancelled")) showNotice(backupErrorText(failure), "alert");
    } finally {
      setBackingUp(false);
    }
  }

  return (
    <>
      <p className="settings-intro">
        Your vault is stored on this computer, encrypted with your master password.
      </p>
      <SettingsSection title="Backups">
        <SettingsSelect
          label="Keep last N backups"
          value={vault.settings.backupsToKeep}
          choices={numberChoices(
            withCurrentOption(backupsToKeepChoices, vault.settings.backupsToKeep),
            plainNumberLabel,
          )}
          onChange={(count) => void updateSettings({ ...vault.settings, backupsToKeep: count })}
        />
        <div className="settings-button-row">
          <button type="button" className="secondary" disabled={backingUp} onClick={backUpNow}>
            Back up vault now…
          </button>
          <RestoreBackup onRestored={onRestored} onSessionCleared={onSessionCleared} />
        </div>
        <div className="settings-field">
          <span className="field-caption" id="vault-folder-label">
            Vault folder
          </span>
          <div className="vault-path-row">
            <input
              className="vault-path"
              readOnly
              value={folder}
              aria-labelledby="vault-folder-label"
            />
            <button
              type="button"
              className="secondary compact"
              onClick={() => void copyToClipboard(folder)}
            >
              Copy path
            </button>
          </div>
        </div>
        <p className="hint">Automatic backups are in the backups folder inside this folder.</p>
      </SettingsSection>
      <SettingsSection title="Import">
        <div className="settings-button-row">
          {reviewImport && (
            <button type="button" className="secondary" onClick={onReviewImport}>
              Review import
            </button>
          )}
          <button type="button" className="secondary" disabled={importBusy} onClick={onImportCsv}>
            Import from CSV…
          </button>
        </div>
      </SettingsSection>
    </>
  );
}
