/**
 * Tag functions. Tags are compared trimmed and lower-cased everywhere; the
 * spelling kept is the one met first. Pure: entries are never changed in
 * place, changed entries are new objects.
 */
import type { Entry } from "../types";

function tagKey(tag: string): string {
  return tag.trim().toLowerCase();
}

export function sameTag(a: string, b: string): boolean {
  return tagKey(a) === tagKey(b);
}

/** Adds a tag unless it is blank or already there; a known tag lends its spelling. */
export function addTag(tags: readonly string[], tag: string, known: readonly string[]): string[] {
  const trimmed = tag.trim();
  if (trimmed === "" || tags.some((existing) => sameTag(existing, trimmed))) return [...tags];
  const spelling = known.find((candidate) => sameTag(candidate, trimmed)) ?? trimmed;
  return [...tags, spelling];
}

export interface TagSummary {
  name: string;
  count: number;
}

/** One summary per tag, named by its first spelling, counting each entry once. */
export function summarizeTags(entries: readonly Entry[]): TagSummary[] {
  const byKey = new Map<string, TagSummary>();
  for (const entry of entries) {
    const seen = new Set<string>();
    for (const tag of entry.tags) {
      const key = tagKey(tag);
      if (key === "" || seen.has(key)) continue;
      seen.add(key);
      const summary = byKey.get(key);
      if (summary) summary.count += 1;
      else byKey.set(key, { name: tag.trim(), count: 1 });
    }
  }
  return [...byKey.values()].sort((a, b) =>
    a.name.localeCompare(b.name, undefined, { sensitivity: "base" }),
  );
}

export interface TagRename {
  entries: Entry[];
  final: string;
  changed: boolean;
}

/**
 * Renames (or merges) `from` into `to` (already trimmed, not empty) in every
 * entry, deleted ones included. Renaming onto a tag that exists elsewhere
 * takes that tag's spelling; a change of case only keeps `to` as given.
 */
export function renameTagInEntries(
  entries: readonly Entry[],
  from: string,
  to: string,
  now: string,
): TagRename {
  const key = tagKey(from);
  const toKey = to.toLowerCase();
  let final = to;
  if (toKey !== key) {
    found: for (const entry of entries) {
      for (const tag of entry.tags) {
        if (tagKey(tag) === toKey) {
          final = tag.trim();
          break found;
        }
      }
    }
  }
  let changed = false;
  const renamed = entries.map((entry) => {
    if (!entry.tags.some((tag) => tagKey(tag) === key)) return entry;
    const kept: string[] = [];
    const keptKeys = new Set<string>();
    let differs = false;
    for (const tag of entry.tags) {
      const tagK = tagKey(tag);
      if (tagK === "") {
        differs = true;
        continue;
      }
      const next = tagK === key ? final : tag;
      const nextKey = tagKey(next);
      if (keptKeys.has(nextKey)) {
        differs = true;
        continue;
      }
      keptKeys.add(nextKey);
      if (next !== tag) differs = true;
      kept.push(next);
    }
    if (!differs) return entry;
    changed = true;
    return { ...entry, tags: kept, updatedAt: now };
  });
  return { entries: renamed, final, changed };
}

export interface TagRemoval {
  entries: Entry[];
  changed: boolean;
}

/** Removes every spelling of a tag from every entry. */
export function removeTagFromEntries(
  entries: readonly Entry[],
  tag: string,
  now: string,
): TagRemoval {
  const key = tagKey(tag);
  let changed = false;
  const result = entries.map((entry) => {
    if (!entry.tags.some((existing) => tagKey(existing) === key)) return entry;
    changed = true;
    return {
      ...entry,
      tags: entry.tags.filter((existing) => tagKey(existing) !== key),
      updatedAt: now,
    };
  });
  return { entries: result, changed };
}
