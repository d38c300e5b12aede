/**
 * The dialog that offers Touch ID after a password unlock or a create, and
 * its host inside the vault state. It is modal: the view behind it is inert
 * while it shows, the focus starts on "Not now" (the choice that changes
 * nothing), and returns where it was when the dialog closes.
 */
import { useRef, useState } from "react";
import { enableBiometrics } from "../commands";
import { enableTouchIdFailureText, hasCode, toAppError } from "../errors";
import { useModalFocus } from "../hooks/useModalFocus";
import { useVault } from "../vault/VaultProvider";

export const touchIdOnNotice = "Touch ID unlock is on.";

export interface EnableTouchIdOfferProps {
  reauthDays: number;
  onDone: () => void;
  onDontAskAgain: () => void;
  onNotice: (text: string) => void;
}

export function EnableTouchIdOffer({
  reauthDays,
  onDone,
  onDontAskAgain,
  onNotice,
}: EnableTouchIdOfferProps) {
  const [waiting, setWaiting] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const notNow = useRef<HTMLButtonElement>(null);
  useModalFocus(dialog, notNow);

  async function enable() {
    if (waiting) return;
    setWaiting(true);
    try {
      await enableBiometrics(reauthDays);
      onNotice(touchIdOnNotice);
    } catch (reason) {
      const error = toAppError(reason);
      if (!hasCode(error, "biometricsCancelled")) onNotice(enableTouchIdFailureText(error));
    }
    onDone();
  }

  return (
    <div className="modal-backdrop" role="presentation">
      <div
        ref={dialog}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="enable-touch-id-title"
      >
        <h2 id="enable-touch-id-title">Enable Touch ID</h2>
        <p>
          Unlock with Touch ID after this computer wakes. The master password is still required
          after a restart and every few days.
        </p>
        <div className="modal-actions">
          <button type="button" className="secondary" disabled={waiting} onClick={onDontAskAgain}>
            Don't ask again
          </button>
          <button
            ref={notNow}
            type="button"
            className="secondary"
            disabled={waiting}
            onClick={onDone}
          >
            Not now
          </button>
          <button type="button" disabled={waiting} onClick={enable}>
            {waiting ? "Waiting…" : "Enable Touch ID"}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface TouchIdOfferHostProps {
  reauthDays: number;
  onDone: () => void;
}

/** The offer inside the unlocked view: notices and "Don't ask again" go through the vault state. */
export function TouchIdOfferHost({ reauthDays, onDone }: TouchIdOfferHostProps) {
  const { vault, updateSettings, showNotice } = useVault();
  return (
    <EnableTouchIdOffer
      reauthDays={reauthDays}
      onDone={onDone}
      onNotice={(text) => showNotice(text)}
      onDontAskAgain={() => {
        updateSettings({ ...vault.settings, askToEnableTouchId: false });
        onDone();
      }}
    />
  );
}
