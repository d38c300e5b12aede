import { describe, expect, it } from "vitest";
import { strengthHint } from "./strengthHint";

describe("strengthHint", () => {
  it.each([
    ["", "A few random words is a better hint of strength than a short complex password."],
    ["abc", "3 characters, 1 character class. At least 12 are required."],
    ["a", "1 character, 1 character class. At least 12 are required."],
    ["abcdefghijkl", "12 characters, 1 character class."],
    ["aB3 !", "5 characters, 4 character classes. At least 12 are required."],
    // Lo letters and non-Nd numbers belong to no class; astral characters count once.
    ["日本Ⅻ", "3 characters, 0 character classes. At least 12 are required."],
    ["😀😀😀😀😀😀😀😀😀😀😀😀", "12 characters, 1 character class."],
  ])("hints %j as %j", (password, hint) => {
    expect(strengthHint(password)).toBe(hint);
  });
});
