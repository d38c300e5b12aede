/**
 * The Settings overlay, in two tabs, "Settings" and "Data". Every setting
 * is written through the vault state's `updateSettings`, the whole
 * `Settings` object with one member changed, so it is saved by the save
 * queue and rolled back with a notice when the save fails. Both tab panels
 * stay mounted, so what is typed in one survives a switch to the other; the
 * vault view keeps which tab is selected.
 */
import { useRef, type KeyboardEvent } from "react";
import { useVault } from "../vault/VaultProvider";
import type { SettingsTab } from "../vault/VaultView";
import { ChangePasswordForm } from "./ChangePasswordForm";
import { fontSizeChoices, themeChoices } from "./choices";
import { SettingsCheck, SettingsSection, SettingsSelect } from "./controls";
import { DataTab, type DataTabProps } from "./DataTab";
import { GeneratorDefaults } from "./GeneratorDefaults";
import { SecuritySettings } from "./SecuritySettings";
import { useTouchIdStatus } from "./useTouchIdStatus";

export const settingsTabs: readonly { id: SettingsTab; label: string }[] = Object.freeze([
  { id: "settings", label: "Settings" },
  { id: "data", label: "Data" },
]);

export interface SettingsPanelProps extends DataTabProps {
  tab: SettingsTab;
  onTab: (tab: SettingsTab) => void;
  onClose: () => void;
}

/** The tab that a key moves to from `current`, or null for keys the tab list leaves alone. */
export function tabForKey(key: string, current: SettingsTab): SettingsTab | null {
  const index = settingsTabs.findIndex((tab) => tab.id === current);
  const last = settingsTabs.length - 1;
  switch (key) {
    case "ArrowRight":
      return settingsTabs[index === last ? 0 : index + 1]!.id;
    case "ArrowLeft":
      return settingsTabs[index <= 0 ? last : index - 1]!.id;
    case "Home":
      return settingsTabs[0]!.id;
    case "End":
      return settingsTabs[last]!.id;
    default:
      return null;
  }
}

export function SettingsPanel({ tab, onTab, onClose, ...data }: SettingsPanelProps) {
  const { vault, updateSettings } = useVault();
  const touchId = useTouchIdStatus();
  const tabList = useRef<HTMLDivElement>(null);
  const settings = vault.settings;

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = tabForKey(event.key, tab);
    if (next === null) return;
    event.preventDefault();
    onTab(next);
    tabList.current?.querySelector<HTMLButtonElement>(`#settings-tab-${next}`)?.focus();
  };

  return (
    <section className="settings-panel" aria-label="Settings">
      <div className="detail-header">
        <h2>Settings</h2>
        <div className="detail-header-actions">
          <button type="button" className="ghost" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
      <div className="settings-body">
        <div
          ref={tabList}
          className="settings-tabs"
          role="tablist"
          aria-label="Settings"
          onKeyDown={onTabKey}
        >
          {settingsTabs.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              id={`settings-tab-${id}`}
              role="tab"
              aria-selected={tab === id}
              aria-controls={`settings-panel-${id}`}
              tabIndex={tab === id ? 0 : -1}
              onClick={() => onTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div
          id="settings-panel-settings"
          role="tabpanel"
          aria-labelledby="settings-tab-settings"
          hidden={tab !== "settings"}
        >
          <SecuritySettings touchId={touchId} />
          <SettingsSection title="Appearance">
            <SettingsSelect
              label="Theme"
              value={settings.theme}
              choices={themeChoices}
              onChange={(theme) => void updateSettings({ ...settings, theme })}
            />
            <SettingsSelect
              label="Text size"
              value={settings.fontSize}
              choices={fontSizeChoices}
              onChange={(fontSize) => void updateSettings({ ...settings, fontSize })}
            />
            <SettingsCheck
              label="Show mascot"
              checked={settings.showMascot}
              onChange={(showMascot) => void updateSettings({ ...settings, showMascot })}
            />
          </SettingsSection>
          <SettingsSection title="Generator">
            <GeneratorDefaults />
          </SettingsSection>
          <SettingsSection title="Change master password">
            <ChangePasswordForm onChanged={() => void touchId.read().catch(() => undefined)} />
          </SettingsSection>
          <SettingsSection title="About">
            <p>Quillory</p>
            <p className="hint">Version {__APP_VERSION__}</p>
          </SettingsSection>
        </div>
        <div
          id="settings-panel-data"
          role="tabpanel"
          aria-labelledby="settings-tab-data"
          hidden={tab !== "data"}
        >
          <DataTab {...data} />
        </div>
      </div>
    </section>
  );
}
