/**
 * What the vault view shows: the folders of the sidebar, the modes of the
 * detail pane and the overlay, and the pure functions that pick a folder's
 * entries, count them, choose a new entry's category and keep a saved entry
 * visible. Entries always keep the order of the vault's list; nothing here
 * sorts them.
 */
import type { Category, Entry, Project, Vault } from "../types";
import { sameTag } from "./tags";
import { isDeleted } from "./trash";
import type { StrokeIconName } from "../icons/StrokeIcon";

export type Folder =
  | { kind: "all" }
  | { kind: "favorites" }
  | { kind: "deleted" }
  | { kind: "category"; id: string }
  | { kind: "project"; id: string };

export type Mode =
  | { mode: "none" }
  | { mode: "new"; categoryId: string; projectId: string }
  | { mode: "view"; id: string }
  | { mode: "edit"; id: string }
  | { mode: "settings" }
  | { mode: "tags" }
  | { mode: "import" };

export const allFolder: Folder = Object.freeze({ kind: "all" });
export const favoritesFolder: Folder = Object.freeze({ kind: "favorites" });
export const deletedFolder: Folder = Object.freeze({ kind: "deleted" });
export const noMode: Mode = Object.freeze({ mode: "none" });

export function sameFolder(a: Folder, b: Folder): boolean {
  if (a.kind === "category" || a.kind === "project") return b.kind === a.kind && b.id === a.id;
  return a.kind === b.kind;
}

export function entriesInFolder(entries: readonly Entry[], folder: Folder): Entry[] {
  if (folder.kind === "deleted") return entries.filter(isDeleted);
  const live = entries.filter((entry) => !isDeleted(entry));
  switch (folder.kind) {
    case "favorites":
      return live.filter((entry) => entry.favorite === true);
    case "category":
      return live.filter((entry) => entry.categoryId === folder.id);
    case "project":
      return live.filter((entry) => entry.projectIds.includes(folder.id));
    case "all":
      return live;
  }
}

/** Categories by `sortOrder`, equal orders in their stored order. */
export function sortedCategories(categories: readonly Category[]): Category[] {
  return [...categories].sort((a, b) => a.sortOrder - b.sortOrder);
}

/** Projects by name, plain locale comparison. */
export function sortedProjects(projects: readonly Project[]): Project[] {
  return [...projects].sort((a, b) => a.name.localeCompare(b.name));
}

/** The category most entries use; a tie goes to the one met first. */
export function mostFrequentCategory(entries: readonly Entry[]): string | undefined {
  const counts = new Map<string, number>();
  let best: string | undefined;
  let bestCount = 0;
  for (const entry of entries) {
    const count = (counts.get(entry.categoryId) ?? 0) + 1;
    counts.set(entry.categoryId, count);
  }
  // Map iteration follows first insertion, so a tie keeps the category met first.
  for (const [id, count] of counts) {
    if (count > bestCount) {
      best = id;
      bestCount = count;
    }
  }
  return best;
}

export interface NewEntryDefaults {
  categoryId: string;
  projectId: string;
}

export function newEntryDefaults(vault: Vault, folder: Folder): NewEntryDefaults {
  const first = sortedCategories(vault.categories)[0]?.id ?? "";
  if (folder.kind === "category") return { categoryId: folder.id, projectId: "" };
  if (folder.kind === "project") {
    const live = vault.entries.filter(
      (entry) => !isDeleted(entry) && entry.projectIds.includes(folder.id),
    );
    return { categoryId: mostFrequentCategory(live) ?? first, projectId: folder.id };
  }
  return { categoryId: first, projectId: "" };
}

/** The folder to show after saving `entry` from the form, so the entry stays in view. */
export function folderShowing(folder: Folder, entry: Entry): Folder {
  if (folder.kind === "category") {
    return folder.id === entry.categoryId ? folder : { kind: "category", id: entry.categoryId };
  }
  if (folder.kind === "project") {
    if (entry.projectIds.includes(folder.id)) return folder;
    const firstProject = entry.projectIds[0];
    return firstProject === undefined ? allFolder : { kind: "project", id: firstProject };
  }
  if ((folder.kind === "favorites" && !entry.favorite) || folder.kind === "deleted") {
    return allFolder;
  }
  return folder;
}

export interface FolderCounts {
  all: number;
  favorites: number;
  deleted: number;
  byCategory: ReadonlyMap<string, number>;
  byProject: ReadonlyMap<string, number>;
}

/** The sidebar's counts: entries not deleted, except Recently deleted. */
export function folderCounts(entries: readonly Entry[]): FolderCounts {
  const byCategory = new Map<string, number>();
  const byProject = new Map<string, number>();
  let all = 0;
  let favorites = 0;
  for (const entry of entries) {
    if (isDeleted(entry)) continue;
    all += 1;
    if (entry.favorite === true) favorites += 1;
    byCategory.set(entry.categoryId, (byCategory.get(entry.categoryId) ?? 0) + 1);
    for (const id of new Set(entry.projectIds)) byProject.set(id, (byProject.get(id) ?? 0) + 1);
  }
  return { all, favorites, deleted: entries.length - all, byCategory, byProject };
}

/** Every distinct tag text (exact, untrimmed) of the entries, plain locale order. */
export function listTags(entries: readonly Entry[]): string[] {
  const tags = new Set<string>();
  for (const entry of entries) for (const tag of entry.tags) tags.add(tag);
  return [...tags].sort((a, b) => a.localeCompare(b));
}

/** The tag filter while some entry of the scope still carries it, else null. */
export function activeTagIn(tag: string | null, scope: readonly Entry[]): string | null {
  if (tag === null) return null;
  return scope.some((entry) => entry.tags.some((candidate) => sameTag(candidate, tag)))
    ? tag
    : null;
}

export function categoryIcon(category: Category): StrokeIconName {
  switch (category.name.trim().toLowerCase()) {
    case "home":
      return "house";
    case "work":
      return "briefcase";
    default:
      return "folder";
  }
}
