/**
 * The tag manager overlay: every tag of the entries not deleted, with its
 * count, filterable by name. Choosing a tag filters the entry list by it;
 * each row renames, merges or deletes its tag in every entry, deleted ones
 * included (the counts shown are those of the entries not deleted).
 *
 * A row that goes back to its buttons (after Enter or Escape in its name
 * field, or an answer to its question) has the focus put on the button that
 * started the change. A rename or a merge shows the row under its new name
 * only once the save queue has applied it, so the request waits until a
 * render shows that button.
 */
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { summarizeTags } from "../vault/tags";
import { isDeleted } from "../vault/trash";
import { useVault } from "../vault/VaultProvider";
import { TagRow } from "./TagRow";

export interface TagManagerProps {
  activeTag: string | null;
  onClose: () => void;
  onApply: (name: string) => void;
  onActiveTag: (name: string | null) => void;
}

export function TagManager({ activeTag, onClose, onApply, onActiveTag }: TagManagerProps) {
  const { vault } = useVault();
  const [filter, setFilter] = useState("");
  const [focusLabel, setFocusLabel] = useState<string | null>(null);
  const section = useRef<HTMLElement>(null);
  const tags = useMemo(
    () => summarizeTags(vault.entries.filter((entry) => !isDeleted(entry))),
    [vault.entries],
  );
  const names = useMemo(() => tags.map((tag) => tag.name), [tags]);
  const key = filter.trim().toLowerCase();
  const shown = key === "" ? tags : tags.filter((tag) => tag.name.toLowerCase().includes(key));

  useLayoutEffect(() => {
    if (focusLabel === null) return;
    const button = Array.from(section.current?.querySelectorAll("button") ?? []).find(
      (candidate) => candidate.getAttribute("aria-label") === focusLabel,
    );
    if (!button) return;
    button.focus();
    setFocusLabel(null);
  });

  return (
    <section className="tag-manager" aria-label="Manage tags" ref={section}>
      <div className="detail-header">
        <h2>Tags</h2>
        <div className="detail-header-actions">
          <button type="button" className="ghost" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
      <input
        className="search"
        placeholder="Filter tags"
        aria-label="Filter tags"
        value={filter}
        onChange={(event) => setFilter(event.target.value)}
      />
      {tags.length === 0 ? (
        <p className="empty">No tags yet. Add tags when editing an entry.</p>
      ) : shown.length === 0 ? (
        <p className="empty">No matching tags.</p>
      ) : (
        <ul className="nav-list">
          {shown.map((tag) => (
            <TagRow
              key={tag.name.toLowerCase()}
              name={tag.name}
              count={tag.count}
              names={names}
              activeTag={activeTag}
              onApply={onApply}
              onActiveTag={onActiveTag}
              onFocusButton={setFocusLabel}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
