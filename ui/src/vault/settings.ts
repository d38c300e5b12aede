/** Settings helpers: equality for "nothing changed", and the text scale. */
import type { Settings } from "../types";

export const fontSizes = Object.freeze(["sm", "md", "lg", "xl"] as const);

const textScales: Readonly<Record<string, string>> = Object.freeze({
  sm: "0.9",
  md: "1",
  lg: "1.12",
  xl: "1.25",
});

/** The `--text-scale` value of a font-size setting ("1" for an unknown size). */
export function textScaleFor(fontSize: string): string {
  return Object.hasOwn(textScales, fontSize) ? textScales[fontSize]! : "1";
}

/** The size `step` places further, held at both ends; an unknown size stands before "sm". */
export function stepFontSize(fontSize: string, step: 1 | -1): string {
  const index = (fontSizes as readonly string[]).indexOf(fontSize);
  const next = Math.min(fontSizes.length - 1, Math.max(0, index + step));
  return fontSizes[next]!;
}

export function settingsEqual(a: Settings, b: Settings): boolean {
  return (
    a.autoLockMinutes === b.autoLockMinutes &&
    a.clipboardClearSeconds === b.clipboardClearSeconds &&
    a.theme === b.theme &&
    a.revealSeconds === b.revealSeconds &&
    a.backupsToKeep === b.backupsToKeep &&
    a.generator.length === b.generator.length &&
    a.generator.lower === b.generator.lower &&
    a.generator.upper === b.generator.upper &&
    a.generator.digits === b.generator.digits &&
    a.generator.symbols === b.generator.symbols &&
    a.generator.excludeAmbiguous === b.generator.excludeAmbiguous &&
    a.showMascot === b.showMascot &&
    a.fontSize === b.fontSize &&
    a.biometricReauthDays === b.biometricReauthDays &&
    a.askToEnableTouchId === b.askToEnableTouchId
  );
}
