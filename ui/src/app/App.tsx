/**
 * The page's root: decides what the window shows, in four phases.
 *
 * - "loading": finding out whether a vault exists (after a `lock`, so a
 *   reloaded page never finds a session it does not know of);
 * - "create": the first run;
 * - "locked": the lock screen;
 * - "unlocked": the vault view inside `VaultProvider`, which owns the vault.
 *
 * Every lock made by the page (`lockNow`: lock button, idle lock,
 * "vault-locked" while unlocked or locked) raises `lockSerial`; the screens
 * drop unlock and create answers that were started before it. A
 * "vault-locked" event during "loading" or "create" only raises `lockSerial`
 * and keeps the phase: there is no vault to close, and moving to the lock
 * screen would strand a user who has no vault yet.
 *
 * Every lock that reaches the lock screen (the page's own, "vault-locked",
 * a restore from Settings or from the lock screen, a failed restore) also
 * has the page replaced by a fresh copy in a new web process (`renewPage`),
 * so that the vault, the typed passwords and the replies this page held go
 * with its process. The copy is handed what this lock screen shows (a
 * `LockHandover`), starts on the same lock screen without the "loading"
 * phase, and says when it has painted, so that it takes this page's place
 * without a visible change.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { biometricsStatus, defaultBiometricReauthDays, lock, vaultExists } from "../commands";
import { MascotProvider } from "../mascot/MascotProvider";
import { handover as handedOver, listen, pageShown, renewPage } from "../shell";
import type { Vault } from "../types";
import { VaultProvider } from "../vault/VaultProvider";
import { VaultView } from "../vault/VaultView";
import { CreateVaultScreen } from "./CreateVaultScreen";
import { TouchIdOfferHost } from "./EnableTouchIdOffer";
import { readLockHandover, type LockHandover } from "./lockHandover";
import { UnlockScreen, type UnlockOptions } from "./UnlockScreen";

export type Phase = "loading" | "create" | "locked" | "unlocked";

export const vaultLockedEvent = "vault-locked";

/** Calls `then` once the page has painted with its fonts in. */
function afterFirstPaint(then: () => void): () => void {
  let frame = 0;
  let ended = false;
  // Without the Font Loading API (jsdom), the fonts count as in.
  void (document.fonts?.ready ?? Promise.resolve()).then(() => {
    if (ended) return;
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(then);
    });
  });
  return () => {
    ended = true;
    cancelAnimationFrame(frame);
  };
}

