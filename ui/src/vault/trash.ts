/**
 * Recently deleted: an entry with a non-empty `deletedAt` stays there for 30
 * days and is purged at the first unlock after that. A `deletedAt` that does
 * not parse is never purged and counts as 30 days left.
 */
import type { Entry } from "../types";

export const dayMs = 86_400_000;
export const trashDays = 30;

export function isDeleted(entry: Entry): boolean {
  return typeof entry.deletedAt === "string" && entry.deletedAt.length > 0;
}

export function trashDaysLeft(deletedAt: string, now: number): number {
  const deleted = Date.parse(deletedAt);
  if (Number.isNaN(deleted)) return trashDays;
  return Math.max(0, trashDays - Math.floor((now - deleted) / dayMs));
}

export function trashDaysText(deletedAt: string, now: number): string {
  const days = trashDaysLeft(deletedAt, now);
  return days === 1 ? "1 day left" : `${days} days left`;
}

function isExpired(entry: Entry, now: number): boolean {
  if (!isDeleted(entry)) return false;
  const deleted = Date.parse(entry.deletedAt!);
  return !Number.isNaN(deleted) && now - deleted > trashDays * dayMs;
}

/** The entries without those deleted more than 30 days before `now`. */
export function purgeExpiredEntries(entries: readonly Entry[], now: number): Entry[] {
  return entries.filter((entry) => !isExpired(entry, now));
}
