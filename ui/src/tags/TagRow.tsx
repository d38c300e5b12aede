/**
 * One tag of the tag manager: idle (the name, its count, rename and delete),
 * editing its name, or confirming a delete or a merge. Renaming onto another
 * tag of the list (ignoring case) asks to merge first; a change of case only
 * never asks. When the tag being changed is the entry list's filter, the
 * filter follows it (to the new name, or off after a delete). When the row
 * goes back to its buttons, it asks the manager to focus the button that
 * started the change, under the tag's name as it is now.
 */
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { StrokeIcon } from "../icons/StrokeIcon";
import { pluralize } from "../pluralize";
import { enterNameNotice } from "../vault/changes";
import { sameTag } from "../vault/tags";
import { useVault } from "../vault/VaultProvider";
import { ConfirmBar } from "./ConfirmBar";
import { UserText } from "../UserText";

export interface TagRowProps {
  name: string;
  count: number;
  /** Every tag name of the list, to find a merge target. */
  names: readonly string[];
  activeTag: string | null;
  onApply: (name: string) => void;
  onActiveTag: (name: string | null) => void;
  /** Asks for the focus on the button with this label, once it is shown. */
  onFocusButton: (label: string) => void;
}

export const renameTagLabel = (name: string) => `Rename tag ${name}`;
export const deleteTagLabel = (name: string) => `Delete tag ${name}`;

type RowMode = "idle" | "edit" | "delete" | "merge";

export function TagRow({
  name,
  count,
  names,
  activeTag,
  onApply,
  onActiveTag,
  onFocusButton,
}: TagRowProps) {
  const { renameTag, deleteTag, showNotice } = useVault();
  const [mode, setMode] = useState<RowMode>("idle");
  const [edited, setEdited] = useState(name);
  const [target, setTarget] = useState("");
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (mode === "edit") input.current?.focus();
  }, [mode]);

  const follow = (next: string | null) => {
    if (activeTag !== null && sameTag(activeTag, name)) onActiveTag(next);
  };

  const applyRename = (to: string) => {
    const final = renameTag(name, to);
    if (final === null) return;
    follow(final);
    setMode("idle");
    onFocusButton(renameTagLabel(final));
  };

  const rename = () => {
    const typed = edited.trim();
    if (typed === "") {
      showNotice(enterNameNotice);
      return;
    }
    if (typed === name) {
      setMode("idle");
      onFocusButton(renameTagLabel(name));
      return;
    }
    const other = names.find((candidate) => sameTag(candidate, typed) && !sameTag(candidate, name));
    if (other !== undefined) {
      setTarget(other);
      setMode("merge");
      return;
    }
    applyRename(typed);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      rename();
    } else if (event.key === "Escape") {
      event.preventDefault();
      setEdited(name);
      setMode("idle");
      onFocusButton(renameTagLabel(name));
    }
  };

  if (mode === "edit") {
    return (
      <li className="nav-row">
        <input
          ref={input}
          className="nav-input"
          aria-label={renameTagLabel(name)}
          value={edited}
          onChange={(event) => setEdited(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </li>
    );
  }

  if (mode === "delete") {
    return (
      <li>
        <ConfirmBar
          filled
          label="Confirm delete"
          message={
            <>
              Remove &apos;<UserText>{name}</UserText>&apos; from{" "}
              {pluralize(count, "entry", "entries")}?
            </>
          }
          onYes={() => {
            deleteTag(name);
            follow(null);
            setMode("idle");
          }}
          onNo={() => {
            setMode("idle");
            onFocusButton(deleteTagLabel(name));
          }}
        />
      </li>
    );
  }

  if (mode === "merge") {
    return (
      <li>
        <ConfirmBar
          label="Confirm merge"
          message={
            <>
              Merge &apos;<UserText>{name}</UserText>&apos; into &apos;
              <UserText>{target}</UserText>&apos;? {pluralize(count, "entry", "entries")} affected
            </>
          }
          onYes={() => applyRename(target)}
          onNo={() => setMode("edit")}
        />
      </li>
    );
  }

  return (
    <li className="nav-row">
      <button type="button" className="nav-select" onClick={() => onApply(name)}>
        <span className="nav-label">
          <UserText>{name}</UserText>
        </span>
      </button>
      <span className="nav-count">{count}</span>
      <span className="row-actions">
        <button
          type="button"
          aria-label={renameTagLabel(name)}
          onClick={() => {
            setEdited(name);
            setMode("edit");
          }}
        >
          <StrokeIcon.pencil />
        </button>
        <button type="button" aria-label={deleteTagLabel(name)} onClick={() => setMode("delete")}>
          <StrokeIcon.trash />
        </button>
      </span>
    </li>
  );
}
