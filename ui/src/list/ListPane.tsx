/**
 * The vault view's middle column: the open folder's entries narrowed by the
 * search and the tag filter, in the vault's order, with quick copy buttons;
 * the search field, New entry, the tag chips, Manage tags, a project's
 * header and, in Recently deleted, Empty Recently deleted. The vault view
 * owns the folder, the search, the tag filter and the selection; the list
 * only reports changes. Long lists render the rows near the scrolled view
 * only (useRowWindow.ts).
 */
import { memo, useId, useMemo, useRef, useState } from "react";
import { StrokeIcon } from "../icons/StrokeIcon";
import type { Entry, Project } from "../types";
import { copyToClipboard } from "../vault/clipboard";
import { sameFolder, type Folder } from "../vault/folders";
import { sameTag } from "../vault/tags";
import { trashDaysText } from "../vault/trash";
import { ProjectHeader } from "./ProjectHeader";
import {
  chipsBeforeMore,
  moreChipsLabel,
  searchKey,
  searchText,
  shownChips,
  tagChipOrder,
} from "./search";
import { useRowWindow } from "./useRowWindow";
import { UserText } from "../UserText";

export interface ListPaneProps {
  folder: Folder;
  entries: Entry[];
  tags: string[];
  query: string;
  tag: string | null;
  project: Project | null;
  selectedId: string | null;
  onQuery: (query: string) => void;
  onTag: (tag: string | null) => void;
  onSelect: (id: string) => void;
  onNew: () => void;
  onManageTags: () => void;
  onEmpty: () => void;
}

function emptyText(folder: Folder, folderHasEntries: boolean): string {
  if (folderHasEntries) return "No matching entries.";
  if (folder.kind === "deleted") return "Nothing in Recently deleted.";
  if (folder.kind === "favorites") return "No favorites yet. Star an entry to add it here.";
  return "No entries here yet. Use New entry to add one.";
}

