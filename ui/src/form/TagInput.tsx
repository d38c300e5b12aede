/**
 * The entry form's tag field: tags as pills, and a combobox that suggests
 * known tags or offers to create the typed one. Enter adds the active
 * suggestion (else the typed text) and never sends the form; a comma adds
 * the typed text; pasted text is split at commas. A known tag lends its
 * spelling. Backspace in an empty field removes the last tag.
 */
import { useId, type KeyboardEvent } from "react";
import { addTag } from "../vault/tags";
import { addTagPieces, tagSuggestions } from "./entryDraft";
import { useSuggestionList } from "./useSuggestionList";
import { UserText } from "../UserText";

export interface TagInputProps {
  tags: string[];
  draft: string;
  known: string[];
  onTags: (tags: string[]) => void;
  onDraft: (draft: string) => void;
}

export function TagInput({ tags, draft, known, onTags, onDraft }: TagInputProps) {
  const captionId = useId();
  const listId = useId();
  const options = tagSuggestions(tags, draft, known, listId);
  const { open, activeIndex, setClosed, setActive, navigate } = useSuggestionList(
    options.length,
    false,
  );

  const add = (tag: string) => {
    onTags(addTag(tags, tag, known));
    onDraft("");
    setActive(null);
  };

  const onType = (text: string) => {
    if (text.includes(",")) {
      const pieces = text.split(",");
      const last = pieces.pop() ?? "";
      onTags(addTagPieces(tags, pieces, known));
      onDraft(last);
      setActive(null);
      return;
    }
    onDraft(text);
    setClosed(false);
    setActive(0);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (navigate(event)) return;
    switch (event.key) {
      case "Enter": {
        event.preventDefault();
        const option = open && activeIndex !== null ? options[activeIndex] : undefined;
        add(option ? option.name : draft);
        return;
      }
      case ",":
        event.preventDefault();
        add(draft);
        return;
      case "Backspace":
        if (draft === "" && tags.length > 0) onTags(tags.slice(0, -1));
        return;
    }
  };

  return (
    <div className="tag-field">
      <span className="field-caption" id={captionId}>
        Tags
      </span>
      <div className="tag-input">
        {tags.map((tag, index) => (
          <span key={`${index}-${tag}`} className="tag static tag-pill">
            <UserText>{tag}</UserText>
            <button
              type="button"
              className="tag-remove"
              aria-label={`Remove tag ${tag}`}
              onClick={() => onTags(tags.filter((candidate) => candidate !== tag))}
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
          aria-activedescendant={
            open && activeIndex !== null ? options[activeIndex]?.id : undefined
          }
          value={draft}
          onBlur={() => setClosed(true)}
          onChange={(event) => onType(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </div>
      {open && (
        <ul className="tag-suggest" role="listbox" id={listId} aria-label="Tag suggestions">
          {options.map((option, index) => (
            <li key={option.id} role="presentation">
              <button
                type="button"
                role="option"
                id={option.id}
                className="tag-option"
                aria-selected={index === activeIndex}
                tabIndex={-1}
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => setActive(index)}
                onClick={() => add(option.name)}
              >
                {option.creates ? (
                  <>
                    Create &quot;<UserText>{option.name}</UserText>&quot;
                  </>
                ) : (
                  <UserText>{option.name}</UserText>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
