/**
 * The entry list's search and tag chips. A search looks at the title, the
 * username, the web addresses, the notes and the tags as one lower-cased
 * text, for the query trimmed and lower-cased as a plain substring;
 * passwords, custom fields, two-factor secrets and the names of categories
 * and projects are never searched. Pure functions.
 */
import type { Entry } from "../types";
import { sameTag } from "../vault/tags";

/** Tag chips shown before the "more" button. */
export const chipsBeforeMore = 6;

/** The text a search looks through, lower-cased. */
export function searchText(entry: Entry): string {
  return [
    entry.title,
    entry.username,
    entry.urls.join(" "),
    entry.notes ?? "",
    entry.tags.join(" "),
  ]
    .join("\n")
    .toLowerCase();
}

/** The query as it is compared: trimmed and lower-cased; empty matches everything. */
export function searchKey(query: string): string {
  return query.trim().toLowerCase();
}

export function matchesSearch(entry: Entry, query: string): boolean {
  const key = searchKey(query);
  return key === "" || searchText(entry).includes(key);
}

/** The list's tags by how many entries carry each (exact text), then by name ignoring case and accents. */
export function tagChipOrder(tags: readonly string[], entries: readonly Entry[]): string[] {
  const counts = new Map<string, number>();
  for (const entry of entries) {
    for (const tag of new Set(entry.tags)) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  return [...tags].sort(
    (a, b) =>
      (counts.get(b) ?? 0) - (counts.get(a) ?? 0) ||
      a.localeCompare(b, undefined, { sensitivity: "base" }),
  );
}

/**
 * The chips shown: all of them when opened or when there are few; else the
 * first six, with the active tag's chip brought to the front when it is
 * further back.
 */
export function shownChips(
  ordered: readonly string[],
  active: string | null,
  showAll: boolean,
): string[] {
  if (showAll || ordered.length <= chipsBeforeMore) return [...ordered];
  const activeAt = active === null ? -1 : ordered.findIndex((tag) => sameTag(tag, active));
  if (activeAt <= 0) return ordered.slice(0, chipsBeforeMore);
  const activeChip = ordered[activeAt]!;
  return [activeChip, ...ordered.filter((_, index) => index !== activeAt)].slice(
    0,
    chipsBeforeMore,
  );
}

/** The label of the button after the chips, when there are more than six. */
export function moreChipsLabel(chipCount: number, showAll: boolean): string {
  return showAll ? "Show less" : `+${chipCount - chipsBeforeMore} more`;
}