export function App() {
  const [received] = useState(() => readLockHandover(handedOver()));
  const firstPhase: Phase = received ? "locked" : "loading";
  const [phase, setPhaseState] = useState<Phase>(firstPhase);
  const [vault, setVault] = useState<Vault | null>(null);
  const [animateLock, setAnimateLock] = useState(received?.animateLock ?? false);
  const [logoOpen, setLogoOpen] = useState(received?.logoOpen ?? false);
  const [notice, setNotice] = useState<string | null>(received?.notice ?? null);
  const [lockSerial, setLockSerial] = useState(0);
  const [showTouchIdOffer, setShowTouchIdOffer] = useState(false);
  // Raised by every lock that asks for a fresh page; `renewing` holds the
  // lock screen's logo open until the fresh page, which closes it, takes over.
  const [renewals, setRenewals] = useState(0);
  const [renewing, setRenewing] = useState(false);
  const askForFreshPage = useCallback(() => {
    setRenewals((count) => count + 1);
    setRenewing(true);
  }, []);
  const phaseRef = useRef<Phase>(firstPhase);
  // Counts deliveries of a vault, so a late Touch ID status cannot decide the offer of a later unlock.
  const unlockCount = useRef(0);

  const setPhase = useCallback((next: Phase) => {
    phaseRef.current = next;
    setPhaseState(next);
  }, []);

  const lockNow = useCallback(() => {
    // The lock screen appears with the logo open only when it comes in now;
    // one already shown resets to the padlock.
    setLogoOpen(phaseRef.current !== "locked");
    setLockSerial((serial) => serial + 1);
    setVault(null);
    setAnimateLock(true);
    setPhase("locked");
    askForFreshPage();
    lock().catch(() => undefined);
  }, [setPhase, askForFreshPage]);

  const onVaultLocked = useCallback(() => {
    const current = phaseRef.current;
    if (current === "loading" || current === "create") setLockSerial((serial) => serial + 1);
    else lockNow();
  }, [lockNow]);

  useEffect(() => {
    let ended = false;
    let unlisten: (() => void) | null = null;
    void (async () => {
      try {
        await lock();
      } catch {
        // Nothing to do: the start goes on either way.
      }
      if (ended) return;
      let exists = true;
      try {
        exists = await vaultExists();
      } catch {
        exists = true;
      }
      if (!ended && phaseRef.current === "loading") setPhase(exists ? "locked" : "create");
    })();
    listen(vaultLockedEvent, () => {
      if (!ended) onVaultLocked();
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
  }, [onVaultLocked, setPhase]);

  const onUnlocked = useCallback(
    (unlocked: Vault, { fromPassword }: UnlockOptions) => {
      unlockCount.current += 1;
      const delivery = unlockCount.current;
      setNotice(null);
      setAnimateLock(false);
      setVault(unlocked);
      setPhase("unlocked");
      setShowTouchIdOffer(false);
      if (!fromPassword) return;
      const ask = unlocked.settings.askToEnableTouchId !== false;
      biometricsStatus().then(
        (status) => {
          if (delivery === unlockCount.current) {
            setShowTouchIdOffer(ask && status.available && !status.enabled);
          }
        },
        () => {
          if (delivery === unlockCount.current) setShowTouchIdOffer(false);
        },
      );
    },
    [setPhase],
  );

  const onVaultReplaced = useCallback(
    (message: string) => {
      setNotice(message);
      setVault(null);
      setAnimateLock(false);
      setLogoOpen(false);
      setPhase("locked");
      askForFreshPage();
      lock().catch(() => undefined);
    },
    [setPhase, askForFreshPage],
  );

  // A restore from the lock screen (or its failure) ended the native session.
  const onLockScreenNotice = useCallback(
    (text: string) => {
      setNotice(text);
      setLogoOpen(false);
      askForFreshPage();
    },
    [askForFreshPage],
  );

  // After a lock, once the lock screen is on screen: a fresh page for it.
  const handover: LockHandover = { notice, animateLock, logoOpen };
  const latestHandover = useRef(handover);
  latestHandover.current = handover;
  useEffect(() => {
    if (renewals === 0) return;
    // Refused (a shell without it): this page stays, and closes its logo.
    renewPage({ ...latestHandover.current }).catch(() => setRenewing(false));
  }, [renewals]);

  // A page that replaces another takes its place once it has painted.
  useEffect(() => afterFirstPaint(() => void pageShown().catch(() => undefined)), []);

  if (phase === "loading") {
    return (
      <main className="auth">
        <p>Opening…</p>
      </main>
    );
  }
  if (phase === "create") {
    return (
      <CreateVaultScreen
        lockSerial={lockSerial}
        onCreated={(created) => onUnlocked(created, { fromPassword: true })}
        onVaultAlreadyThere={() => setPhase("locked")}
      />
    );
  }
  if (phase === "locked" || vault === null) {
    return (
      <UnlockScreen
        animateLock={animateLock}
        logoOpen={logoOpen}
        holdLogo={renewing}
        notice={notice}
        onNotice={onLockScreenNotice}
        onUnlocked={onUnlocked}
        lockSerial={lockSerial}
      />
    );
  }
  return (
    <VaultProvider initialVault={vault} lock={lockNow}>
      <MascotProvider>
        <VaultView onVaultReplaced={onVaultReplaced} />
      </MascotProvider>
      {showTouchIdOffer && (
        <TouchIdOfferHost
          reauthDays={vault.settings.biometricReauthDays ?? defaultBiometricReauthDays}
          onDone={() => setShowTouchIdOffer(false)}
        />
      )}
    </VaultProvider>
  );
}
