/**
 * The form that creates or edits an entry in the detail pane. It edits every
 * field the user sees; its password field has the generator panel. On Save
 * it checks the title and the two-factor secret, builds the entry
 * (entryDraft.ts) and hands it to `onSave`, whose promise settles with the
 * save: the form stays, with everything typed, until the vault view takes
 * it away after a successful save; after a failed one (the save queue shows
 * why) it stays as it was, ready to be sent again.
 */
import { useId, useMemo, useRef, useState, type FormEvent } from "react";
import { passwordInputProps } from "../app/passwordInput";
import { useReveal } from "../hooks/useReveal";
import type { Entry, GeneratorSettings, Vault } from "../types";
import { sortedCategories, sortedProjects } from "../vault/folders";
import { summarizeTags } from "../vault/tags";
import { isDeleted } from "../vault/trash";
import { useVault } from "../vault/VaultProvider";
import { finishEntry, type CustomFieldRow, type EntryDraft } from "./entryDraft";
import { GeneratorPanel, previewKey } from "./GeneratorPanel";
import { ProjectPicker } from "./ProjectPicker";
import { TagInput } from "./TagInput";

export interface EntryFormProps {
  vault: Vault;
  entry: Entry | null;
  categoryId: string;
  projectIds: string[];
  generator: GeneratorSettings;
  onGenerator: (options: GeneratorSettings) => void;
  /** Settles with the save: resolves when it succeeded, rejects when it failed. */
  onSave: (entry: Entry) => Promise<void>;
  onCancel: () => void;
}

export const generatorDefaultsSaved = "Generator defaults saved.";
const passwordKey = "password";
const totpHelp =
  "Paste the setup key or the otpauth:// link from the site. Leave blank if you don't use one.";

function rowKey(): string {
  return crypto.randomUUID();
}

function startingDraft(entry: Entry | null, categoryId: string, projectIds: string[]): EntryDraft {
  return {
    title: entry?.title ?? "",
    notes: entry?.notes ?? "",
    username: entry?.username ?? "",
    password: entry?.password ?? "",
    urls: entry && entry.urls.length > 0 ? [...entry.urls] : [""],
    categoryId: entry?.categoryId ?? categoryId,
    projectIds: entry ? [...entry.projectIds] : [...projectIds],
    tags: entry ? [...entry.tags] : [],
    tagDraft: "",
    totpSecret: entry?.totpSecret ?? "",
    customFields: (entry?.customFields ?? []).map((field) => ({ ...field, key: rowKey() })),
  };
}

