/**
 * Theme and text size on the page's root element while a vault is unlocked,
 * and the text-size shortcuts: Ctrl with = or + (larger), - (smaller) and 0
 * (default), by physical key. Shift may be held; Meta (Super) or Alt held
 * means the shortcut is not ours.
 */
import { useEffect, useRef } from "react";
import { stepFontSize, textScaleFor } from "./settings";

export function useRootAppearance(theme: string, fontSize: string): void {
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);
  useEffect(() => {
    document.documentElement.style.setProperty("--text-scale", textScaleFor(fontSize));
  }, [fontSize]);
  useEffect(
    () => () => {
      document.documentElement.removeAttribute("data-theme");
      document.documentElement.style.removeProperty("--text-scale");
    },
    [],
  );
}

/** A text-size change: the font size that follows a given one. */
export type Resize = (fontSize: string) => string;

/**
 * What a key press does to the font size, or null when the key is not a
 * shortcut. It is a step rather than a size: applied to the size current when
 * the change's turn comes, so presses made while a save runs all count.
 */
export function shortcutResize(event: KeyboardEvent): Resize | null {
  if (!event.ctrlKey || event.metaKey || event.altKey) return null;
  switch (event.code) {
    case "Equal":
    case "NumpadAdd":
      return (fontSize) => stepFontSize(fontSize, 1);
    case "Minus":
    case "NumpadSubtract":
      return (fontSize) => stepFontSize(fontSize, -1);
    case "Digit0":
    case "Numpad0":
      return () => "md";
    default:
      return null;
  }
}

export function useTextSizeShortcuts(resize: (change: Resize) => void): void {
  const latest = useRef(resize);
  latest.current = resize;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const change = shortcutResize(event);
      if (change === null) return;
      event.preventDefault();
      latest.current(change);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
