/**
 * The master-password change. The page checks, in this order, the new
 * password's length, the confirmation and the current password, and shows
 * only the first check that fails; the native side then proves the current
 * password against the file. backupCleanupFailed and newBackupFailed come
 * after the change took effect, so they empty the fields like a success.
 *
 * A successful change may have turned Touch ID off on the native side (the
 * keychain refused the new key), so the Touch ID status is read again.
 */
import { useRef, useState, type FormEvent } from "react";
import { codePointLength, minMasterPasswordLength } from "../app/strengthHint";
import { passwordInputProps } from "../app/passwordInput";
import { changeMasterPassword } from "../commands";
import { changePasswordErrorText, hasCode, toAppError, type NativeErrorCode } from "../errors";
import { LogoMark } from "../logo/LogoMark";
import { useVault } from "../vault/VaultProvider";

export const passwordChangedNotice = "Master password changed. Old backups were replaced.";

/** Failures that come after the new password took effect. */
const changedAnyway: ReadonlySet<string> = Object.freeze(
  new Set<NativeErrorCode>(["backupCleanupFailed", "newBackupFailed"]),
);

/** The first client-side check that fails, or null. */
export function changePasswordCheck(current: string, next: string, confirm: string): string | null {
  if (codePointLength(next) < minMasterPasswordLength) return "Use at least 12 characters.";
  if (next !== confirm) return "Those new passwords don't match.";
  if (current === "") return "Enter your current password.";
  return null;
}

export interface ChangePasswordFormProps {
  /** Reads the Touch ID status again after a change. */
  onChanged: () => void;
}

export function ChangePasswordForm({ onChanged }: ChangePasswordFormProps) {
  const { showNotice } = useVault();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [changing, setChangingState] = useState(false);
  const changingNow = useRef(false);
  const setChanging = (value: boolean) => {
    changingNow.current = value;
    setChangingState(value);
  };

  const clearAll = () => {
    setCurrent("");
    setNext("");
    setConfirm("");
  };

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (changingNow.current) return;
    const refusal = changePasswordCheck(current, next, confirm);
    if (refusal !== null) {
      setError(refusal);
      return;
    }
    setError("");
    setChanging(true);
    try {
      await changeMasterPassword(current, next);
      clearAll();
      showNotice(passwordChangedNotice);
      onChanged();
    } catch (reason) {
      const failure = toAppError(reason);
      if (changedAnyway.has(failure.code)) clearAll();
      else if (hasCode(failure, "authFailed")) setCurrent("");
      setError(changePasswordErrorText(failure.code));
    } finally {
      setChanging(false);
    }
  }

  return (
    <form onSubmit={submit}>
      <fieldset disabled={changing}>
        <label>
          <span className="field-caption">Current password</span>
          <input
            {...passwordInputProps}
            value={current}
            onChange={(event) => setCurrent(event.target.value)}
          />
        </label>
        <label>
          <span className="field-caption">New password</span>
          <input
            {...passwordInputProps}
            value={next}
            onChange={(event) => setNext(event.target.value)}
          />
        </label>
        <label>
          <span className="field-caption">Confirm new password</span>
          <input
            {...passwordInputProps}
            value={confirm}
            onChange={(event) => setConfirm(event.target.value)}
          />
        </label>
        {error !== "" && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
        <div className="form-actions">
          {changing && <LogoMark size={36} spinning />}
          <button type="submit" className="primary">
            {changing ? "Changing…" : "Change master password"}
          </button>
        </div>
      </fieldset>
    </form>
  );
}
