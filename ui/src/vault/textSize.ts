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

/** The font size a key press asks for, or null when the key is not a shortcut. */
export function shortcutFontSize(event: KeyboardEvent, fontSize: string): string | null {
  if (!event.ctrlKey || event.metaKey || event.altKey) return null;
  switch (event.code) {
    case "Equal":
    case "NumpadAdd":
      return stepFontSize(fontSize, 1);
    case "Minus":
    case "NumpadSubtract":
      return stepFontSize(fontSize, -1);
    case "Digit0":
    case "Numpad0":
      return "md";
    default:
      return null;
  }
}

export function useTextSizeShortcuts(
  fontSize: () => string,
  setFontSize: (fontSize: string) => void,
): void {
  const latest = useRef({ fontSize, setFontSize });
  latest.current = { fontSize, setFontSize };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const next = shortcutFontSize(event, latest.current.fontSize());
      if (next === null) return;
      event.preventDefault();
      latest.current.setFontSize(next);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
