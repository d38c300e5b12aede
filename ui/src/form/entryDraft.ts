/**
 * The entry form's pure parts: what the form holds while the user types
 * (`EntryDraft`), the suggestions of its project and tag pickers, and
 * `finishEntry`, which checks a draft and builds the entry to save.
 *
 * Only the title and the two-factor secret are checked; every other field is
 * saved as given. Project ids that the vault no longer has (a project deleted
 * while the form was open) are dropped, so the save is not refused for them.
 */
import { parseTotp, TotpError, totpErrorText } from "../totp";
import type { CustomField, Entry, Project } from "../types";
import { addTag } from "../vault/tags";

export interface CustomFieldRow extends CustomField {
  /** A key for the row's place in the list; never saved. */
  key: string;
}

export interface EntryDraft {
  title: string;
  notes: string;
  username: string;
  password: string;
  urls: string[];
  categoryId: string;
  projectIds: string[];
  tags: string[];
  tagDraft: string;
  totpSecret: string;
  customFields: CustomFieldRow[];
}

export const titleRequired = "Enter a title";

/** The text trimmed, or undefined when nothing is left. */
export function optionalText(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** Projects not chosen yet whose name contains the query, by name. */
export function projectSuggestions(
  projects: readonly Project[],
  chosen: readonly string[],
  query: string,
): Project[] {
  const needle = query.trim().toLowerCase();
  return projects
    .filter((project) => !chosen.includes(project.id))
    .filter((project) => project.name.toLowerCase().includes(needle))
    .sort((a, b) => a.name.localeCompare(b.name));
}

export interface TagOption {
  id: string;
  name: string;
  /** An offer to create `name` as a new tag ("Create" and the name), not a known tag. */
  creates: boolean;
}

/**
 * Known tags that contain the draft and are not on the entry yet; when none
 * does, an offer to create the draft as a new tag (unless the entry has it).
 */
export function tagSuggestions(
  tags: readonly string[],
  draft: string,
  known: readonly string[],
  listId: string,
): TagOption[] {
  const typed = draft.trim();
  if (typed === "") return [];
  const needle = typed.toLowerCase();
  const onEntry = new Set(tags.map((tag) => tag.toLowerCase()));
  const names = known.filter(
    (tag) => tag.toLowerCase().includes(needle) && !onEntry.has(tag.toLowerCase()),
  );
  const options =
    names.length > 0
      ? names.map((name) => ({ name, creates: false }))
      : onEntry.has(needle)
        ? []
        : [{ name: typed, creates: true }];
  return options.map((option, index) => ({ id: `${listId}-option-${index}`, ...option }));
}

/** Adds each comma-separated piece of `text` to the tags. */
export function addTagPieces(
  tags: readonly string[],
  pieces: readonly string[],
  known: readonly string[],
): string[] {
  return pieces.reduce<string[]>((list, piece) => addTag(list, piece, known), [...tags]);
}

export type FinishedEntry = { entry: Entry } | { titleError: string } | { totpError: string };

export interface FinishContext {
  /** The stored entry being edited, or null for a new one. */
  stored: Entry | null;
  /** The id of a new entry. */
  newId: string;
  now: string;
  knownTags: readonly string[];
  /** The ids of the vault's projects as they are now. */
  projectIds: ReadonlySet<string>;
}

export function finishEntry(draft: EntryDraft, context: FinishContext): FinishedEntry {
  const title = draft.title.trim();
  if (title === "") return { titleError: titleRequired };
  const totpSecret = optionalText(draft.totpSecret);
  if (totpSecret !== undefined) {
    const parsed = parseTotp(totpSecret);
    if (parsed instanceof TotpError) return { totpError: totpErrorText(parsed.code) };
  }
  const { stored, now } = context;
  const customFields = draft.customFields
    .filter((field) => field.label.trim() !== "" || field.value !== "")
    .map((field) => ({ label: field.label.trim(), value: field.value, hidden: field.hidden }));
  const tags = addTagPieces(draft.tags, draft.tagDraft.split(","), context.knownTags);
  const entry: Entry = {
    id: stored?.id ?? context.newId,
    title,
    username: draft.username.trim(),
    password: draft.password,
    urls: draft.urls.map((url) => url.trim()).filter((url) => url !== ""),
    customFields,
    tags,
    categoryId: draft.categoryId,
    projectIds: draft.projectIds.filter((id) => context.projectIds.has(id)),
    passwordHistory: stored?.passwordHistory ?? [],
    favorite: stored?.favorite ?? false,
    createdAt: stored?.createdAt ?? now,
    updatedAt: now,
  };
  const notes = optionalText(draft.notes);
  if (notes !== undefined) entry.notes = notes;
  if (totpSecret !== undefined) entry.totpSecret = totpSecret;
  if (stored?.passwordChangedAt !== undefined) entry.passwordChangedAt = stored.passwordChangedAt;
  if (stored?.deletedAt !== undefined) entry.deletedAt = stored.deletedAt;
  return { entry };
}
