/**
 * The fixed choices of the Settings panel's selects and their labels. A
 * stored value outside a list (set by an older version, or by hand) is
 * offered too, sorted in, so the select always shows what is stored.
 */
import { pluralize } from "../pluralize";

export interface Choice<T extends string | number> {
  value: T;
  label: string;
}

export const autoLockChoices: readonly number[] = Object.freeze([5, 15, 30, 0]);
export const reauthDayChoices: readonly number[] = Object.freeze([7, 14, 30, 60]);
export const clipboardClearChoices: readonly number[] = Object.freeze([10, 20, 30, 60]);
export const revealChoices: readonly number[] = Object.freeze([5, 15, 30, 60]);
export const backupsToKeepChoices: readonly number[] = Object.freeze(
  Array.from({ length: 20 }, (_, index) => index + 1),
);

export const themeChoices: readonly Choice<string>[] = Object.freeze([
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
]);

export const fontSizeChoices: readonly Choice<string>[] = Object.freeze([
  { value: "sm", label: "Small" },
  { value: "md", label: "Medium" },
  { value: "lg", label: "Large" },
  { value: "xl", label: "Extra large" },
]);

/** The list as it is when it holds `stored`; else with `stored` added, smallest first. */
export function withCurrentOption(choices: readonly number[], stored: number): number[] {
  if (choices.includes(stored)) return [...choices];
  return [...choices, stored].sort((a, b) => a - b);
}

export function autoLockLabel(minutes: number): string {
  return minutes === 0
    ? "Only when the computer sleeps or locks"
    : pluralize(minutes, "minute", "minutes");
}

export const daysLabel = (days: number) => pluralize(days, "day", "days");
export const secondsLabel = (seconds: number) => pluralize(seconds, "second", "seconds");
export const plainNumberLabel = (value: number) => String(value);
