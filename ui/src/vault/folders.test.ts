import { describe, expect, it } from "vitest";
import { homeCategoryId, makeEntry, vaultWith, workCategoryId } from "../testing/fixtures";
import type { Folder } from "./folders";
import {
  activeTagIn,
  entriesInFolder,
  folderCounts,
  folderShowing,
  mostFrequentCategory,
  newEntryDefaults,
} from "./folders";

const projectId = "p0000000-0000-4000-8000-000000000001";
const otherProjectId = "p0000000-0000-4000-8000-000000000002";
const deletedAt = "2025-02-01T00:00:00.000Z";

describe("folders", () => {
  const entries = [
    makeEntry({ id: "1", favorite: true, categoryId: workCategoryId, projectIds: [projectId] }),
    makeEntry({ id: "2", categoryId: homeCategoryId }),
    makeEntry({ id: "3", favorite: true, deletedAt, projectIds: [projectId] }),
    makeEntry({ id: "4", deletedAt: "" }),
  ];
  const ids = (folder: Folder) => entriesInFolder(entries, folder).map((entry) => entry.id);

  it("keep deleted entries to Recently deleted, in the vault's order", () => {
    expect(ids({ kind: "all" })).toEqual(["1", "2", "4"]);
    expect(ids({ kind: "favorites" })).toEqual(["1"]);
    expect(ids({ kind: "category", id: homeCategoryId })).toEqual(["2", "4"]);
    expect(ids({ kind: "project", id: projectId })).toEqual(["1"]);
    expect(ids({ kind: "deleted" })).toEqual(["3"]);
    const counts = folderCounts(entries);
    expect([counts.all, counts.favorites, counts.deleted]).toEqual([3, 1, 1]);
    expect(counts.byProject.get(projectId)).toBe(1);
  });

  it("a tag filter stays active only while the scope still carries the tag", () => {
    const scope = [makeEntry({ id: "t", tags: [" Work "] })];
    expect(activeTagIn("work", scope)).toBe("work");
    expect(activeTagIn("web", scope)).toBeNull();
  });
});

describe("a new entry's category", () => {
  it("in a project is the category most of its live entries use, the first met on a tie", () => {
    const inProject = (id: string, categoryId: string, extra = {}) =>
      makeEntry({ id, categoryId, projectIds: [projectId], ...extra });
    const vault = vaultWith([
      inProject("1", workCategoryId),
      inProject("2", homeCategoryId),
      inProject("3", homeCategoryId),
      inProject("4", workCategoryId),
      inProject("5", homeCategoryId, { deletedAt }),
    ]);
    expect(newEntryDefaults(vault, { kind: "project", id: projectId })).toEqual({
      categoryId: workCategoryId,
      projectId,
    });
    expect(mostFrequentCategory([])).toBeUndefined();
  });

  it("is the first category by sort order elsewhere, and the folder's own in a category", () => {
    const vault = vaultWith([]);
    vault.categories = [
      { id: "b", name: "B", sortOrder: 3 },
      { id: "a", name: "A", sortOrder: 1 },
      { id: "c", name: "C", sortOrder: 1 },
    ];
    expect(newEntryDefaults(vault, { kind: "favorites" })).toEqual({
      categoryId: "a",
      projectId: "",
    });
    expect(newEntryDefaults(vault, { kind: "project", id: projectId }).categoryId).toBe("a");
    expect(newEntryDefaults(vault, { kind: "category", id: "b" })).toEqual({
      categoryId: "b",
      projectId: "",
    });
  });
});

describe("after a save the entry stays in view", () => {
  const entry = makeEntry({ id: "x", categoryId: workCategoryId, projectIds: [otherProjectId] });
  it.each<[string, Folder, Folder]>([
    [
      "its old category opens its new one",
      { kind: "category", id: homeCategoryId },
      { kind: "category", id: workCategoryId },
    ],
    [
      "its own category stays",
      { kind: "category", id: workCategoryId },
      { kind: "category", id: workCategoryId },
    ],
    [
      "a project it left opens its first project",
      { kind: "project", id: projectId },
      { kind: "project", id: otherProjectId },
    ],
    ["Favorites without the star opens All items", { kind: "favorites" }, { kind: "all" }],
    ["Recently deleted opens All items", { kind: "deleted" }, { kind: "all" }],
    ["All items stays", { kind: "all" }, { kind: "all" }],
  ])("%s", (_, folder, expected) => {
    expect(folderShowing(folder, entry)).toEqual(expected);
  });

  it("a project it left opens All items when it has no project", () => {
    expect(folderShowing({ kind: "project", id: projectId }, { ...entry, projectIds: [] })).toEqual(
      {
        kind: "all",
      },
    );
  });
});