export function EntryForm({
  vault,
  entry,
  categoryId,
  projectIds,
  generator,
  onGenerator,
  onSave,
  onCancel,
}: EntryFormProps) {
  const { updateSettings, showNotice } = useVault();
  const [draft, setDraft] = useState(() => startingDraft(entry, categoryId, projectIds));
  const [titleError, setTitleError] = useState("");
  const [totpError, setTotpError] = useState("");
  const [generatorOpen, setGeneratorOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  // One id for a new entry, kept across attempts to save it.
  const [newId] = useState(() => crypto.randomUUID());
  const { isShown, reveal, hide, toggle } = useReveal(
    vault.settings.revealSeconds,
    entry?.id ?? "new",
  );
  const titleInput = useRef<HTMLInputElement>(null);
  const totpInput = useRef<HTMLInputElement>(null);
  const passwordCaptionId = useId();
  const passwordInputId = useId();

  const categories = useMemo(() => sortedCategories(vault.categories), [vault.categories]);
  const projects = useMemo(() => sortedProjects(vault.projects), [vault.projects]);
  const knownTags = useMemo(
    () =>
      summarizeTags(vault.entries.filter((stored) => !isDeleted(stored))).map((tag) => tag.name),
    [vault.entries],
  );
  // A category deleted while the form was open is not offered: the first one stands in.
  const chosenCategory = categories.some((category) => category.id === draft.categoryId)
    ? draft.categoryId
    : (categories[0]?.id ?? draft.categoryId);

  const update = (patch: Partial<EntryDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const updateField = (key: string, patch: Partial<CustomFieldRow>) =>
    setDraft((current) => ({
      ...current,
      customFields: current.customFields.map((field) =>
        field.key === key ? { ...field, ...patch } : field,
      ),
    }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const result = finishEntry(
      { ...draft, categoryId: chosenCategory },
      {
        stored: entry,
        newId,
        now: new Date().toISOString(),
        knownTags,
        projectIds: new Set(vault.projects.map((project) => project.id)),
      },
    );
    if ("titleError" in result) {
      setTitleError(result.titleError);
      titleInput.current?.focus();
      return;
    }
    if ("totpError" in result) {
      setTotpError(result.totpError);
      totpInput.current?.focus();
      return;
    }
    update({ projectIds: result.entry.projectIds, tags: result.entry.tags, tagDraft: "" });
    setSaving(true);
    try {
      await onSave(result.entry);
    } catch {
      // The save queue has shown why; the form keeps what was typed.
    } finally {
      setSaving(false);
    }
  };

  const saveGeneratorDefault = () => {
    updateSettings({ ...vault.settings, generator: { ...generator } });
    showNotice(generatorDefaultsSaved);
  };

  return (
    <form className="entry-form" noValidate onSubmit={(event) => void submit(event)}>
      <h2>{entry ? "Edit entry" : "New entry"}</h2>
      <p className="form-hint">* Required. Everything else is optional.</p>
      <label>
        <span className="field-caption">
          Title
          <span className="req-star" aria-hidden="true">
            *
          </span>
          <span className="visually-hidden"> (required)</span>
        </span>
        <input
          ref={titleInput}
          value={draft.title}
          aria-required="true"
          aria-invalid={titleError !== "" ? true : undefined}
          aria-describedby={titleError !== "" ? "title-error" : undefined}
          onChange={(event) => {
            update({ title: event.target.value });
            setTitleError("");
          }}
        />
      </label>
      {titleError !== "" && (
        <p id="title-error" className="error">
          {titleError}
        </p>
      )}
      <label>
        <span className="field-caption">Notes</span>
        <textarea
          rows={4}
          placeholder="Add a note about what this is for"
          value={draft.notes}
          onChange={(event) => update({ notes: event.target.value })}
        />
      </label>
      <label>
        <span className="field-caption">Username</span>
        <input
          value={draft.username}
          onChange={(event) => update({ username: event.target.value })}
        />
      </label>
      {/* The caption alone is the label: WebKit names every control inside a
          label by the label's whole text, which would announce the Show and
          Generate buttons as "Password Password Show Generate". */}
      <div className="password-field">
        <label className="field-caption" id={passwordCaptionId} htmlFor={passwordInputId}>
          Password
        </label>
        <span className="secret-line">
          <input
            {...passwordInputProps}
            id={passwordInputId}
            type={isShown(passwordKey) ? "text" : "password"}
            aria-labelledby={passwordCaptionId}
            value={draft.password}
            onChange={(event) => update({ password: event.target.value })}
          />
          <button type="button" className="ghost" onClick={() => toggle(passwordKey)}>
            {isShown(passwordKey) ? "Hide" : "Show"}
          </button>
          <button type="button" className="ghost" onClick={() => setGeneratorOpen((open) => !open)}>
            Generate
          </button>
        </span>
      </div>
      {generatorOpen && (
        <GeneratorPanel
          options={generator}
          onOptions={onGenerator}
          previewShown={isShown(previewKey)}
          onReveal={reveal}
          onHide={hide}
          onToggle={toggle}
          onUse={(password) => {
            update({ password });
            setGeneratorOpen(false);
          }}
          onSaveDefault={saveGeneratorDefault}
          onClose={() => setGeneratorOpen(false)}
        />
      )}
      <div className="url-list">
        <span className="field-caption">URLs</span>
        {draft.urls.map((url, index) => (
          <div key={index} className="url-row">
            <input
              aria-label={`URL ${index + 1}`}
              value={url}
              onChange={(event) =>
                update({
                  urls: draft.urls.map((old, at) => (at === index ? event.target.value : old)),
                })
              }
            />
            <button
              type="button"
              className="ghost"
              onClick={() => update({ urls: draft.urls.filter((_, at) => at !== index) })}
            >
              Remove
            </button>
          </div>
        ))}
        <button
          type="button"
          className="ghost"
          onClick={() => update({ urls: [...draft.urls, ""] })}
        >
          Add URL
        </button>
      </div>
      <label>
        <span className="field-caption">Category</span>
        <select
          value={chosenCategory}
          onChange={(event) => update({ categoryId: event.target.value })}
        >
          {categories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </select>
      </label>
      <ProjectPicker
        projectIds={draft.projectIds}
        projects={projects}
        onChange={(ids) => update({ projectIds: ids })}
      />
      <TagInput
        tags={draft.tags}
        draft={draft.tagDraft}
        known={knownTags}
        onTags={(tags) => update({ tags })}
        onDraft={(tagDraft) => update({ tagDraft })}
      />
      <fieldset className="custom-fields">
        <legend>Custom fields</legend>
        {draft.customFields.map((field) => (
          <div key={field.key} className="custom-row">
            <input
              aria-label="Field label"
              placeholder="Label"
              value={field.label}
              onChange={(event) => updateField(field.key, { label: event.target.value })}
            />
            <input
              aria-label="Field value"
              placeholder="Value"
              type={field.hidden ? "password" : "text"}
              value={field.value}
              onChange={(event) => updateField(field.key, { value: event.target.value })}
            />
            <label className="check">
              <input
                type="checkbox"
                checked={field.hidden}
                onChange={(event) => updateField(field.key, { hidden: event.target.checked })}
              />
              Hidden
            </label>
            <button
              type="button"
              className="ghost"
              onClick={() =>
                update({
                  customFields: draft.customFields.filter((other) => other.key !== field.key),
                })
              }
            >
              Remove
            </button>
          </div>
        ))}
        <button
          type="button"
          className="ghost"
          onClick={() =>
            update({
              customFields: [
                ...draft.customFields,
                { key: rowKey(), label: "", value: "", hidden: false },
              ],
            })
          }
        >
          Add field
        </button>
      </fieldset>
      <label>
        <span className="field-caption">Two-factor secret (TOTP)</span>
        <input
          ref={totpInput}
          {...passwordInputProps}
          value={draft.totpSecret}
          aria-describedby={totpError !== "" ? "totp-help totp-error" : "totp-help"}
          aria-invalid={totpError !== "" ? true : undefined}
          onChange={(event) => {
            update({ totpSecret: event.target.value });
            setTotpError("");
          }}
        />
      </label>
      <p id="totp-help" className="field-help">
        {totpHelp}
      </p>
      {totpError !== "" && (
        <p id="totp-error" className="error">
          {totpError}
        </p>
      )}
      <div className="form-actions">
        <button type="submit" className="primary" disabled={saving}>
          {saving ? "Saving…" : "Save"}
        </button>
        <button type="button" className="ghost" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
