import { describe, expect, it } from "vitest";
import { defaultSettings } from "../testing/fixtures";
import { settingsEqual, stepFontSize, textScaleFor } from "./settings";

describe("text size", () => {
  it.each([
    ["sm", 1, "md"],
    ["lg", 1, "xl"],
    ["xl", 1, "xl"],
    ["md", -1, "sm"],
    ["sm", -1, "sm"],
    ["huge", 1, "sm"],
    ["huge", -1, "sm"],
  ] as const)("stepping %s by %d gives %s", (size, step, expected) => {
    expect(stepFontSize(size, step)).toBe(expected);
  });

  it("maps each size to its scale", () => {
    expect(["sm", "md", "lg", "xl"].map(textScaleFor)).toEqual(["0.9", "1", "1.12", "1.25"]);
  });
});

describe("settingsEqual", () => {
  it("tells apart settings that differ in any compared member, the generator's included", () => {
    const base = defaultSettings();
    expect(settingsEqual(base, defaultSettings())).toBe(true);
    expect(settingsEqual(base, { ...base, fontSize: "lg" })).toBe(false);
    expect(
      settingsEqual(base, { ...base, generator: { ...base.generator, excludeAmbiguous: true } }),
    ).toBe(false);
    expect(settingsEqual(base, { ...base, askToEnableTouchId: false })).toBe(false);
  });
});
