import { describe, expect, it } from "vitest";
import {
  autoLockChoices,
  autoLockLabel,
  clipboardClearChoices,
  daysLabel,
  withCurrentOption,
} from "./choices";

describe("withCurrentOption", () => {
  it.each([
    ["keeps the fixed order when the stored value is listed", autoLockChoices, 0, [5, 15, 30, 0]],
    [
      "sorts a stored auto-lock of 10 in, computer sleep first",
      autoLockChoices,
      10,
      [0, 5, 10, 15, 30],
    ],
    ["offers a stored clipboard time of 45", clipboardClearChoices, 45, [10, 20, 30, 45, 60]],
  ])("%s", (_, choices, stored, expected) => {
    expect(withCurrentOption(choices, stored)).toEqual(expected);
  });
});

describe("labels", () => {
  it("names the auto-lock choices, with the singular for one", () => {
    expect([0, 1, 5].map(autoLockLabel)).toEqual([
      "Only when the computer sleeps or locks",
      "1 minute",
      "5 minutes",
    ]);
    expect(daysLabel(14)).toBe("14 days");
  });
});
