/**
 * The page's side of a CSV import, as pure functions: which rows duplicate
 * an entry of the vault, the preview's counts and summary line, the entries
 * made from the rows, and the message after an import.
 *
 * A row duplicates an entry when title, username and address (the entry's
 * first web address, the row's `url`) agree, each trimmed and lower-cased,
 * a missing value counting as empty. Only entries of the vault count,
 * deleted ones included; rows are never compared with each other, so two
 * identical rows of one file are both imported.
 */
import { pluralize } from "../pluralize";
import type { Entry, ImportPreview, ImportRow, Vault } from "../types";
import { addTag, summarizeTags } from "../vault/tags";

export const formatNames: Readonly<Record<string, string>> = Object.freeze({
  apple: "Apple Passwords",
  chrome: "Chrome",
  firefox: "Firefox",
  bitwarden: "Bitwarden",
  "1password": "1Password",
});

/** How many rows the preview lists by title; the rest are counted. */
export const shownTitleCount = 10;

export const importedTag = "imported";

export const backupWarningSuffix =
  ". Saved, but the backup could not be written. It will be tried again on the next save.";

export function formatName(format: string): string {
  return Object.hasOwn(formatNames, format) ? formatNames[format]! : format;
}

function keyPart(value: string | undefined): string {
  return (value ?? "").trim().toLowerCase();
}

export function duplicateKey(title: string, username: string, address: string | undefined): string {
  return [keyPart(title), keyPart(username), keyPart(address)].join("\u0000");
}

/** The keys of the vault's entries, deleted ones included. */
export function entryKeys(entries: readonly Entry[]): Set<string> {
  return new Set(entries.map((entry) => duplicateKey(entry.title, entry.username, entry.urls[0])));
}

export function isDuplicate(row: ImportRow, keys: ReadonlySet<string>): boolean {
  return keys.has(duplicateKey(row.title, row.username, row.url));
}

export interface ImportCounts {
  found: number;
  duplicates: number;
  willImport: number;
  skippedDuplicates: number;
}

export function importCounts(
  rows: readonly ImportRow[],
  keys: ReadonlySet<string>,
  skipDuplicates: boolean,
): ImportCounts {
  const found = rows.length;
  const duplicates = rows.filter((row) => isDuplicate(row, keys)).length;
  return {
    found,
    duplicates,
    willImport: skipDuplicates ? found - duplicates : found,
    skippedDuplicates: skipDuplicates ? duplicates : 0,
  };
}

export function summaryLine(
  counts: ImportCounts,
  blankRows: number,
  skipDuplicates: boolean,
): string {
  const duplicates = pluralize(counts.duplicates, "duplicate", "duplicates");
  return [
    `${counts.found} found`,
    `${duplicates} ${skipDuplicates ? "skipped" : "importing"}`,
    `${pluralize(blankRows, "blank row", "blank rows")} skipped`,
    `${counts.willImport} will import`,
  ].join(" \u00b7 ");
}

export function importMessage(made: number, skippedDuplicates: number): string {
  return `Imported ${pluralize(made, "entry", "entries")} (${pluralize(
    skippedDuplicates,
    "duplicate",
    "duplicates",
  )} skipped)`;
}

export interface ImportChoices {
  categoryId: string;
  /** Empty for none. */
  projectId: string;
  tagImported: boolean;
  skipDuplicates: boolean;
}

export interface RowEntryContext {
  choices: ImportChoices;
  /** The vault's tag names, whose spelling a new "imported" tag takes. */
  knownTags: readonly string[];
  now: string;
  newId: () => string;
}

/** One new entry from a row, members in the record's order; no `passwordChangedAt`, no `deletedAt`. */
export function importRowToEntry(row: ImportRow, context: RowEntryContext): Entry {
  const { choices, now } = context;
  return {
    id: context.newId(),
    title: row.title,
    username: row.username,
    password: row.password,
    urls: row.url !== undefined && row.url !== "" ? [row.url] : [],
    ...(row.notes !== undefined ? { notes: row.notes } : {}),
    ...(row.totpSecret !== undefined ? { totpSecret: row.totpSecret } : {}),
    customFields: [],
    tags: choices.tagImported ? addTag([], importedTag, context.knownTags) : [],
    categoryId: choices.categoryId,
    projectIds: choices.projectId === "" ? [] : [choices.projectId],
    passwordHistory: [],
    favorite: false,
    createdAt: now,
    updatedAt: now,
  };
}

export interface ImportPlan {
  entries: Entry[];
  skippedDuplicates: number;
  message: string;
}

/** The entries an import makes from the preview, and its message. */
export function planImport(
  preview: ImportPreview,
  vault: Vault,
  choices: ImportChoices,
  now: string,
  newId: () => string,
): ImportPlan {
  const keys = entryKeys(vault.entries);
  const knownTags = summarizeTags(vault.entries).map((tag) => tag.name);
  const entries: Entry[] = [];
  let skippedDuplicates = 0;
  for (const row of preview.rows) {
    if (choices.skipDuplicates && isDuplicate(row, keys)) {
      skippedDuplicates += 1;
      continue;
    }
    entries.push(importRowToEntry(row, { choices, knownTags, now, newId }));
  }
  return { entries, skippedDuplicates, message: importMessage(entries.length, skippedDuplicates) };
}
