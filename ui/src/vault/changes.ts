/**
 * The vault's changes as pure functions, and the refusal checks of those
 * that can be refused. The provider checks refusals when a mutator is
 * called (to answer at once), and each change checks them again at its turn
 * in the save queue, against the vault current then: a change queued behind
 * another may find the vault different from what was shown.
 */
import type { Entry, Project, Settings, Vault } from "../types";
import { applyPasswordHistory } from "./passwordHistory";
import { refuse, type ChangeRefusal } from "./saveQueue";

export const enterNameNotice = "Enter a name.";
export const lastCategoryNotice = "The last category can't be deleted.";
export const categoryInUseNotice =
  "Items in this category are kept. Move them to another category before deleting this one.";

export function nameRefusal(name: string): string | null {
  return name.trim() === "" ? enterNameNotice : null;
}

export function deleteCategoryRefusal(vault: Vault, id: string): string | null {
  if (vault.categories.length <= 1) return lastCategoryNotice;
  if (vault.entries.some((entry) => entry.categoryId === id)) return categoryInUseNotice;
  return null;
}

export function addCategory(vault: Vault, id: string, name: string): Vault | ChangeRefusal {
  const refusal = nameRefusal(name);
  if (refusal) return refuse(refusal);
  const sortOrder =
    vault.categories.length === 0
      ? 0
      : Math.max(...vault.categories.map((category) => category.sortOrder)) + 1;
  return { ...vault, categories: [...vault.categories, { id, name: name.trim(), sortOrder }] };
}

export function renameCategory(vault: Vault, id: string, name: string): Vault | ChangeRefusal {
  const refusal = nameRefusal(name);
  if (refusal) return refuse(refusal);
  return {
    ...vault,
    categories: vault.categories.map((category) =>
      category.id === id ? { ...category, name: name.trim() } : category,
    ),
  };
}

export function deleteCategory(vault: Vault, id: string): Vault | ChangeRefusal {
  const refusal = deleteCategoryRefusal(vault, id);
  if (refusal) return refuse(refusal);
  return { ...vault, categories: vault.categories.filter((category) => category.id !== id) };
}

export function addProject(
  vault: Vault,
  id: string,
  name: string,
  now: string,
): Vault | ChangeRefusal {
  const refusal = nameRefusal(name);
  if (refusal) return refuse(refusal);
  const project: Project = { id, name: name.trim(), createdAt: now, updatedAt: now };
  return { ...vault, projects: [...vault.projects, project] };
}

export function renameProject(
  vault: Vault,
  id: string,
  name: string,
  now: string,
): Vault | ChangeRefusal {
  const refusal = nameRefusal(name);
  if (refusal) return refuse(refusal);
  return {
    ...vault,
    projects: vault.projects.map((project) =>
      project.id === id ? { ...project, name: name.trim(), updatedAt: now } : project,
    ),
  };
}

export function updateProjectDetails(
  vault: Vault,
  id: string,
  client: string,
  notes: string,
  now: string,
): Vault {
  return {
    ...vault,
    projects: vault.projects.map((project) => {
      if (project.id !== id) return project;
      const { client: _client, notes: _notes, ...rest } = project;
      const updated: Project = { ...rest, updatedAt: now };
      if (client.trim() !== "") updated.client = client.trim();
      if (notes.trim() !== "") updated.notes = notes.trim();
      return updated;
    }),
  };
}

export function deleteProject(vault: Vault, id: string, now: string): Vault {
  return {
    ...vault,
    projects: vault.projects.filter((project) => project.id !== id),
    entries: vault.entries.map((entry) =>
      entry.projectIds.includes(id)
        ? {
            ...entry,
            projectIds: entry.projectIds.filter((projectId) => projectId !== id),
            updatedAt: now,
          }
        : entry,
    ),
  };
}

/**
 * Puts the entry in place of the stored one with its id (or at the end),
 * with its password history brought up to date. Projects deleted by a
 * change queued before this one are dropped from its `projectIds`, which
 * would otherwise name projects the vault no longer has.
 */
export function saveEntry(vault: Vault, entry: Entry, now: string): Vault {
  const index = vault.entries.findIndex((existing) => existing.id === entry.id);
  const projectIds = new Set(vault.projects.map((project) => project.id));
  const known = entry.projectIds.every((id) => projectIds.has(id))
    ? entry
    : { ...entry, projectIds: entry.projectIds.filter((id) => projectIds.has(id)) };
  const saved = applyPasswordHistory(vault.entries[index], known, now);
  const entries =
    index === -1
      ? [...vault.entries, saved]
      : vault.entries.map((existing, i) => (i === index ? saved : existing));
  return { ...vault, entries };
}

function updateEntry(vault: Vault, id: string, update: (entry: Entry) => Entry): Vault {
  return {
    ...vault,
    entries: vault.entries.map((entry) => (entry.id === id ? update(entry) : entry)),
  };
}

export function deleteEntry(vault: Vault, id: string, now: string): Vault {
  return updateEntry(vault, id, (entry) =>
    entry.deletedAt ? entry : { ...entry, deletedAt: now, updatedAt: now },
  );
}

export function restoreEntry(vault: Vault, id: string, now: string): Vault {
  return updateEntry(vault, id, (entry) => {
    if (entry.deletedAt === undefined) return entry;
    const { deletedAt: _deletedAt, ...rest } = entry;
    return { ...rest, updatedAt: now };
  });
}

export function deleteEntryPermanently(vault: Vault, id: string): Vault {
  return { ...vault, entries: vault.entries.filter((entry) => entry.id !== id) };
}

export function emptyRecentlyDeleted(vault: Vault): Vault {
  return { ...vault, entries: vault.entries.filter((entry) => !entry.deletedAt) };
}

export function importEntries(vault: Vault, entries: readonly Entry[]): Vault {
  return { ...vault, entries: [...vault.entries, ...entries] };
}

export function updateSettings(vault: Vault, settings: Settings): Vault {
  return { ...vault, settings };
}
