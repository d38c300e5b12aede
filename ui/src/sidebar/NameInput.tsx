/**
 * The sidebar's inline name field, for a new or renamed category or project.
 * It takes the focus with its text selected when shown; Enter hands over the
 * text as typed, Escape cancels; losing the focus does nothing.
 */
import { useEffect, useRef, useState, type KeyboardEvent } from "react";

export interface NameInputProps {
  label: string;
  initial?: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}

export function NameInput({ label, initial = "", onSave, onCancel }: NameInputProps) {
  const [text, setText] = useState(initial);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      onSave(text);
    } else if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
    }
  };

  return (
    <label className="nav-name">
      <span className="field-caption">
        {label}
        <span className="req-star" aria-hidden="true">
          *
        </span>
        <span className="visually-hidden"> (required)</span>
      </span>
      <input
        ref={input}
        className="nav-input"
        aria-required="true"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}
