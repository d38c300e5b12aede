import { describe, expect, it } from "vitest";
import { fixedNow, makeEntry } from "../testing/fixtures";
import { dayMs, isDeleted, purgeExpiredEntries, trashDaysLeft, trashDaysText } from "./trash";

const ago = (ms: number) => new Date(fixedNow - ms).toISOString();

describe("Recently deleted boundaries", () => {
  it("keeps an entry deleted exactly 30 days ago and purges one a millisecond older", () => {
    const entries = [
      makeEntry({ id: "exactly", deletedAt: ago(30 * dayMs) }),
      makeEntry({ id: "older", deletedAt: ago(30 * dayMs + 1) }),
      makeEntry({ id: "unparsable", deletedAt: "yesterday" }),
      makeEntry({ id: "empty", deletedAt: "" }),
      makeEntry({ id: "live" }),
    ];
    expect(purgeExpiredEntries(entries, fixedNow).map((entry) => entry.id)).toEqual([
      "exactly",
      "unparsable",
      "empty",
      "live",
    ]);
  });

  it.each([
    ["29 days and 23 hours ago", ago(29 * dayMs + 23 * 3_600_000), "1 day left"],
    ["30 days and one hour ago", ago(30 * dayMs + 3_600_000), "0 days left"],
    ["just now", ago(0), "30 days left"],
    ["an unparsable time", "not a date", "30 days left"],
    ["two days in the future", ago(-2 * dayMs), "32 days left"],
  ])("an entry deleted %s shows %s", (_, deletedAt, text) => {
    expect(trashDaysText(deletedAt, fixedNow)).toBe(text);
  });

  it("counts an entry as deleted only with a non-empty deletedAt", () => {
    expect(isDeleted(makeEntry({ id: "1", deletedAt: "x" }))).toBe(true);
    expect(isDeleted(makeEntry({ id: "2", deletedAt: "" }))).toBe(false);
    expect(isDeleted(makeEntry({ id: "3" }))).toBe(false);
    expect(trashDaysLeft(ago(45 * dayMs), fixedNow)).toBe(0);
  });
});
