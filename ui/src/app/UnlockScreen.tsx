/**
 * The lock screen: master password, and Touch ID when the native side says
 * it is usable.
 *
 * Rules kept here:
 * - An unlock answer (password or Touch ID) that arrives after a lock
 *   (`lockSerial` raised meanwhile) is dropped, and the native side is told
 *   to lock again: the answer installed a session there. When a newer unlock
 *   of this screen is still running, that lock waits for its outcome, so it
 *   cannot clear the newer session.
 * - Touch ID prompts by itself at most once per period of window focus,
 *   never right after a lock made by the page (it waits for the window to
 *   gain focus again), and never after a failed attempt until the user asks
 *   or a lock resets the screen.
 * - A successful unlock is handed to `onUnlocked` when the logo has opened
 *   (or after `unlockFallbackMs`, or at once under reduced motion).
 */
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { biometricsStatus, lock, unlock, unlockWithBiometrics } from "../commands";
import { biometricUnlockErrorText, endedByLock, toAppError, unlockErrorText } from "../errors";
import { LogoMark } from "../logo/LogoMark";
import { prefersReducedMotion } from "../logo/motion";
import { RestoreBackup } from "../restore/RestoreBackup";
import { onFocusChanged, windowIsFocused } from "../shell";
import type { BiometricsStatus, Vault } from "../types";
import { isUsable, unusableStatus } from "./biometrics";
import { passwordInputProps } from "./passwordInput";

export const unlockFallbackMs = 1500;

export interface UnlockOptions {
  fromPassword: boolean;
}

export interface UnlockScreenProps {
  animateLock: boolean;
  /** At first show, the logo starts open and closes; else it shows the padlock. */
  logoOpen: boolean;
  /** Keeps an open logo open (this page is about to be replaced by one that closes it). */
  holdLogo?: boolean;
  notice: string | null;
  onNotice: (text: string) => void;
  onUnlocked: (vault: Vault, options: UnlockOptions) => void;
  lockSerial: number;
}

export const restoredNotice =
  "Vault restored. Unlock with the master password this backup was made with.";

