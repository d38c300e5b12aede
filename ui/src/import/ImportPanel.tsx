/**
 * The import preview: what the CSV file holds, how many rows will be
 * imported, and the user's choices (category, project, the "imported" tag,
 * skipping duplicates). Importing turns the rows into new entries and saves
 * them in one save; a failed save leaves the panel open with its choices
 * (the save queue has rolled the vault back and said why). A preview that
 * makes no entry saves nothing and still counts as imported, so the prompt
 * to delete the CSV file follows either way.
 */
import { useMemo, useRef, useState, type FormEvent } from "react";
import { LogoMark } from "../logo/LogoMark";
import type { ImportPreview } from "../types";
import { sortedCategories, sortedProjects } from "../vault/folders";
import { useVault } from "../vault/VaultProvider";
import {
  backupWarningSuffix,
  entryKeys,
  formatName,
  importCounts,
  isDuplicate,
  planImport,
  shownTitleCount,
  summaryLine,
} from "./importRows";
import { UserText } from "../UserText";

export interface ImportPanelProps {
  preview: ImportPreview;
  categoryId: string;
  projectId: string;
  onCancel: () => void;
  onImported: () => void;
}

export function ImportPanel({
  preview,
  categoryId,
  projectId,
  onCancel,
  onImported,
}: ImportPanelProps) {
  const { vault, importEntries, showNotice } = useVault();
  const [chosenCategory, setChosenCategory] = useState(categoryId);
  const [chosenProject, setChosenProject] = useState(projectId);
  const [tagImported, setTagImported] = useState(true);
  const [skipDuplicates, setSkipDuplicates] = useState(true);
  const [importing, setImportingState] = useState(false);
  const importingNow = useRef(false);
  const setImporting = (value: boolean) => {
    importingNow.current = value;
    setImportingState(value);
  };

  const categories = useMemo(() => sortedCategories(vault.categories), [vault.categories]);
  const projects = useMemo(() => sortedProjects(vault.projects), [vault.projects]);
  const categoryUsed = categories.some((category) => category.id === chosenCategory)
    ? chosenCategory
    : (categories[0]?.id ?? "");
  const projectUsed = projects.some((project) => project.id === chosenProject) ? chosenProject : "";

  const keys = useMemo(() => entryKeys(vault.entries), [vault.entries]);
  const counts = importCounts(preview.rows, keys, skipDuplicates);
  const shownRows = preview.rows.slice(0, shownTitleCount);
  const moreRows = preview.rows.length - shownRows.length;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (importingNow.current || categoryUsed === "") return;
    const plan = planImport(
      preview,
      vault,
      { categoryId: categoryUsed, projectId: projectUsed, tagImported, skipDuplicates },
      new Date().toISOString(),
      () => crypto.randomUUID(),
    );
    if (plan.entries.length === 0) {
      showNotice(plan.message);
      onImported();
      return;
    }
    setImporting(true);
    let backupWarning: boolean;
    try {
      ({ backupWarning } = await importEntries(plan.entries));
    } catch {
      // The save queue has rolled the vault back and shown the failure.
      setImporting(false);
      return;
    }
    showNotice(backupWarning === true ? plan.message + backupWarningSuffix : plan.message);
    onImported();
  }

  return (
    <form className="import-panel" aria-label="Import preview" onSubmit={submit}>
      <div className="detail-header">
        <h2>Import</h2>
        <div className="detail-header-actions">
          <button type="button" className="ghost" disabled={importing} onClick={onCancel}>
            Close
          </button>
        </div>
      </div>
      <fieldset disabled={importing}>
        <p className="import-line">Format: {formatName(preview.format)}</p>
        <p className="import-summary">{summaryLine(counts, preview.skipped, skipDuplicates)}</p>
        {preview.truncated && <p className="hint">Import stopped at 5,000 entries.</p>}
        <h3>Titles</h3>
        {preview.rows.length === 0 ? (
          <p className="hint">No entries to import.</p>
        ) : (
          <ol className="import-titles">
            {shownRows.map((row, index) => (
              <li key={index}>
                {row.title.trim() === "" ? "(no title)" : <UserText>{row.title.trim()}</UserText>}
                {skipDuplicates && isDuplicate(row, keys) && (
                  <span className="import-dup"> — duplicate, will be skipped</span>
                )}
              </li>
            ))}
          </ol>
        )}
        {moreRows > 0 && <p className="import-more">and {moreRows} more</p>}
        <label>
          <span className="field-caption">
            Category
            <span className="req-star" aria-hidden="true">
              *
            </span>
            <span className="visually-hidden"> (required)</span>
          </span>
          <select
            aria-required="true"
            value={categoryUsed}
            onChange={(event) => setChosenCategory(event.target.value)}
          >
            {categories.map((category) => (
              <option key={category.id} value={category.id}>
                {category.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span className="field-caption">Project</span>
          <select value={projectUsed} onChange={(event) => setChosenProject(event.target.value)}>
            <option value="">None</option>
            {projects.map((project) => (
              <option key={project.id} value={project.id}>
                {project.name}
              </option>
            ))}
          </select>
        </label>
        <label className="import-check">
          <input
            type="checkbox"
            checked={tagImported}
            onChange={(event) => setTagImported(event.target.checked)}
          />
          Tag imported entries &apos;imported&apos;
        </label>
        <label className="import-check">
          <input
            type="checkbox"
            checked={skipDuplicates}
            onChange={(event) => setSkipDuplicates(event.target.checked)}
          />
          Skip duplicates
        </label>
        <div className="form-actions">
          {importing && <LogoMark size={36} spinning />}
          <button type="submit" className="primary" disabled={importing || categoryUsed === ""}>
            {importing ? "Importing…" : "Import"}
          </button>
          <button type="button" className="ghost" disabled={importing} onClick={onCancel}>
            Cancel
          </button>
        </div>
      </fieldset>
    </form>
  );
}
