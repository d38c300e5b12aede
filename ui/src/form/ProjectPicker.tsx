/**
 * The entry form's project field: chosen projects as pills, and a combobox
 * that suggests the projects not chosen yet. Enter chooses the active
 * suggestion and never sends the form; Backspace in an empty field removes
 * the last project. Ids of projects the vault no longer has show no pill.
 */
import { useId, useState, type KeyboardEvent } from "react";
import type { Project } from "../types";
import { projectSuggestions } from "./entryDraft";
import { useSuggestionList } from "./useSuggestionList";
import { UserText } from "../UserText";

export interface ProjectPickerProps {
  projectIds: string[];
  projects: Project[];
  onChange: (projectIds: string[]) => void;
}

export function ProjectPicker({ projectIds, projects, onChange }: ProjectPickerProps) {
  const [query, setQuery] = useState("");
  const captionId = useId();
  const listId = useId();
  const chosen = projectIds.flatMap((id) => {
    const project = projects.find((candidate) => candidate.id === id);
    return project ? [project] : [];
  });
  const options = projectSuggestions(projects, projectIds, query);
  const { open, activeIndex, setClosed, setActive, navigate } = useSuggestionList(
    options.length,
    true,
  );
  const optionId = (index: number) => `${listId}-option-${index}`;

  const choose = (project: Project) => {
    if (!projectIds.includes(project.id)) onChange([...projectIds, project.id]);
    setQuery("");
    setActive(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (navigate(event)) return;
    switch (event.key) {
      case "Enter": {
        event.preventDefault();
        const option = open && activeIndex !== null ? options[activeIndex] : undefined;
        if (option) choose(option);
        return;
      }
      case "Backspace":
        if (query === "" && chosen.length > 0) {
          const last = chosen[chosen.length - 1]!;
          onChange(projectIds.filter((id) => id !== last.id));
        }
        return;
    }
  };

  return (
    <div className="tag-field">
      <span className="field-caption" id={captionId}>
        Projects
      </span>
      <div className="tag-input">
        {chosen.map((project) => (
          <span key={project.id} className="tag static tag-pill">
            <UserText>{project.name}</UserText>
            <button
              type="button"
              className="tag-remove"
              aria-label={`Remove project ${project.name}`}
              onClick={() => onChange(projectIds.filter((id) => id !== project.id))}
            >
              ×
            </button>
          </span>
        ))}
        <input
          role="combobox"
          aria-labelledby={captionId}
          aria-autocomplete="list"
          aria-expanded={open}
          aria-controls={open ? listId : undefined}
          aria-activedescendant={open && activeIndex !== null ? optionId(activeIndex) : undefined}
          value={query}
          disabled={projects.length === 0}
          placeholder={projects.length === 0 ? "No projects yet" : "Add a project"}
          onFocus={() => {
            setClosed(false);
            setActive(0);
          }}
          onBlur={() => setClosed(true)}
          onChange={(event) => {
            setQuery(event.target.value);
            setClosed(false);
            setActive(0);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      {open && (
        <ul className="tag-suggest" role="listbox" id={listId} aria-label="Projects">
          {options.map((project, index) => (
            <li key={project.id} role="presentation">
              <button
                type="button"
                role="option"
                id={optionId(index)}
                className="tag-option"
                aria-selected={index === activeIndex}
                tabIndex={-1}
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => setActive(index)}
                onClick={() => choose(project)}
              >
                <UserText>{project.name}</UserText>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
