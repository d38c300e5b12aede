/**
 * The screen of the unlocked vault: the sidebar, the entry list and the
 * detail pane (an entry, the entry form or a hint), with a full-window
 * overlay above them for the settings, the tag manager and the CSV import.
 * It keeps the open folder, the search text (kept across folders), the tag
 * filter, what the detail pane or overlay shows, and the generator options
 * of this unlock (reset whenever the stored generator defaults change).
 *
 * The overlay shows, top to bottom: the prompt to delete an imported CSV
 * file (while pending, whatever else shows), the Settings panel, the import
 * preview and the tag manager. While it is open the panes are inert.
 *
 * The whole view is the page's main landmark, as the lock screens are.
 *
 * The entry form gives way to the entry only once its save has succeeded;
 * a failed save leaves the form open with what was typed. When the user has
 * moved elsewhere while the save ran, the view stays where the user went.
 */
import { useCallback, useMemo, useRef, useState } from "react";
import { EntryDetail } from "../detail/EntryDetail";
import { EntryForm } from "../form/EntryForm";
import { ImportPanel } from "../import/ImportPanel";
import { ImportWarning } from "../import/ImportWarning";
import { useCsvImport } from "../import/useCsvImport";
import { ListPane } from "../list/ListPane";
import { useMascot } from "../mascot/MascotProvider";
import { SettingsPanel } from "../settings/SettingsPanel";
import { Sidebar } from "../sidebar/Sidebar";
import { TagManager } from "../tags/TagManager";
import type { Entry, GeneratorSettings, Vault } from "../types";
import {
  activeTagIn,
  allFolder,
  entriesInFolder,
  folderShowing,
  listTags,
  newEntryDefaults,
  noMode,
  type Folder,
  type Mode,
} from "./folders";
import { isDeleted } from "./trash";
import { useVault } from "./VaultProvider";

export interface VaultViewProps {
  onVaultReplaced: (message: string) => void;
}

export type SettingsTab = "settings" | "data";

export const settingsRestoredMessage =
  "Vault restored. Unlock it with the master password from that backup.";

/** The stored generator defaults as one comparable text. */
function generatorKey(options: GeneratorSettings): string {
  const { length, lower, upper, digits, symbols, excludeAmbiguous } = options;
  return JSON.stringify([length, lower, upper, digits, symbols, excludeAmbiguous]);
}

