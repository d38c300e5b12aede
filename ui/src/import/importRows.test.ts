import { describe, expect, it } from "vitest";
import { defaultVault, homeCategoryId, makeEntry, vaultWith } from "../testing/fixtures";
import type { ImportPreview, ImportRow } from "../types";
import {
  duplicateKey,
  entryKeys,
  formatName,
  importCounts,
  importMessage,
  planImport,
  summaryLine,
} from "./importRows";

const row = (title: string, username = "ann", url?: string): ImportRow => ({
  title,
  username,
  password: "pw",
  ...(url === undefined ? {} : { url }),
});

const preview = (rows: ImportRow[]): ImportPreview => ({
  format: "chrome",
  rows,
  skipped: 0,
  truncated: false,
});

const choices = {
  categoryId: homeCategoryId,
  projectId: "",
  tagImported: true,
  skipDuplicates: true,
};
let ids = 0;
const newId = () => `id-${++ids}`;
const now = "2025-03-01T12:00:00.000Z";

describe("duplicates", () => {
  it("match title, username and first address trimmed and ignoring case, deleted entries included", () => {
    const keys = entryKeys([
      makeEntry({ id: "a", title: " Mail ", username: "ANN", urls: ["https://m.example", "x"] }),
      makeEntry({ id: "b", title: "Bank", username: "ann", deletedAt: now }),
    ]);
    expect(keys.has(duplicateKey("mail", "ann ", "HTTPS://M.EXAMPLE"))).toBe(true);
    expect(keys.has(duplicateKey("mail", "ann", "x"))).toBe(false);
    // A row without a url matches an entry without urls.
    expect(keys.has(duplicateKey("Bank", "ann", undefined))).toBe(true);
  });

  it("compare rows with the vault only: two identical rows are both imported", () => {
    const vault = vaultWith([makeEntry({ id: "a", title: "Mail", username: "ann" })]);
    const plan = planImport(
      preview([row("Shop"), row("Shop"), row("Mail")]),
      vault,
      choices,
      now,
      newId,
    );
    expect(plan.entries.map((entry) => entry.title)).toEqual(["Shop", "Shop"]);
    expect(plan.message).toBe("Imported 2 entries (1 duplicate skipped)");
  });

  it("are imported, and counted as importing, while Skip duplicates is off", () => {
    const vault = vaultWith([makeEntry({ id: "a", title: "Mail", username: "ann" })]);
    const rows = [row("Mail"), row("Shop")];
    const plan = planImport(
      preview(rows),
      vault,
      { ...choices, skipDuplicates: false },
      now,
      newId,
    );
    expect(plan.entries).toHaveLength(2);
    expect(plan.message).toBe("Imported 2 entries (0 duplicates skipped)");
    const counts = importCounts(rows, entryKeys(vault.entries), false);
    expect(summaryLine(counts, 1, false)).toBe(
      "2 found · 1 duplicate importing · 1 blank row skipped · 2 will import",
    );
  });
});

describe("the summary line and the message", () => {
  it("reads 12 found, 1 duplicate skipped, 0 blank rows skipped and 11 will import", () => {
    const vault = vaultWith([makeEntry({ id: "a", title: "Row 0", username: "ann" })]);
    const rows = Array.from({ length: 12 }, (_, index) => row(`Row ${index}`));
    const counts = importCounts(rows, entryKeys(vault.entries), true);
    expect(summaryLine(counts, 0, true)).toBe(
      "12 found · 1 duplicate skipped · 0 blank rows skipped · 11 will import",
    );
  });

  it("takes the singular for one entry and counts nothing for nothing", () => {
    expect(importMessage(1, 0)).toBe("Imported 1 entry (0 duplicates skipped)");
    expect(importMessage(0, 0)).toBe("Imported 0 entries (0 duplicates skipped)");
  });

  it("names the five formats and shows any other value as it is", () => {
    expect(["apple", "1password", "keepass"].map(formatName)).toEqual([
      "Apple Passwords",
      "1Password",
      "keepass",
    ]);
  });
});

describe("entries made from rows", () => {
  it("carry the row, the choices and one timestamp, members in the record's order", () => {
    const vault = defaultVault();
    vault.projects = [{ id: "p1", name: "Site", createdAt: now, updatedAt: now }];
    const plan = planImport(
      preview([
        {
          title: "Mail",
          username: "ann",
          password: "pw",
          url: "https://m",
          notes: "n",
          totpSecret: "S",
        },
        { title: "Bare", username: "", password: "", url: "" },
      ]),
      vault,
      { ...choices, projectId: "p1" },
      now,
      newId,
    );
    const [mail, bare] = plan.entries;
    expect(Object.keys(mail!)).toEqual([
      "id",
      "title",
      "username",
      "password",
      "urls",
      "notes",
      "totpSecret",
      "customFields",
      "tags",
      "categoryId",
      "projectIds",
      "passwordHistory",
      "favorite",
      "createdAt",
      "updatedAt",
    ]);
    expect(mail).toMatchObject({
      urls: ["https://m"],
      tags: ["imported"],
      categoryId: homeCategoryId,
      projectIds: ["p1"],
      favorite: false,
      createdAt: now,
      updatedAt: now,
    });
    expect(bare!.urls).toEqual([]);
    expect("notes" in bare! || "totpSecret" in bare! || "passwordChangedAt" in bare!).toBe(false);
  });

  it("take the vault's spelling of the imported tag, or none when tagging is off", () => {
    const vault = vaultWith([makeEntry({ id: "a", tags: [" Imported "], deletedAt: now })]);
    const tagged = planImport(preview([row("X")]), vault, choices, now, newId);
    expect(tagged.entries[0]!.tags).toEqual(["Imported"]);
    const untagged = planImport(
      preview([row("X")]),
      vault,
      { ...choices, tagImported: false },
      now,
      newId,
    );
    expect(untagged.entries[0]!.tags).toEqual([]);
  });
});
