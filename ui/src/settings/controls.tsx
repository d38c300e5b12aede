/** The building blocks of the Settings panel: sections, selects and check boxes. */
import { useId, type ReactNode } from "react";
import type { Choice } from "./choices";

export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  const headingId = useId();
  return (
    <section className="settings-section" aria-labelledby={headingId}>
      <h3 id={headingId}>{title}</h3>
      {children}
    </section>
  );
}

export interface SettingsSelectProps<T extends string | number> {
  label: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange: (value: T) => void;
}

/** A labelled select; numbers are written back as numbers, texts as texts. */
export function SettingsSelect<T extends string | number>({
  label,
  value,
  choices,
  onChange,
}: SettingsSelectProps<T>) {
  return (
    <label className="settings-field">
      <span className="field-caption">{label}</span>
      <select
        className="settings-short"
        value={String(value)}
        onChange={(event) => {
          const chosen = choices.find((choice) => String(choice.value) === event.target.value);
          if (chosen) onChange(chosen.value);
        }}
      >
        {choices.map((choice) => (
          <option key={String(choice.value)} value={String(choice.value)}>
            {choice.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export interface SettingsCheckProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  className?: string;
  onChange: (checked: boolean) => void;
}

export function SettingsCheck({
  label,
  checked,
  disabled = false,
  className = "import-check",
  onChange,
}: SettingsCheckProps) {
  return (
    <label className={className}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}

/** The numbers of a list as choices, labelled by `label`. */
export function numberChoices(
  values: readonly number[],
  label: (value: number) => string,
): Choice<number>[] {
  return values.map((value) => ({ value, label: label(value) }));
}