export function VaultView({ onVaultReplaced }: VaultViewProps) {
  const {
    vault,
    notice,
    showNotice,
    saveEntry,
    deleteEntry,
    restoreEntry,
    deleteEntryPermanently,
    emptyRecentlyDeleted,
  } = useVault();
  const { bark } = useMascot();
  const [folder, setFolder] = useState<Folder>(allFolder);
  const [query, setQuery] = useState("");
  const [tag, setTag] = useState<string | null>(null);
  const [mode, setModeState] = useState<Mode>(noMode);
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("settings");
  // A tag filter moved to a renamed tag's new name is kept until the rename
  // shows: the save queue applies it just after the move.
  const [tagFollowedIn, setTagFollowedIn] = useState<Vault | null>(null);
  const modeNow = useRef<Mode>(noMode);

  const stored = vault.settings.generator;
  const storedKey = generatorKey(stored);
  const [generator, setGeneratorState] = useState({ key: storedKey, options: stored });
  if (generator.key !== storedKey) setGeneratorState({ key: storedKey, options: stored });
  const setGenerator = useCallback(
    (options: GeneratorSettings) => setGeneratorState((current) => ({ ...current, options })),
    [],
  );

  const setMode = useCallback((next: Mode) => {
    modeNow.current = next;
    setModeState(next);
    if (next.mode !== "settings" && next.mode !== "import") setSettingsTab("settings");
  }, []);

  const folderEntries = useMemo(
    () => entriesInFolder(vault.entries, folder),
    [vault.entries, folder],
  );
  const tagScope = useMemo(
    () =>
      folder.kind === "deleted"
        ? folderEntries
        : vault.entries.filter((entry) => !isDeleted(entry)),
    [folder.kind, folderEntries, vault.entries],
  );
  const tags = useMemo(() => listTags(folderEntries), [folderEntries]);
  const activeTag = tagFollowedIn === vault ? tag : activeTagIn(tag, tagScope);
  if (tagFollowedIn !== null && tagFollowedIn !== vault) setTagFollowedIn(null);
  if (tag !== null && activeTag === null) setTag(null);

  const openProject =
    folder.kind === "project"
      ? (vault.projects.find((project) => project.id === folder.id) ?? null)
      : null;
  const openId = mode.mode === "view" || mode.mode === "edit" ? mode.id : null;
  const openEntry =
    openId === null ? null : (vault.entries.find((entry) => entry.id === openId) ?? null);

  const showImportView = useCallback(() => setMode({ mode: "import" }), [setMode]);
  const csvImport = useCsvImport(showImportView, showNotice);
  const previewShown =
    mode.mode === "import" && csvImport.preview !== null && !csvImport.promptPending;
  const overlayOpen =
    mode.mode === "settings" || mode.mode === "tags" || previewShown || csvImport.promptPending;
  const openSettings = useCallback(() => setMode({ mode: "settings" }), [setMode]);
  const openTagManager = useCallback(() => setMode({ mode: "tags" }), [setMode]);
  const closeOverlay = useCallback(() => setMode(noMode), [setMode]);

  const chooseFolder = useCallback(
    (next: Folder) => {
      setFolder(next);
      setTag(null);
      setMode(noMode);
    },
    [setMode],
  );

  const selectEntry = useCallback((id: string) => setMode({ mode: "view", id }), [setMode]);
  const startNewEntry = useCallback(
    () => setMode({ mode: "new", ...newEntryDefaults(vault, folder) }),
    [setMode, vault, folder],
  );
  const emptyTrash = useCallback(() => {
    emptyRecentlyDeleted();
    setMode(noMode);
  }, [emptyRecentlyDeleted, setMode]);

  const saveFromForm = useCallback(
    async (entry: Entry) => {
      const formMode = modeNow.current;
      await saveEntry(entry);
      bark(2);
      if (modeNow.current !== formMode) return;
      setMode({ mode: "view", id: entry.id });
      setFolder((current) => folderShowing(current, entry));
    },
    [saveEntry, bark, setMode],
  );

  let detail = null;
  if (mode.mode === "new") {
    detail = (
      <EntryForm
        key="new"
        vault={vault}
        entry={null}
        categoryId={mode.categoryId}
        projectIds={mode.projectId === "" ? [] : [mode.projectId]}
        generator={generator.options}
        onGenerator={setGenerator}
        onSave={saveFromForm}
        onCancel={() => setMode(noMode)}
      />
    );
  } else if (mode.mode === "edit" && openEntry) {
    detail = (
      <EntryForm
        key={`edit-${openEntry.id}`}
        vault={vault}
        entry={openEntry}
        categoryId={openEntry.categoryId}
        projectIds={openEntry.projectIds}
        generator={generator.options}
        onGenerator={setGenerator}
        onSave={saveFromForm}
        onCancel={() => setMode({ mode: "view", id: openEntry.id })}
      />
    );
  } else if (mode.mode === "view" && openEntry) {
    const id = openEntry.id;
    detail = (
      <EntryDetail
        key={id}
        vault={vault}
        entry={openEntry}
        onEdit={() => setMode({ mode: "edit", id })}
        onDelete={() => {
          deleteEntry(id);
          setMode(noMode);
        }}
        onRestore={() => {
          restoreEntry(id);
          if (folder.kind === "deleted") setFolder(allFolder);
        }}
        onDeletePermanently={() => {
          deleteEntryPermanently(id);
          setMode(noMode);
        }}
      />
    );
  } else if (mode.mode === "none" || mode.mode === "view" || mode.mode === "edit") {
    detail = <p className="empty detail-empty">Select an entry.</p>;
  }

  return (
    <main className="shell">
      {/* The page's level-one heading, for assistive technology only. It
          stands outside the panes so that an overlay, which makes them
          inert, leaves it in reach. */}
      <h1 className="visually-hidden">Quillory</h1>
      {notice && (
        <p className="notice" role={notice.role}>
          {notice.message}
        </p>
      )}
      <div className="workspace">
        <div className="panes" inert={overlayOpen} aria-hidden={overlayOpen ? true : undefined}>
          <Sidebar
            folder={folder}
            settingsOpen={mode.mode === "settings"}
            onFolder={chooseFolder}
            onSettings={openSettings}
          />
          <ListPane
            folder={folder}
            entries={folderEntries}
            tags={tags}
            query={query}
            tag={activeTag}
            project={openProject}
            selectedId={openEntry?.id ?? null}
            onQuery={setQuery}
            onTag={setTag}
            onSelect={selectEntry}
            onNew={startNewEntry}
            onManageTags={openTagManager}
            onEmpty={emptyTrash}
          />
          <section className="detail-pane" aria-label="Entry">
            {detail}
          </section>
        </div>
        {overlayOpen && (
          <div className="full-view">
            <div className="full-view-scroll">
              <div className="full-view-column">
                {csvImport.promptPending &&
                  (mode.mode === "import" ? (
                    <ImportWarning
                      key="import-view"
                      focusDelete
                      onDone={() => {
                        csvImport.endPrompt();
                        setMode(noMode);
                      }}
                    />
                  ) : (
                    <ImportWarning key="above" onDone={csvImport.endPrompt} />
                  ))}
                {mode.mode === "settings" && (
                  <SettingsPanel
                    tab={settingsTab}
                    onTab={setSettingsTab}
                    onClose={closeOverlay}
                    onImportCsv={csvImport.start}
                    importBusy={csvImport.picking}
                    reviewImport={csvImport.preview !== null && !csvImport.promptPending}
                    onReviewImport={showImportView}
                    onRestored={() => onVaultReplaced(settingsRestoredMessage)}
                    onSessionCleared={onVaultReplaced}
                  />
                )}
                {previewShown && csvImport.preview && (
                  <ImportPanel
                    preview={csvImport.preview}
                    {...newEntryDefaults(vault, folder)}
                    onCancel={() => {
                      csvImport.dropPreview();
                      setMode({ mode: "settings" });
                    }}
                    onImported={() => {
                      bark(2);
                      csvImport.finishImport();
                    }}
                  />
                )}
                {mode.mode === "tags" && (
                  <TagManager
                    activeTag={activeTag}
                    onClose={closeOverlay}
                    onApply={(name) => {
                      setTag(name);
                      setTagFollowedIn(null);
                      setMode(noMode);
                    }}
                    onActiveTag={(name) => {
                      setTag(name);
                      setTagFollowedIn(name === null ? null : vault);
                    }}
                  />
                )}
              </div>
            </div>
          </div>
        )}
      </div>
    </main>
  );
}
