/**
 * The generator section: a copy of the stored generator defaults that the
 * slider and check boxes change, saved by "Save as default". The copy goes
 * back to the stored defaults whenever they change (from here or from the
 * entry form's generator). It is saved as it stands, even with no class
 * ticked: the generator reports that itself when it is used.
 */
import { useState } from "react";
import { generatorMaxLength, generatorMinLength } from "../form/GeneratorPanel";
import { generatorDefaultsSaved } from "../form/EntryForm";
import type { GeneratorSettings } from "../types";
import { useVault } from "../vault/VaultProvider";
import { SettingsCheck } from "./controls";

const generatorChecks = [
  ["lower", "Lowercase"],
  ["upper", "Uppercase"],
  ["digits", "Digits"],
  ["symbols", "Symbols"],
  ["excludeAmbiguous", "Avoid look-alikes"],
] as const;

function generatorKey(options: GeneratorSettings): string {
  const { length, lower, upper, digits, symbols, excludeAmbiguous } = options;
  return JSON.stringify([length, lower, upper, digits, symbols, excludeAmbiguous]);
}

export interface GeneratorCheckboxesProps {
  options: GeneratorSettings;
  onOptions: (options: GeneratorSettings) => void;
}

export function GeneratorCheckboxes({ options, onOptions }: GeneratorCheckboxesProps) {
  return (
    <div className="generator-options">
      {generatorChecks.map(([key, label]) => (
        <SettingsCheck
          key={key}
          label={label}
          checked={options[key]}
          onChange={(checked) => onOptions({ ...options, [key]: checked })}
        />
      ))}
    </div>
  );
}

export function GeneratorDefaults() {
  const { vault, updateSettings, showNotice } = useVault();
  const stored = vault.settings.generator;
  const storedKey = generatorKey(stored);
  const [copy, setCopy] = useState({ key: storedKey, options: stored });
  if (copy.key !== storedKey) setCopy({ key: storedKey, options: stored });
  const options = copy.key === storedKey ? copy.options : stored;
  const setOptions = (next: GeneratorSettings) => setCopy({ key: storedKey, options: next });

  return (
    <>
      <div className="settings-field">
        <span className="field-caption" id="generator-length-label">
          Length
        </span>
        <div className="settings-slider">
          <input
            type="range"
            min={generatorMinLength}
            max={generatorMaxLength}
            step={1}
            value={options.length}
            aria-labelledby="generator-length-label"
            aria-valuemin={generatorMinLength}
            aria-valuemax={generatorMaxLength}
            aria-valuenow={options.length}
            onChange={(event) => setOptions({ ...options, length: Number(event.target.value) })}
          />
          <span className="settings-readout">{options.length} characters</span>
        </div>
      </div>
      <GeneratorCheckboxes options={options} onOptions={setOptions} />
      <div className="form-actions">
        <button
          type="button"
          className="secondary"
          onClick={() => {
            void updateSettings({ ...vault.settings, generator: { ...options } });
            showNotice(generatorDefaultsSaved);
          }}
        >
          Save as default
        </button>
      </div>
    </>
  );
}
