/**
 * The Security section: auto-lock, Touch ID (shown only when the status is
 * known and Touch ID is available), the re-authentication period, the
 * clipboard clear time and the reveal time.
 *
 * The Touch ID status is read after each Touch ID action of this section,
 * and after a new re-authentication period has been saved: the save
 * mirrors the period into the keychain, which the status reflects, so the
 * read waits for the save to settle instead of following the shown vault.
 */
import { useRef, useState } from "react";
import { touchIdOnNotice } from "../app/EnableTouchIdOffer";
import { defaultBiometricReauthDays, disableBiometrics, enableBiometrics } from "../commands";
import { hasCode, toAppError, touchIdSwitchFailureText } from "../errors";
import type { Settings } from "../types";
import { useVault } from "../vault/VaultProvider";
import {
  autoLockChoices,
  autoLockLabel,
  clipboardClearChoices,
  daysLabel,
  reauthDayChoices,
  revealChoices,
  secondsLabel,
  withCurrentOption,
} from "./choices";
import { numberChoices, SettingsCheck, SettingsSection, SettingsSelect } from "./controls";
import type { TouchIdStatus } from "./useTouchIdStatus";

export const touchIdOffNotice = "Touch ID unlock is off.";

export function SecuritySettings({ touchId }: { touchId: TouchIdStatus }) {
  const { vault, updateSettings, showNotice } = useVault();
  const settings = vault.settings;
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const [busy, setBusyState] = useState(false);
  const busyNow = useRef(false);
  const setBusy = (value: boolean) => {
    busyNow.current = value;
    setBusyState(value);
  };

  const write = <K extends keyof Settings>(key: K, value: Settings[K]) =>
    updateSettings({ ...latestSettings.current, [key]: value });

  const reauthDays = settings.biometricReauthDays ?? defaultBiometricReauthDays;
  const { status } = touchId;
  const touchIdShown = status !== null && status.available;

  async function switchTouchId(on: boolean) {
    if (busyNow.current) return;
    setBusy(true);
    try {
      if (on) {
        await enableBiometrics(latestSettings.current.biometricReauthDays);
        showNotice(touchIdOnNotice);
      } else {
        await disableBiometrics();
        void write("askToEnableTouchId", false);
        showNotice(touchIdOffNotice);
      }
      await touchId.read();
    } catch (reason) {
      const failure = toAppError(reason);
      if (!hasCode(failure, "biometricsCancelled"))
        showNotice(touchIdSwitchFailureText(failure), "alert");
      await touchId.read().catch(() => undefined);
    } finally {
      setBusy(false);
    }
  }

  async function chooseReauthDays(days: number) {
    await write("biometricReauthDays", days);
    touchId.read().catch(() => undefined);
  }

  return (
    <SettingsSection title="Security">
      <SettingsSelect
        label="Auto-lock"
        value={settings.autoLockMinutes}
        choices={numberChoices(
          withCurrentOption(autoLockChoices, settings.autoLockMinutes),
          autoLockLabel,
        )}
        onChange={(minutes) => void write("autoLockMinutes", minutes)}
      />
      {touchIdShown && (
        <SettingsCheck
          className="settings-toggle"
          label="Touch ID unlock"
          checked={status.enabled}
          disabled={busy}
          onChange={(on) => void switchTouchId(on)}
        />
      )}
      {touchIdShown && (
        <SettingsSelect
          label="Require master password every"
          value={reauthDays}
          choices={numberChoices(withCurrentOption(reauthDayChoices, reauthDays), daysLabel)}
          onChange={(days) => void chooseReauthDays(days)}
        />
      )}
      <SettingsSelect
        label="Clipboard clear"
        value={settings.clipboardClearSeconds}
        choices={numberChoices(
          withCurrentOption(clipboardClearChoices, settings.clipboardClearSeconds),
          secondsLabel,
        )}
        onChange={(seconds) => void write("clipboardClearSeconds", seconds)}
      />
      <SettingsSelect
        label="Hide revealed passwords after"
        value={settings.revealSeconds}
        choices={numberChoices(
          withCurrentOption(revealChoices, settings.revealSeconds),
          secondsLabel,
        )}
        onChange={(seconds) => void write("revealSeconds", seconds)}
      />
    </SettingsSection>
  );
}
