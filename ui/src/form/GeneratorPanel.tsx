/**
 * The entry form's password generator. While shown and while at least one
 * character class is ticked, it asks the native generator for a password
 * when it opens, on every change of the options (each step of the slider)
 * and on Regenerate; only the latest request's answer counts. A new password
 * is revealed at once and masked again after the reveal time. The options
 * belong to the vault view and outlive the form; "Save as default" stores
 * them in the vault's settings.
 */
import { useEffect, useState } from "react";
import { generatePassword } from "../commands";
import { toAppError } from "../errors";
import { secretMask } from "../hooks/useReveal";
import type { GeneratorSettings } from "../types";

/** The slider's range; the native generator accepts up to 128, the page offers 64. */
export const generatorMinLength = 8;
export const generatorMaxLength = 64;

export const previewKey = "preview";

export interface GeneratorPanelCheckProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function GeneratorPanelCheck({ label, checked, onChange }: GeneratorPanelCheckProps) {
  return (
    <label className="generator-check">
      <input
        type="checkbox"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}

export interface GeneratorPanelProps {
  options: GeneratorSettings;
  onOptions: (options: GeneratorSettings) => void;
  previewShown: boolean;
  onReveal: (key: string) => void;
  onHide: (key: string) => void;
  onToggle: (key: string) => void;
  onUse: (password: string) => void;
  onSaveDefault: () => void;
  onClose: () => void;
}

const classChecks = [
  ["lower", "Lowercase"],
  ["upper", "Uppercase"],
  ["digits", "Digits"],
  ["symbols", "Symbols"],
  ["excludeAmbiguous", "Avoid look-alikes"],
] as const;

export function hasCharacterClass(options: GeneratorSettings): boolean {
  return options.lower || options.upper || options.digits || options.symbols;
}

export function GeneratorPanel({
  options,
  onOptions,
  previewShown,
  onReveal,
  onHide,
  onToggle,
  onUse,
  onSaveDefault,
  onClose,
}: GeneratorPanelProps) {
  const [generated, setGenerated] = useState("");
  const [error, setError] = useState("");
  const [round, setRound] = useState(0);
  const classChosen = hasCharacterClass(options);
  const { length, lower, upper, digits, symbols, excludeAmbiguous } = options;

  useEffect(() => {
    if (!classChosen) return;
    // Cleared when the options change again or the panel closes: a late answer counts for nothing.
    let latest = true;
    generatePassword({ length, lower, upper, digits, symbols, excludeAmbiguous }).then(
      (password) => {
        if (!latest) return;
        setGenerated(password);
        setError("");
        onReveal(previewKey);
      },
      (reason: unknown) => {
        if (!latest) return;
        setGenerated("");
        setError(toAppError(reason).message);
        onHide(previewKey);
      },
    );
    return () => {
      latest = false;
    };
  }, [
    classChosen,
    length,
    lower,
    upper,
    digits,
    symbols,
    excludeAmbiguous,
    round,
    onReveal,
    onHide,
  ]);

  return (
    <div className="generator-panel">
      <span className="generator-length">
        <label>
          Length
          <input
            type="range"
            min={generatorMinLength}
            max={generatorMaxLength}
            step={1}
            value={length}
            aria-valuemin={generatorMinLength}
            aria-valuemax={generatorMaxLength}
            aria-valuenow={length}
            onChange={(event) => onOptions({ ...options, length: Number(event.target.value) })}
          />
        </label>
        <span className="generator-readout">{length}</span>
      </span>
      <span className="generator-options">
        {classChecks.map(([key, label]) => (
          <GeneratorPanelCheck
            key={key}
            label={label}
            checked={options[key]}
            onChange={(checked) => onOptions({ ...options, [key]: checked })}
          />
        ))}
      </span>
      {classChosen ? (
        <span className="secret-line">
          <span className="generator-preview">
            {generated !== "" && previewShown ? generated : secretMask}
          </span>
          <button
            type="button"
            className="ghost"
            disabled={generated === ""}
            onClick={() => onToggle(previewKey)}
          >
            {previewShown ? "Hide" : "Show"}
          </button>
        </span>
      ) : (
        <span className="hint">Choose at least one character type.</span>
      )}
      {error !== "" && <span className="error">{error}</span>}
      <span className="form-actions">
        <button
          type="button"
          className="ghost"
          disabled={!classChosen}
          onClick={() => setRound((count) => count + 1)}
        >
          Regenerate
        </button>
        <button
          type="button"
          className="primary"
          disabled={!classChosen || generated === ""}
          onClick={() => onUse(generated)}
        >
          Use this password
        </button>
        <button type="button" className="ghost" disabled={!classChosen} onClick={onSaveDefault}>
          Save as default
        </button>
        <button type="button" className="ghost" onClick={onClose}>
          Cancel
        </button>
      </span>
    </div>
  );
}
