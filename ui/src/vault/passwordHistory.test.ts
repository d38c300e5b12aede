import { describe, expect, it } from "vitest";
import { makeEntry } from "../testing/fixtures";
import { applyPasswordHistory } from "./passwordHistory";

const now = "2025-03-01T12:00:00.000Z";

describe("applyPasswordHistory", () => {
  it("leaves a new entry and an unchanged password alone", () => {
    const entry = makeEntry({ id: "1", password: "same" });
    expect(applyPasswordHistory(undefined, entry, now)).toBe(entry);
    expect(applyPasswordHistory(makeEntry({ id: "1", password: "same" }), entry, now)).toBe(entry);
  });

  it("puts the old password first, dated when it was set, or at creation without that date", () => {
    const stored = makeEntry({ id: "1", password: "old", createdAt: "2024-01-01T00:00:00.000Z" });
    const saved = applyPasswordHistory(stored, { ...stored, password: "new" }, now);
    expect(saved.passwordHistory).toEqual([
      { password: "old", changedAt: "2024-01-01T00:00:00.000Z" },
    ]);
    expect(saved.passwordChangedAt).toBe(now);

    const dated = { ...stored, passwordChangedAt: "2024-06-01T00:00:00.000Z" };
    expect(
      applyPasswordHistory(dated, { ...dated, password: "new" }, now).passwordHistory[0],
    ).toEqual({
      password: "old",
      changedAt: "2024-06-01T00:00:00.000Z",
    });
  });

  it("adds nothing when the history already starts with the stored password", () => {
    const history = [{ password: "old", changedAt: "2024-01-01T00:00:00.000Z" }];
    const stored = makeEntry({ id: "1", password: "old" });
    const saved = applyPasswordHistory(
      stored,
      { ...stored, password: "new", passwordHistory: history },
      now,
    );
    expect(saved.passwordHistory).toEqual(history);
    expect(saved.passwordChangedAt).toBe(now);
  });

  it("keeps the newest ten items when an eleventh arrives", () => {
    const history = Array.from({ length: 10 }, (_, i) => ({ password: `p${i}`, changedAt: now }));
    const stored = makeEntry({ id: "1", password: "old", passwordHistory: history });
    const saved = applyPasswordHistory(stored, { ...stored, password: "new" }, now);
    expect(saved.passwordHistory).toHaveLength(10);
    expect(saved.passwordHistory[0]!.password).toBe("old");
    expect(saved.passwordHistory[9]!.password).toBe("p8");
  });
});
