/** A yes-or-no question in a row, with the focus on "Yes" when it appears. */
import { useEffect, useRef, type ReactNode } from "react";

export interface ConfirmBarProps {
  label: string;
  message: ReactNode;
  filled?: boolean;
  onYes: () => void;
  onNo: () => void;
}

export function ConfirmBar({ label, message, filled = false, onYes, onNo }: ConfirmBarProps) {
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    yes.current?.focus();
  }, []);
  return (
    <div className="confirm-bar" role="group" aria-label={label}>
      <p>{message}</p>
      <button
        ref={yes}
        type="button"
        className={filled ? "danger" : "text-action danger"}
        onClick={onYes}
      >
        Yes
      </button>
      <button type="button" className="text-action" onClick={onNo}>
        No
      </button>
    </div>
  );
}
