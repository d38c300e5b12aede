/**
 * One entry in the detail pane: its fields with secrets masked until
 * revealed (each reveal hides itself after the vault's `revealSeconds`, and
 * another entry starts with everything masked), copy buttons that copy the
 * stored text exactly, the live two-factor code, the password history, and
 * the actions: favourite, edit and delete for a live entry, restore and
 * delete permanently for one in Recently deleted. Everything the user typed
 * is shown as text; web addresses are neither links nor copied.
 */
import { useState } from "react";
import { secretMask, useReveal } from "../hooks/useReveal";
import { StrokeIcon } from "../icons/StrokeIcon";
import { TotpCode } from "../totp/TotpCode";
import type { Entry, Vault } from "../types";
import { copyToClipboard } from "../vault/clipboard";
import { isDeleted } from "../vault/trash";
import { useVault } from "../vault/VaultProvider";
import { UserText } from "../UserText";

export interface EntryDetailProps {
  vault: Vault;
  entry: Entry;
  onEdit: () => void;
  onDelete: () => void;
  onRestore: () => void;
  onDeletePermanently: () => void;
}

function copy(text: string) {
  void copyToClipboard(text);
}

export function EntryDetail({
  vault,
  entry,
  onEdit,
  onDelete,
  onRestore,
  onDeletePermanently,
}: EntryDetailProps) {
  const { saveEntry } = useVault();
  const [confirming, setConfirming] = useState(false);
  const { isShown, toggle } = useReveal(vault.settings.revealSeconds, entry.id);
  const deleted = isDeleted(entry);
  const favorite = entry.favorite === true;
  const favoriteLabel = favorite ? "Remove from favorites" : "Add to favorites";
  const notes = entry.notes?.trim() ?? "";
  const category = vault.categories.find((candidate) => candidate.id === entry.categoryId);
  const projects = entry.projectIds.flatMap((id) => {
    const project = vault.projects.find((candidate) => candidate.id === id);
    return project ? [project] : [];
  });
  const secret = entry.totpSecret ?? "";
  const history = entry.passwordHistory;

  // A failed save is shown by the save queue; nothing more to do here.
  const save = (changed: Entry) => saveEntry(changed).catch(() => undefined);

  const showHide = (key: string) => (
    <button type="button" className="ghost" onClick={() => toggle(key)}>
      {isShown(key) ? "Hide" : "Show"}
    </button>
  );

  return (
    <article className="entry-detail">
      <header className="detail-header">
        <h2>
          <UserText>{entry.title}</UserText>
        </h2>
        <div className="detail-header-actions">
          {deleted ? (
            <>
              <button type="button" className="ghost" onClick={onRestore}>
                Restore
              </button>
              <button
                type="button"
                className="ghost danger-text"
                onClick={() => setConfirming(true)}
              >
                Delete permanently
              </button>
            </>
          ) : (
            <>
              <button
                type="button"
                className={favorite ? "ghost star-button on" : "ghost star-button"}
                aria-pressed={favorite}
                aria-label={favoriteLabel}
                title={favoriteLabel}
                onClick={() =>
                  void save({ ...entry, favorite: !favorite, updatedAt: new Date().toISOString() })
                }
              >
                <StrokeIcon.star filled={favorite} />
              </button>
              <button type="button" className="ghost" onClick={onEdit}>
                Edit
              </button>
              <button
                type="button"
                className="ghost danger-text"
                onClick={() => setConfirming(true)}
              >
                Delete
              </button>
            </>
          )}
        </div>
      </header>
      {confirming && (
        <div className="confirm-bar" role="group" aria-label="Confirm delete">
          <p>
            {deleted
              ? "Delete this entry permanently? This can't be undone."
              : "Move to Recently deleted? You can restore it for 30 days."}
          </p>
          <button
            type="button"
            className="danger"
            onClick={() => {
              setConfirming(false);
              if (deleted) onDeletePermanently();
              else onDelete();
            }}
          >
            {deleted ? "Delete permanently" : "Move"}
          </button>
          <button type="button" className="ghost" onClick={() => setConfirming(false)}>
            Cancel
          </button>
        </div>
      )}
      <dl>
        <div>
          <dt>Notes</dt>
          <dd className={notes === "" ? "muted" : undefined}>
            {notes === "" ? "Add a note about what this is for" : <UserText>{notes}</UserText>}
          </dd>
        </div>
        <div>
          <dt>Username</dt>
          <dd>
            <span>{entry.username === "" ? "None" : <UserText>{entry.username}</UserText>}</span>
            <button
              type="button"
              className="ghost"
              aria-label="Copy username"
              onClick={() => copy(entry.username)}
            >
              Copy
            </button>
          </dd>
        </div>
        <div>
          <dt>Password</dt>
          <dd>
            <span className="secret">
              {!isShown("password") ? (
                secretMask
              ) : entry.password === "" ? (
                "None"
              ) : (
                <UserText>{entry.password}</UserText>
              )}
            </span>
            {showHide("password")}
            <button
              type="button"
              className="ghost"
              aria-label="Copy password"
              onClick={() => copy(entry.password)}
            >
              Copy
            </button>
          </dd>
        </div>
        <div>
          <dt>URLs</dt>
          <dd>
            {entry.urls.length === 0 ? (
              "None"
            ) : (
              <span className="url-values">
                {entry.urls.map((url, index) => (
                  <span key={index} className="url-text">
                    <UserText>{url}</UserText>
                  </span>
                ))}
              </span>
            )}
          </dd>
        </div>
        <div>
          <dt>Category</dt>
          <dd>{category ? <UserText>{category.name}</UserText> : "None"}</dd>
        </div>
        <div>
          <dt>Projects</dt>
          <dd>
            {projects.length === 0 ? (
              "None"
            ) : (
              <span className="tag-row">
                {projects.map((project) => (
                  <span key={project.id} className="tag static">
                    <UserText>{project.name}</UserText>
                  </span>
                ))}
              </span>
            )}
          </dd>
        </div>
        {entry.customFields.map((field, index) => {
          const key = `field-${index}`;
          const masked = field.hidden && !isShown(key);
          return (
            <div key={key}>
              <dt>{field.label === "" ? "Field" : <UserText>{field.label}</UserText>}</dt>
              <dd>
                <span className="secret">
                  {masked ? (
                    secretMask
                  ) : field.value === "" ? (
                    "None"
                  ) : (
                    <UserText>{field.value}</UserText>
                  )}
                </span>
                {field.hidden && showHide(key)}
              </dd>
            </div>
          );
        })}
        {secret !== "" && <TotpCode secret={secret} />}
        <div>
          <dt>Two-factor secret</dt>
          <dd>
            <span className="secret">
              {secret === "" ? (
                "None"
              ) : isShown("totp") ? (
                <UserText>{secret}</UserText>
              ) : (
                secretMask
              )}
            </span>
            {secret !== "" && (
              <>
                {showHide("totp")}
                <button
                  type="button"
                  className="ghost"
                  aria-label="Copy two-factor secret"
                  onClick={() => copy(secret)}
                >
                  Copy
                </button>
              </>
            )}
          </dd>
        </div>
        <div>
          <dt>Tags</dt>
          <dd>
            {entry.tags.length === 0 ? (
              <span className="muted">None</span>
            ) : (
              <span className="tag-row">
                {entry.tags.map((tag, index) => (
                  <span key={index} className="tag static">
                    <UserText>{tag}</UserText>
                  </span>
                ))}
              </span>
            )}
          </dd>
        </div>
      </dl>
      <details className="history-block">
        <summary>Password history</summary>
        {history.length === 0 ? (
          <p className="muted">None</p>
        ) : (
          <ul className="history-list">
            {history.map((item, index) => {
              const key = `history-${index}`;
              return (
                <li key={key}>
                  <span className="secret">
                    {isShown(key) ? <UserText>{item.password}</UserText> : secretMask}
                  </span>
                  <time dateTime={item.changedAt}>{item.changedAt}</time>
                  {showHide(key)}
                  <button
                    type="button"
                    className="ghost"
                    aria-label={`Copy password from ${item.changedAt}`}
                    onClick={() => copy(item.password)}
                  >
                    Copy
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <button
          type="button"
          className="ghost"
          disabled={history.length === 0}
          onClick={() =>
            void save({ ...entry, passwordHistory: [], updatedAt: new Date().toISOString() })
          }
        >
          Clear history
        </button>
      </details>
    </article>
  );
}
