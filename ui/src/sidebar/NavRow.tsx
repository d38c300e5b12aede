/**
 * One category or project in the sidebar: idle (select, count, rename and
 * delete buttons), renaming (a name field) or confirming a delete.
 */
import { useState } from "react";
import { StrokeIcon, type StrokeIconName } from "../icons/StrokeIcon";
import { NameInput } from "./NameInput";
import { UserText } from "../UserText";

export interface NavRowProps {
  name: string;
  count: number;
  selected: boolean;
  icon: StrokeIconName;
  onSelect: () => void;
  onRename: (name: string) => void;
  onDelete: () => void;
  confirmText?: string;
}

type RowState = "idle" | "renaming" | "confirming";

export function NavRow({
  name,
  count,
  selected,
  icon,
  onSelect,
  onRename,
  onDelete,
  confirmText = "Delete?",
}: NavRowProps) {
  const [state, setState] = useState<RowState>("idle");
  const Icon = StrokeIcon[icon];

  if (state === "renaming") {
    return (
      <li className="nav-row">
        <NameInput
          label={`Rename ${name}`}
          initial={name}
          onSave={(text) => {
            onRename(text);
            setState("idle");
          }}
          onCancel={() => setState("idle")}
        />
      </li>
    );
  }

  if (state === "confirming") {
    return (
      <li className="nav-row confirming">
        <span className="nav-label">{confirmText}</span>
        <button
          type="button"
          className="danger"
          onClick={() => {
            onDelete();
            setState("idle");
          }}
        >
          Yes
        </button>
        <button type="button" className="text-action" onClick={() => setState("idle")}>
          No
        </button>
      </li>
    );
  }

  return (
    <li className={selected ? "nav-row selected" : "nav-row"}>
      <button
        type="button"
        className="nav-select"
        aria-current={selected ? "true" : undefined}
        onClick={onSelect}
      >
        <Icon />
        <span className="nav-label">
          <UserText>{name}</UserText>
        </span>
      </button>
      <span className="nav-count">{count}</span>
      <span className="row-actions">
        <button type="button" aria-label={`Rename ${name}`} onClick={() => setState("renaming")}>
          <StrokeIcon.pencil />
        </button>
        <button type="button" aria-label={`Delete ${name}`} onClick={() => setState("confirming")}>
          <StrokeIcon.trash />
        </button>
      </span>
    </li>
  );
}
