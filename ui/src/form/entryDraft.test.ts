import { describe, expect, it } from "vitest";
import { homeCategoryId, makeEntry } from "../testing/fixtures";
import type { Project } from "../types";
import {
  finishEntry,
  projectSuggestions,
  tagSuggestions,
  type EntryDraft,
  type FinishContext,
} from "./entryDraft";

const now = "2025-03-01T12:00:00.000Z";
const liveProject = "p0000000-0000-4000-8000-000000000001";
const goneProject = "p0000000-0000-4000-8000-000000000009";

function draft(fields: Partial<EntryDraft> = {}): EntryDraft {
  return {
    title: "Mail",
    notes: "",
    username: "",
    password: "",
    urls: [""],
    categoryId: homeCategoryId,
    projectIds: [],
    tags: [],
    tagDraft: "",
    totpSecret: "",
    customFields: [],
    ...fields,
  };
}

const context: FinishContext = {
  stored: null,
  newId: "e0000000-0000-4000-8000-000000000001",
  now,
  knownTags: ["Work", "Personal"],
  projectIds: new Set([liveProject]),
};

function finished(fields: Partial<EntryDraft>, over: Partial<FinishContext> = {}) {
  const result = finishEntry(draft(fields), { ...context, ...over });
  if (!("entry" in result)) throw new Error(`refused: ${JSON.stringify(result)}`);
  return result.entry;
}

describe("finishing the entry form", () => {
  it("refuses a title of spaces and a two-factor secret that does not parse", () => {
    expect(finishEntry(draft({ title: "   " }), context)).toEqual({ titleError: "Enter a title" });
    expect(
      finishEntry(
        draft({ totpSecret: "otpauth://totp/x?secret=JBSWY3DP&algorithm=SHA-256" }),
        context,
      ),
    ).toEqual({
      totpError: "Use SHA1, SHA256, or SHA512.",
    });
    expect(finishEntry(draft({ totpSecret: "not base32!" }), context)).toEqual({
      totpError:
        "That two-factor secret couldn't be read. Paste the setup key or the otpauth:// link.",
    });
  });

  it("trims what it trims, keeps the password and secret as typed, and leaves out what is empty", () => {
    const entry = finished({
      title: "  Mail ",
      username: " ann ",
      password: " p4ss ",
      notes: "   ",
      totpSecret: "  jbsw y3dp ",
      urls: [" https://a.example ", "   ", ""],
    });
    expect(entry).toMatchObject({
      id: context.newId,
      title: "Mail",
      username: "ann",
      password: " p4ss ",
      totpSecret: "jbsw y3dp",
      urls: ["https://a.example"],
      favorite: false,
      passwordHistory: [],
      createdAt: now,
      updatedAt: now,
    });
    expect("notes" in entry).toBe(false);
    expect("totpSecret" in finished({ totpSecret: "  " })).toBe(false);
    expect(finished({ urls: [] }).urls).toEqual([]);
  });

  it("drops blank custom fields and keeps one with a label of spaces and a value", () => {
    const entry = finished({
      customFields: [
        { key: "1", label: " ", value: "", hidden: false },
        { key: "2", label: "  ", value: " pin ", hidden: true },
        { key: "3", label: " Door ", value: "", hidden: false },
      ],
    });
    expect(entry.customFields).toEqual([
      { label: "", value: " pin ", hidden: true },
      { label: "Door", value: "", hidden: false },
    ]);
  });

  it("adds the text left in the tag field, each piece once, in the known spelling", () => {
    const entry = finished({ tags: ["work"], tagDraft: "personal, Work ,travel,," });
    expect(entry.tags).toEqual(["work", "Personal", "travel"]);
  });

  it("drops project ids that the vault no longer has", () => {
    expect(finished({ projectIds: [goneProject, liveProject] }).projectIds).toEqual([liveProject]);
  });

  it("carries history, favourite, deletion and dates over from the stored entry", () => {
    const stored = makeEntry({
      id: "kept",
      favorite: true,
      passwordChangedAt: "2025-02-01T00:00:00.000Z",
      passwordHistory: [{ password: "old", changedAt: "2025-01-01T00:00:00.000Z" }],
      deletedAt: "2025-02-20T00:00:00.000Z",
    });
    const entry = finished({}, { stored });
    expect(entry).toMatchObject({
      id: "kept",
      favorite: true,
      passwordChangedAt: stored.passwordChangedAt,
      passwordHistory: stored.passwordHistory,
      deletedAt: stored.deletedAt,
      createdAt: stored.createdAt,
      updatedAt: now,
    });
  });
});

describe("picker suggestions", () => {
  const project = (id: string, name: string): Project => ({
    id,
    name,
    createdAt: now,
    updatedAt: now,
  });
  it("offer the projects not chosen whose name contains the query, by name", () => {
    const projects = [project("1", "Zeta site"), project("2", "Alpha site"), project("3", "Beta")];
    expect(projectSuggestions(projects, ["3"], " SITE ").map((p) => p.name)).toEqual([
      "Alpha site",
      "Zeta site",
    ]);
    expect(projectSuggestions(projects, [], "").map((p) => p.id)).toEqual(["2", "3", "1"]);
  });

  it("offer known tags containing the draft, else to create it unless the entry has it", () => {
    const known = ["Work", "Workshop", "Home"];
    expect(tagSuggestions([], " wor", known, "list")).toEqual([
      { id: "list-option-0", name: "Work", creates: false },
      { id: "list-option-1", name: "Workshop", creates: false },
    ]);
    expect(tagSuggestions(["work"], "work", known, "list").map((o) => o.name)).toEqual([
      "Workshop",
    ]);
    expect(tagSuggestions([], "travel ", known, "list")).toEqual([
      { id: "list-option-0", name: "travel", creates: true },
    ]);
    expect(tagSuggestions(["Travel"], "travel", known, "list")).toEqual([]);
    expect(tagSuggestions([], "  ", known, "list")).toEqual([]);
  });
});