export const ListPane = memo(function ListPane({
  folder,
  entries,
  tags,
  query,
  tag,
  project,
  selectedId,
  onQuery,
  onTag,
  onSelect,
  onNew,
  onManageTags,
  onEmpty,
}: ListPaneProps) {
  const [allChips, setAllChips] = useState(false);
  const [confirmingEmpty, setConfirmingEmpty] = useState(false);
  // Both belong to the folder they were opened in: another folder starts without them.
  const [stateFolder, setStateFolder] = useState(folder);
  if (!sameFolder(stateFolder, folder)) {
    setStateFolder(folder);
    setAllChips(false);
    setConfirmingEmpty(false);
  }
  const chipGroupId = useId();
  const pane = useRef<HTMLElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const inTrash = folder.kind === "deleted";

  const key = searchKey(query);
  // The searched texts are worked out once per list of entries, not per keystroke.
  const texts = useMemo(() => (key === "" ? null : entries.map(searchText)), [entries, key === ""]);
  const rows = useMemo(
    () =>
      entries.filter(
        (entry, index) =>
          (texts === null || texts[index]!.includes(key)) &&
          (tag === null || entry.tags.some((candidate) => sameTag(candidate, tag))),
      ),
    [entries, texts, key, tag],
  );
  const rowIds = useMemo(() => rows.map((entry) => entry.id), [rows]);
  const ordered = useMemo(() => tagChipOrder(tags, entries), [tags, entries]);
  const chips = shownChips(ordered, tag, allChips);
  const shown = useRowWindow(rowIds, pane, list);
  const now = inTrash ? Date.now() : 0;

  return (
    <section className="list-pane" aria-label="Entries" ref={pane}>
      {inTrash &&
        (confirmingEmpty ? (
          <div
            className="confirm-bar deleted-empty"
            role="group"
            aria-label="Confirm empty Recently deleted"
          >
            <p>Permanently delete everything in Recently deleted? This can&apos;t be undone.</p>
            <button
              type="button"
              className="danger"
              onClick={() => {
                setConfirmingEmpty(false);
                onEmpty();
              }}
            >
              Empty
            </button>
            <button type="button" className="ghost" onClick={() => setConfirmingEmpty(false)}>
              Cancel
            </button>
          </div>
        ) : (
          <button
            type="button"
            className="ghost danger-text deleted-empty"
            disabled={entries.length === 0}
            onClick={() => setConfirmingEmpty(true)}
          >
            Empty Recently deleted
          </button>
        ))}
      {folder.kind === "project" && project && <ProjectHeader key={project.id} project={project} />}
      <div className="list-toolbar">
        <input
          type="search"
          className="search"
          placeholder="Search entries"
          aria-label="Search entries"
          value={query}
          onChange={(event) => onQuery(event.target.value)}
        />
        {!inTrash && (
          <button
            type="button"
            className="primary new-entry"
            aria-label="New entry"
            onClick={onNew}
          >
            <StrokeIcon.plus />
            <span className="new-entry-label">New entry</span>
          </button>
        )}
      </div>
      {ordered.length > 0 && (
        <div className={allChips ? "list-tags is-open" : "list-tags"}>
          <div className="list-tag-chips" role="group" aria-label="Filter by tag" id={chipGroupId}>
            {chips.map((chip) => {
              const selected = tag !== null && sameTag(tag, chip);
              return (
                <button
                  key={chip}
                  type="button"
                  className={selected ? "tag selected" : "tag"}
                  aria-pressed={selected}
                  onClick={() => onTag(selected ? null : chip)}
                >
                  <UserText>{chip}</UserText>
                </button>
              );
            })}
          </div>
          {ordered.length > chipsBeforeMore && (
            <button
              type="button"
              className="text-action tag-more"
              aria-expanded={allChips}
              aria-controls={chipGroupId}
              onClick={() => setAllChips((open) => !open)}
            >
              {moreChipsLabel(ordered.length, allChips)}
            </button>
          )}
        </div>
      )}
      <button type="button" className="text-action manage-tags" onClick={onManageTags}>
        Manage tags
      </button>
      {rows.length === 0 ? (
        <p className="empty">{emptyText(folder, entries.length > 0)}</p>
      ) : (
        <ul
          className="entry-list"
          ref={list}
          style={
            shown.padTop > 0 || shown.padBottom > 0
              ? { paddingTop: shown.padTop, paddingBottom: shown.padBottom }
              : undefined
          }
        >
          {rows.slice(shown.start, shown.end).map((entry) => (
            <EntryRow
              key={entry.id}
              entry={entry}
              selected={entry.id === selectedId}
              daysText={inTrash && entry.deletedAt ? trashDaysText(entry.deletedAt, now) : null}
              onSelect={onSelect}
            />
          ))}
        </ul>
      )}
    </section>
  );
});

interface EntryRowProps {
  entry: Entry;
  selected: boolean;
  daysText: string | null;
  onSelect: (id: string) => void;
}

const EntryRow = memo(function EntryRow({ entry, selected, daysText, onSelect }: EntryRowProps) {
  return (
    <li className={selected ? "entry-row selected" : "entry-row"}>
      <button type="button" className="entry-select" onClick={() => onSelect(entry.id)}>
        <span className="entry-title">
          {entry.favorite && (
            <span className="entry-favorite">
              <span className="visually-hidden">Favorite. </span>
              <StrokeIcon.star filled />
            </span>
          )}
          <span className="entry-title-text">
            <UserText>{entry.title}</UserText>
          </span>
        </span>
        <span className="entry-user">
          <UserText>{entry.username}</UserText>
        </span>
        {daysText !== null && <span className="entry-days">{daysText}</span>}
      </button>
      <div className="entry-actions">
        <button
          type="button"
          aria-label={`Copy username for ${entry.title}`}
          onClick={() => void copyToClipboard(entry.username)}
        >
          <StrokeIcon.person />
        </button>
        <button
          type="button"
          aria-label={`Copy password for ${entry.title}`}
          onClick={() => void copyToClipboard(entry.password)}
        >
          <StrokeIcon.key />
        </button>
      </div>
    </li>
  );
});