export function UnlockScreen({
  animateLock,
  logoOpen,
  holdLogo = false,
  notice,
  onNotice,
  onUnlocked,
  lockSerial,
}: UnlockScreenProps) {
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusyState] = useState(false);
  const [spinning, setSpinning] = useState(false);
  const [padlock, setPadlock] = useState(() => !logoOpen || prefersReducedMotion());
  const [status, setStatusState] = useState<BiometricsStatus | null>(null);
  const [passwordMode, setPasswordModeState] = useState(false);

  // Mirrors of state read by callbacks that outlive a render.
  const busyRef = useRef(false);
  const statusRef = useRef<BiometricsStatus | null>(null);
  const passwordModeRef = useRef(false);
  const latestSerial = useRef(lockSerial);
  latestSerial.current = lockSerial;
  const latestOnUnlocked = useRef(onUnlocked);
  latestOnUnlocked.current = onUnlocked;
  // Kept outside rendering: the hand-off and the prompt rule.
  const pendingVault = useRef<Vault | null>(null);
  const pendingFromPassword = useRef(false);
  const fallbackTimer = useRef<number | undefined>(undefined);
  const handedOff = useRef(false);
  const autoPrompted = useRef(false);
  const mounted = useRef(true);
  // Unlock requests of this screen: how many run, and whether a dropped
  // answer still owes the native side a lock.
  const running = useRef(0);
  const lockOwed = useRef(false);
  const passwordField = useRef<HTMLInputElement>(null);

  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  };
  const setStatus = (value: BiometricsStatus) => {
    statusRef.current = value;
    setStatusState(value);
  };
  const setPasswordMode = (value: boolean) => {
    passwordModeRef.current = value;
    setPasswordModeState(value);
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      window.clearTimeout(fallbackTimer.current);
      pendingVault.current = null;
    };
  }, []);

  // After a lock by the page the logo starts open and closes on the next frame
  // (or once it is no longer held).
  const firstClose = useRef(!padlock);
  useEffect(() => {
    if (!firstClose.current || holdLogo) return;
    const frame = window.requestAnimationFrame(() => {
      firstClose.current = false;
      setPadlock(true);
    });
    return () => window.cancelAnimationFrame(frame);
    // Only the first show's close: later changes of the shape are the hand-off's.
  }, [holdLogo]);

  const finishHandOff = useCallback(() => {
    const vault = pendingVault.current;
    if (!vault || handedOff.current) return;
    handedOff.current = true;
    pendingVault.current = null;
    window.clearTimeout(fallbackTimer.current);
    latestOnUnlocked.current(vault, { fromPassword: pendingFromPassword.current });
  }, []);

  function handOff(vault: Vault, fromPassword: boolean) {
    lockOwed.current = false;
    firstClose.current = false;
    pendingFromPassword.current = fromPassword;
    setSpinning(false);
    setPassword("");
    if (prefersReducedMotion()) {
      handedOff.current = true;
      latestOnUnlocked.current(vault, { fromPassword });
      return;
    }
    pendingVault.current = vault;
    setPadlock(false);
    window.clearTimeout(fallbackTimer.current);
    fallbackTimer.current = window.setTimeout(finishHandOff, unlockFallbackMs);
  }

  /** Runs one unlock request and sorts its answer; `onFailure` words a failure. */
  async function runUnlock(
    request: () => Promise<Vault>,
    fromPassword: boolean,
    onFailure: (code: string) => void,
  ) {
    const serial = latestSerial.current;
    running.current += 1;
    let vault: Vault | null = null;
    let failure: string | null = null;
    try {
      vault = await request();
    } catch (reason) {
      failure = toAppError(reason).code;
    }
    running.current -= 1;
    if (!mounted.current) return;
    const newerRunning = running.current > 0;
    if (vault && serial === latestSerial.current) {
      handOff(vault, fromPassword);
      return;
    }
    if (vault) lockOwed.current = true;
    if (lockOwed.current && !newerRunning) {
      lockOwed.current = false;
      lock().catch(() => undefined);
    }
    if (newerRunning) return; // the newer request owns the screen's state
    setSpinning(false);
    setPadlock(true);
    setBusy(false);
    if (failure === null || endedByLock(failure)) {
      // An unlock that a lock overtook natively installed nothing: the lock
      // screen stays as it is, without a sentence.
      if (fromPassword) setPassword("");
    } else if (serial === latestSerial.current) {
      onFailure(failure);
    }
  }

  function submitPassword(event: FormEvent) {
    event.preventDefault();
    if (busyRef.current || password === "") return;
    setBusy(true);
    setSpinning(true);
    setError("");
    const typed = password;
    void runUnlock(
      () => unlock(typed),
      true,
      (code) => {
        setError(unlockErrorText(code));
        setPassword("");
      },
    );
  }

  const attemptTouchId = useCallback((automatic: boolean) => {
    if (busyRef.current) return;
    if (automatic) {
      if (!isUsable(statusRef.current) || passwordModeRef.current || autoPrompted.current) return;
      autoPrompted.current = true;
    }
    setBusy(true);
    setSpinning(true);
    setError("");
    void runUnlock(unlockWithBiometrics, false, (code) => {
      setPasswordMode(true);
      setError(biometricUnlockErrorText(code));
    });
    // Stable: runUnlock and the setters work through refs.
  }, []);

  // A lock while this screen shows: start over, keeping the typed password.
  const seenSerial = useRef(lockSerial);
  useEffect(() => {
    if (seenSerial.current === lockSerial) return;
    seenSerial.current = lockSerial;
    if (pendingVault.current && !handedOff.current) {
      pendingVault.current = null;
      lock().catch(() => undefined);
    }
    window.clearTimeout(fallbackTimer.current);
    setBusy(false);
    setSpinning(false);
    setPadlock(true);
    setPasswordMode(false);
    setError("");
    autoPrompted.current = false;
    handedOff.current = false;
    firstClose.current = false;
  }, [lockSerial]);

  // The Touch ID status: at first show and after every lock.
  useEffect(() => {
    let ended = false;
    biometricsStatus().then(
      (next) => {
        if (!ended) setStatus(next);
      },
      () => {
        if (!ended) setStatus(unusableStatus);
      },
    );
    return () => {
      ended = true;
    };
  }, [lockSerial]);

  // The automatic prompt, renewed whenever the status, lockSerial or animateLock changes.
  useEffect(() => {
    let ended = false;
    let unlisten: (() => void) | null = null;
    const tryPrompt = () => {
      if (ended) return;
      attemptTouchId(true);
    };
    if (!animateLock) {
      windowIsFocused().then(
        (focused) => {
          if (focused) tryPrompt();
        },
        () => undefined,
      );
    }
    onFocusChanged((focused) => {
      if (ended) return;
      if (focused) tryPrompt();
      else autoPrompted.current = false;
    }).then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      () => undefined,
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [status, lockSerial, animateLock, attemptTouchId]);

  const touchIdView = isUsable(status) && !passwordMode;

  // The password field takes the focus on first show and whenever the error or mode changes.
  useEffect(() => {
    passwordField.current?.focus();
  }, [error, passwordMode, touchIdView]);

  const errorLine = error ? (
    <p className="error" role="alert">
      {error}
    </p>
  ) : null;

  return (
    <main className="auth">
      <form className="screen" onSubmit={submitPassword}>
        {notice && (
          <p className="notice" role="status">
            {notice}
          </p>
        )}
        <div className="auth-logo">
          <LogoMark
            size={96}
            locked={padlock}
            spinning={spinning}
            onTransitionEnd={finishHandOff}
          />
        </div>
        <h1>Quillory</h1>
        {touchIdView ? (
          <>
            <p className="auth-hint" role="status">
              {busy ? "Waiting for Touch ID…" : "Unlock with Touch ID or use your master password."}
            </p>
            {errorLine}
            <button type="button" disabled={busy} onClick={() => attemptTouchId(false)}>
              {busy ? "Waiting…" : "Unlock with Touch ID"}
            </button>
            <button
              type="button"
              className="secondary"
              disabled={busy}
              onClick={() => {
                setPasswordMode(true);
                setError("");
              }}
            >
              Use master password
            </button>
          </>
        ) : (
          <>
            <label>
              Master password
              <input
                {...passwordInputProps}
                ref={passwordField}
                name="master-password"
                value={password}
                disabled={busy}
                onChange={(event) => setPassword(event.target.value)}
              />
            </label>
            {errorLine}
            <button type="submit" disabled={busy || password === ""}>
              {busy ? "Unlocking…" : "Unlock"}
            </button>
            {isUsable(status) && (
              <button
                type="button"
                className="secondary"
                disabled={busy}
                onClick={() => {
                  setPasswordMode(false);
                  setError("");
                  autoPrompted.current = false;
                  attemptTouchId(false);
                }}
              >
                Unlock with Touch ID
              </button>
            )}
          </>
        )}
      </form>
      <div className="screen restore-link">
        <RestoreBackup
          link
          onRestored={() => onNotice(restoredNotice)}
          onSessionCleared={onNotice}
        />
      </div>
    </main>
  );
}
