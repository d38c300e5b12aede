/**
 * The first-run screen: choose the master password and create the vault.
 *
 * A create answer that arrives after a lock (lockSerial raised meanwhile) is
 * not opened: the page asks the native side to lock again, since the answer
 * installed a session there, and goes to the lock screen, where the new
 * vault unlocks with the password just chosen.
 */
import { useEffect, useRef, useState, type FormEvent } from "react";
import { createVault, lock } from "../commands";
import { createFailure, toAppError } from "../errors";
import { LogoMark } from "../logo/LogoMark";
import type { Vault } from "../types";
import { passwordInputProps } from "./passwordInput";
import { codePointLength, minMasterPasswordLength, strengthHint } from "./strengthHint";

export interface CreateVaultScreenProps {
  onCreated: (vault: Vault) => void;
  onVaultAlreadyThere: () => void;
  lockSerial: number;
}

export function CreateVaultScreen({
  onCreated,
  onVaultAlreadyThere,
  lockSerial,
}: CreateVaultScreenProps) {
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const latestSerial = useRef(lockSerial);
  latestSerial.current = lockSerial;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const mismatch = confirmation !== "" && confirmation !== password;
  const canSend =
    codePointLength(password) >= minMasterPasswordLength && confirmation === password && !busy;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!canSend) return;
    setBusy(true);
    setError("");
    const serial = latestSerial.current;
    try {
      const vault = await createVault(password);
      if (!mounted.current) return;
      if (serial !== latestSerial.current) {
        lock().catch(() => undefined);
        onVaultAlreadyThere();
      } else {
        onCreated(vault);
      }
    } catch (reason) {
      if (!mounted.current) return;
      const failure = createFailure(toAppError(reason).code);
      if (failure.goToLockScreen) onVaultAlreadyThere();
      else setError(failure.text);
    } finally {
      if (mounted.current) {
        setPassword("");
        setConfirmation("");
        setBusy(false);
      }
    }
  }

  return (
    <main className="auth">
      <form className="screen" onSubmit={submit}>
        <div className="auth-logo">
          <LogoMark size={96} locked={false} spinning={busy} />
        </div>
        <h1>Create your vault</h1>
        <p>Use a passphrase of several random words, not one word with symbols swapped in.</p>
        <div className="warning" role="note">
          There is no recovery if this password is lost. Quillory cannot reset it.
        </div>
        <label>
          Master password
          <input
            {...passwordInputProps}
            name="new-master-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        <p className="hint">{strengthHint(password)}</p>
        <label>
          Confirm master password
          <input
            {...passwordInputProps}
            name="confirm-master-password"
            value={confirmation}
            onChange={(event) => setConfirmation(event.target.value)}
          />
        </label>
        {mismatch && (
          <p className="error" role="alert">
            Passwords do not match.
          </p>
        )}
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" disabled={!canSend}>
          {busy ? "Creating…" : "Create vault"}
        </button>
      </form>
    </main>
  );
}
