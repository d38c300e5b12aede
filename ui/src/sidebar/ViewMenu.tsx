/**
 * The compact layout's folder picker: a button naming the open folder, and a
 * fixed menu panel under it (placed by viewMenuPlacement.ts, again on every
 * resize and scroll). The panel stays inside the menu's own element, and so
 * inside the sidebar's landmark, where assistive technology looks for it.
 *
 * Keyboard and focus: opening focuses the current item (else the first);
 * arrows, Home and End move among the items, wrapping; Escape closes and
 * focuses the button; Tab closes and moves on from the button to the next
 * (Shift: previous) button or input of the sidebar that takes the focus,
 * back to the button when there is none. Choosing an item closes and
 * focuses the button; choosing a group's action closes and leaves the focus
 * to what the action shows. A pointer pressed outside closes the menu.
 *
 * While `creating` is given and the menu is closed, the panel's place shows
 * that content (the name field of a new category or project).
 */
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { StrokeIcon } from "../icons/StrokeIcon";
import { placeViewMenu, type ViewMenuPlacement } from "./viewMenuPlacement";
import { UserText } from "../UserText";

export interface ViewMenuItem {
  id: string;
  label: string;
  count: number;
  current: boolean;
  onSelect: () => void;
}

export interface ViewMenuAction {
  id: string;
  label: string;
  onSelect: () => void;
}

export interface ViewMenuGroup {
  id: string;
  label: string;
  items: ViewMenuItem[];
  action?: ViewMenuAction;
}

export interface ViewMenuProps {
  label: string;
  count: number;
  groups: ViewMenuGroup[];
  creating?: ReactNode;
  onBeforeOpen?: () => void;
}

function menuItems(panel: HTMLElement | null): HTMLElement[] {
  return panel ? Array.from(panel.querySelectorAll<HTMLElement>('[role="menuitem"]')) : [];
}

/** Focuses the first element of `candidates` that takes the focus; false when none does. */
function focusFirstTaker(candidates: readonly HTMLElement[]): boolean {
  for (const candidate of candidates) {
    candidate.focus();
    if (document.activeElement === candidate) return true;
  }
  return false;
}

/**
 * Tab out of the menu: on from the button to the next (or previous) enabled
 * button or input of the enclosing sidebar, skipping the panel's own and
 * those that cannot take the focus (hidden by the layout).
 */
function tabFromButton(button: HTMLElement, panel: HTMLElement | null, backwards: boolean): void {
  const scope = button.closest<HTMLElement>(".sidebar") ?? document.body;
  const candidates = Array.from(scope.querySelectorAll<HTMLElement>("button, input")).filter(
    (element) =>
      element !== button &&
      !(element as HTMLButtonElement | HTMLInputElement).disabled &&
      !panel?.contains(element),
  );
  const following = candidates.filter(
    (element) => button.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING,
  );
  const preceding = candidates
    .filter((element) => button.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_PRECEDING)
    .reverse();
  if (!focusFirstTaker(backwards ? preceding : following)) button.focus();
}

export function ViewMenu({ label, count, groups, creating, onBeforeOpen }: ViewMenuProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<ViewMenuPlacement | null>(null);
  const panelId = useId();
  const container = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const showCreating = !open && creating !== undefined && creating !== null && creating !== false;
  const floating = open || showCreating;

  useLayoutEffect(() => {
    if (!floating) return;
    const place = () => {
      const anchor = container.current?.getBoundingClientRect();
      if (!anchor) return;
      const rootFontSize = parseFloat(getComputedStyle(document.documentElement).fontSize);
      setPlacement(
        placeViewMenu({
          left: anchor.left,
          bottom: anchor.bottom,
          windowWidth: window.innerWidth,
          rootFontSize,
        }),
      );
    };
    place();
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [floating]);

  useEffect(() => {
    if (!open) return;
    const items = menuItems(panel.current);
    const current = items.find((item) => item.getAttribute("aria-current") === "true");
    (current ?? items[0])?.focus({ preventScroll: true });
    const closeOutside = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (container.current?.contains(target) || panel.current?.contains(target))) {
        return;
      }
      setOpen(false);
    };
    document.addEventListener("pointerdown", closeOutside, true);
    return () => document.removeEventListener("pointerdown", closeOutside, true);
  }, [open]);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    onBeforeOpen?.();
    setOpen(true);
  };

  const onPanelKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = menuItems(panel.current);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const moveTo = (index: number) => {
      event.preventDefault();
      items[index]?.focus();
    };
    switch (event.key) {
      case "ArrowDown":
        if (items.length > 0) moveTo(at < 0 ? 0 : (at + 1) % items.length);
        return;
      case "ArrowUp":
        if (items.length > 0) moveTo(at <= 0 ? items.length - 1 : at - 1);
        return;
      case "Home":
        if (items.length > 0) moveTo(0);
        return;
      case "End":
        if (items.length > 0) moveTo(items.length - 1);
        return;
      case "Escape":
        event.preventDefault();
        setOpen(false);
        button.current?.focus();
        return;
      case "Tab":
        event.preventDefault();
        if (button.current) tabFromButton(button.current, panel.current, event.shiftKey);
        setOpen(false);
        return;
    }
  };

  const place = placement
    ? { left: placement.left, top: placement.top, width: placement.width }
    : undefined;

  return (
    <div className="view-menu" ref={container}>
      <button
        ref={button}
        type="button"
        className="view-button"
        title={label}
        aria-haspopup="true"
        aria-expanded={open}
        aria-controls={panelId}
        onClick={toggle}
      >
        <StrokeIcon.menu />
        <span className="view-button-name">
          <UserText>{label}</UserText>
        </span>
        <span className="view-button-count">{count}</span>
        <StrokeIcon.chevron className="view-button-chevron" />
      </button>
      {open && (
        <div
          ref={panel}
          className="view-menu-panel"
          role="menu"
          id={panelId}
          style={place}
          onKeyDown={onPanelKeyDown}
        >
          {groups.map((group) => {
            const headingId = `${panelId}-${group.id}`;
            return (
              <div
                key={group.id}
                className="view-menu-group"
                role="group"
                aria-labelledby={headingId}
              >
                <div className="view-menu-heading" id={headingId}>
                  {group.label}
                </div>
                {group.items.map((item) => (
                  <button
                    key={item.id}
                    type="button"
                    role="menuitem"
                    className="view-menu-item"
                    aria-current={item.current ? "true" : undefined}
                    onClick={() => {
                      item.onSelect();
                      setOpen(false);
                      button.current?.focus();
                    }}
                  >
                    <span className="view-menu-item-label">
                      <UserText>{item.label}</UserText>
                    </span>
                    <span className="view-menu-count">{item.count}</span>
                  </button>
                ))}
                {group.action && (
                  <button
                    type="button"
                    role="menuitem"
                    className="view-menu-item view-menu-action"
                    onClick={() => {
                      group.action?.onSelect();
                      setOpen(false);
                    }}
                  >
                    <StrokeIcon.plus />
                    {group.action.label}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
      {showCreating && (
        <div className="view-menu-panel view-create" style={place}>
          {creating}
        </div>
      )}
    </div>
  );
}
