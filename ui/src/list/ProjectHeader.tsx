/**
 * The header above a project's entry list: its client and notes, and a form
 * to edit both. The vault state trims them and drops a member left empty.
 */
import { useState, type FormEvent } from "react";
import type { Project } from "../types";
import { useVault } from "../vault/VaultProvider";
import { UserText } from "../UserText";

export interface ProjectHeaderProps {
  project: Project;
}

export function ProjectHeader({ project }: ProjectHeaderProps) {
  const { updateProjectDetails } = useVault();
  const [editing, setEditing] = useState(false);
  const [client, setClient] = useState("");
  const [notes, setNotes] = useState("");

  const startEditing = () => {
    setClient(project.client ?? "");
    setNotes(project.notes ?? "");
    setEditing(true);
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    updateProjectDetails(project.id, client, notes);
    setEditing(false);
  };

  if (editing) {
    return (
      <form className="project-header editing" onSubmit={save}>
        <label>
          Client
          <input value={client} onChange={(event) => setClient(event.target.value)} />
        </label>
        <label>
          Notes
          <textarea rows={3} value={notes} onChange={(event) => setNotes(event.target.value)} />
        </label>
        <div className="form-actions">
          <button type="submit" className="primary">
            Save
          </button>
          <button type="button" className="ghost" onClick={() => setEditing(false)}>
            Cancel
          </button>
        </div>
      </form>
    );
  }

  return (
    <div className="project-header">
      <p className="project-client">
        {project.client?.trim() ? <UserText>{project.client.trim()}</UserText> : "No client"}
      </p>
      <p className="project-notes">
        {project.notes?.trim() ? <UserText>{project.notes.trim()}</UserText> : "No project notes"}
      </p>
      <button type="button" className="ghost" onClick={startEditing}>
        Edit
      </button>
    </div>
  );
}
