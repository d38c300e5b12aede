import { describe, expect, it } from "vitest";
import { makeEntry } from "../testing/fixtures";
import { addTag, removeTagFromEntries, renameTagInEntries, sameTag, summarizeTags } from "./tags";

const now = "2025-03-01T12:00:00.000Z";

describe("tag functions", () => {
  it("compares tags trimmed and without case", () => {
    expect(sameTag(" Work ", "work")).toBe(true);
    expect(sameTag("work", "works")).toBe(false);
  });

  it.each([
    ["a blank tag", ["a"], "  ", [], ["a"]],
    ["a tag already there in another case", ["Work"], " work ", [], ["Work"]],
    ["a new tag, trimmed", ["a"], " b ", [], ["a", "b"]],
    ["a tag whose known spelling wins", [], "WORK", ["home", "Work"], ["Work"]],
  ])("addTag with %s", (_, tags, tag, known, expected) => {
    expect(addTag(tags, tag, known)).toEqual(expected);
  });

  it("summarizes each tag once per entry under its first trimmed spelling, sorted ignoring case", () => {
    const entries = [
      makeEntry({ id: "1", tags: [" beta ", "BETA", ""] }),
      makeEntry({ id: "2", tags: ["Beta", "alpha", "   "] }),
      makeEntry({ id: "3", tags: ["Älpha"] }),
    ];
    expect(summarizeTags(entries)).toEqual([
      { name: "alpha", count: 1 },
      { name: "Älpha", count: 1 },
      { name: "beta", count: 2 },
    ]);
  });

  it("renaming onto an existing tag merges into its first spelling, one per entry", () => {
    const entries = [
      makeEntry({ id: "1", tags: ["work ", "x"] }),
      makeEntry({ id: "2", tags: ["web", "", "Web"] }),
      makeEntry({ id: "3", tags: ["web", "work"], deletedAt: now }),
      makeEntry({ id: "4", tags: ["other"] }),
    ];
    const result = renameTagInEntries(entries, "web", "Work", now);
    expect(result.final).toBe("work");
    expect(result.changed).toBe(true);
    expect(result.entries.map((entry) => entry.tags)).toEqual([
      ["work ", "x"],
      ["work"],
      ["work"],
      ["other"],
    ]);
    expect(result.entries[0]).toBe(entries[0]);
    expect(result.entries[1]!.updatedAt).toBe(now);
    expect(result.entries[3]).toBe(entries[3]);
  });

  it("a change of case only keeps the new spelling as typed", () => {
    const entries = [makeEntry({ id: "1", tags: ["web"] })];
    const result = renameTagInEntries(entries, "web", "Web", now);
    expect(result.final).toBe("Web");
    expect(result.entries[0]!.tags).toEqual(["Web"]);
  });

  it("renaming a tag no entry has changes nothing", () => {
    const entries = [makeEntry({ id: "1", tags: ["a"] })];
    expect(renameTagInEntries(entries, "b", "c", now)).toEqual({
      entries,
      final: "c",
      changed: false,
    });
  });

  it("removing a tag drops every spelling of it and stamps only those entries", () => {
    const entries = [makeEntry({ id: "1", tags: ["Web", " web", "x"] }), makeEntry({ id: "2" })];
    const result = removeTagFromEntries(entries, "WEB", now);
    expect(result.changed).toBe(true);
    expect(result.entries[0]!.tags).toEqual(["x"]);
    expect(result.entries[0]!.updatedAt).toBe(now);
    expect(result.entries[1]).toBe(entries[1]);
    expect(removeTagFromEntries(entries, "none", now).changed).toBe(false);
  });
});
