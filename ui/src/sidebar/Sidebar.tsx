/**
 * The vault view's sidebar: the brand, the compact view menu, the folder
 * navigation (library rows, categories and projects with add, rename and
 * delete), the mascot, and the Settings and Lock buttons. The navigation and
 * the view menu are both always rendered; the stylesheet shows one of them.
 * The compact layout decides only where a new name field appears: in the
 * view menu's place when compact, in the navigation otherwise.
 */
import { memo, useCallback, useMemo, useState } from "react";
import { StrokeIcon } from "../icons/StrokeIcon";
import { StaticLogo } from "../logo/StaticLogo";
import { Mascot } from "../mascot/Mascot";
import { useMascot } from "../mascot/MascotProvider";
import {
  allFolder,
  categoryIcon,
  deletedFolder,
  favoritesFolder,
  folderCounts,
  sameFolder,
  sortedCategories,
  sortedProjects,
  type Folder,
} from "../vault/folders";
import { useVault } from "../vault/VaultProvider";
import { NameInput } from "./NameInput";
import { NavRow } from "./NavRow";
import { useCompactLayout } from "./useCompactLayout";
import { ViewMenu, type ViewMenuGroup } from "./ViewMenu";

export interface SidebarProps {
  folder: Folder;
  settingsOpen: boolean;
  onFolder: (folder: Folder) => void;
  onSettings: () => void;
}

type Creating = "category" | "project" | null;

const categoryConfirmText = "Items in this category are kept. Move them to another category first.";

export const Sidebar = memo(function Sidebar({
  folder,
  settingsOpen,
  onFolder,
  onSettings,
}: SidebarProps) {
  const {
    vault,
    lock,
    addCategory,
    renameCategory,
    deleteCategory,
    addProject,
    renameProject,
    deleteProject,
  } = useVault();
  const { register } = useMascot();
  const compact = useCompactLayout();
  const [creating, setCreating] = useState<Creating>(null);

  const counts = useMemo(() => folderCounts(vault.entries), [vault.entries]);
  const categories = useMemo(() => sortedCategories(vault.categories), [vault.categories]);
  const projects = useMemo(() => sortedProjects(vault.projects), [vault.projects]);
  const cancelCreating = useCallback(() => setCreating(null), []);

  const removeCategory = (id: string) => {
    const refused =
      vault.categories.length <= 1 || vault.entries.some((entry) => entry.categoryId === id);
    deleteCategory(id);
    if (!refused && folder.kind === "category" && folder.id === id) onFolder(allFolder);
  };

  const removeProject = (id: string) => {
    deleteProject(id);
    if (folder.kind === "project" && folder.id === id) onFolder(allFolder);
  };

  const nameField =
    creating === "category" ? (
      <NameInput
        label="New category"
        onSave={(text) => {
          addCategory(text);
          setCreating(null);
        }}
        onCancel={cancelCreating}
      />
    ) : creating === "project" ? (
      <NameInput
        label="New project"
        onSave={(text) => {
          addProject(text);
          setCreating(null);
        }}
        onCancel={cancelCreating}
      />
    ) : null;

  const folderLabel = (() => {
    switch (folder.kind) {
      case "all":
        return { label: "All items", count: counts.all };
      case "favorites":
        return { label: "Favorites", count: counts.favorites };
      case "deleted":
        return { label: "Recently deleted", count: counts.deleted };
      case "category":
        return {
          label: vault.categories.find((category) => category.id === folder.id)?.name ?? "Category",
          count: counts.byCategory.get(folder.id) ?? 0,
        };
      case "project":
        return {
          label: vault.projects.find((project) => project.id === folder.id)?.name ?? "Project",
          count: counts.byProject.get(folder.id) ?? 0,
        };
    }
  })();

  const groups: ViewMenuGroup[] = [
    {
      id: "library",
      label: "Library",
      items: [
        ["all", "All items", counts.all, allFolder] as const,
        ["favorites", "Favorites", counts.favorites, favoritesFolder] as const,
        ["deleted", "Recently deleted", counts.deleted, deletedFolder] as const,
      ].map(([id, label, count, target]) => ({
        id,
        label,
        count,
        current: sameFolder(folder, target),
        onSelect: () => onFolder(target),
      })),
    },
    {
      id: "categories",
      label: "Categories",
      items: categories.map((category) => ({
        id: category.id,
        label: category.name,
        count: counts.byCategory.get(category.id) ?? 0,
        current: folder.kind === "category" && folder.id === category.id,
        onSelect: () => onFolder({ kind: "category", id: category.id }),
      })),
      action: {
        id: "new-category",
        label: "New category",
        onSelect: () => setCreating("category"),
      },
    },
    {
      id: "projects",
      label: "Projects",
      items: projects.map((project) => ({
        id: project.id,
        label: project.name,
        count: counts.byProject.get(project.id) ?? 0,
        current: folder.kind === "project" && folder.id === project.id,
        onSelect: () => onFolder({ kind: "project", id: project.id }),
      })),
      action: { id: "new-project", label: "New project", onSelect: () => setCreating("project") },
    },
  ];

  const libraryRow = (
    target: Folder,
    label: string,
    count: number,
    icon: "list" | "star" | "trash",
  ) => {
    const selected = sameFolder(folder, target);
    const Icon = StrokeIcon[icon];
    return (
      <button
        type="button"
        className={selected ? "nav-select selected" : "nav-select"}
        aria-current={selected ? "true" : undefined}
        onClick={() => onFolder(target)}
      >
        <Icon filled={icon === "star"} />
        <span className="nav-label">{label}</span>
        <span className="nav-count">{count}</span>
      </button>
    );
  };

  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <span className="sidebar-brand-mark" aria-hidden="true">
          <StaticLogo size={28} />
        </span>
        <span className="sidebar-brand-name">Quillory</span>
      </div>
      <div className="sidebar-compact">
        <ViewMenu
          label={folderLabel.label}
          count={folderLabel.count}
          groups={groups}
          creating={compact ? nameField : null}
          onBeforeOpen={cancelCreating}
        />
      </div>
      <nav className="sidebar-nav" aria-label="Vault">
        {libraryRow(allFolder, "All items", counts.all, "list")}
        {libraryRow(favoritesFolder, "Favorites", counts.favorites, "star")}
        <h2 className="nav-heading">Categories</h2>
        <ul className="nav-list">
          {categories.map((category) => (
            <NavRow
              key={category.id}
              name={category.name}
              count={counts.byCategory.get(category.id) ?? 0}
              selected={folder.kind === "category" && folder.id === category.id}
              icon={categoryIcon(category)}
              onSelect={() => onFolder({ kind: "category", id: category.id })}
              onRename={(name) => renameCategory(category.id, name)}
              onDelete={() => removeCategory(category.id)}
              confirmText={categoryConfirmText}
            />
          ))}
        </ul>
        {creating === "category" && !compact ? (
          nameField
        ) : (
          <button type="button" className="nav-add" onClick={() => setCreating("category")}>
            <StrokeIcon.plus />
            New category
          </button>
        )}
        <h2 className="nav-heading">Projects</h2>
        <ul className="nav-list">
          {projects.map((project) => (
            <NavRow
              key={project.id}
              name={project.name}
              count={counts.byProject.get(project.id) ?? 0}
              selected={folder.kind === "project" && folder.id === project.id}
              icon="folder"
              onSelect={() => onFolder({ kind: "project", id: project.id })}
              onRename={(name) => renameProject(project.id, name)}
              onDelete={() => removeProject(project.id)}
            />
          ))}
        </ul>
        {creating === "project" && !compact ? (
          nameField
        ) : (
          <button type="button" className="nav-add" onClick={() => setCreating("project")}>
            <StrokeIcon.plus />
            New project
          </button>
        )}
        {libraryRow(deletedFolder, "Recently deleted", counts.deleted, "trash")}
      </nav>
      {vault.settings.showMascot && (
        <div className="sidebar-mascot">
          <Mascot ref={register} />
        </div>
      )}
      <div className="sidebar-footer">
        <button
          type="button"
          className="secondary sidebar-action"
          aria-label="Settings"
          title="Settings"
          aria-pressed={settingsOpen}
          onClick={() => {
            if (compact) setCreating(null);
            onSettings();
          }}
        >
          <StrokeIcon.gear />
          <span className="sidebar-action-label">Settings</span>
        </button>
        <button
          type="button"
          className="secondary sidebar-action"
          aria-label="Lock"
          title="Lock"
          onClick={lock}
        >
          <StrokeIcon.padlock />
          <span className="sidebar-action-label">Lock</span>
        </button>
      </div>
    </aside>
  );
});
