/**
 * The suggestion list of the project and tag pickers: whether it is open,
 * which option is active, and the keys every picker treats alike (Escape
 * closes an open list; the arrow keys open it and move the active option).
 */
import { useState, type KeyboardEvent } from "react";
import { nextActiveOption } from "./pickerKeys";

export function useSuggestionList(optionCount: number, startClosed: boolean) {
  const [closed, setClosed] = useState(startClosed);
  const [active, setActive] = useState<number | null>(null);
  const open = !closed && optionCount > 0;
  // An option index left over from a longer list points at nothing.
  const activeIndex = active !== null && active < optionCount ? active : null;

  /** Handles Escape and the arrow keys; true when the key was one of them. */
  const navigate = (event: KeyboardEvent<HTMLInputElement>): boolean => {
    switch (event.key) {
      case "Escape":
        if (open) {
          event.preventDefault();
          setClosed(true);
        }
        return true;
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        setClosed(false);
        setActive(nextActiveOption(activeIndex, optionCount, event.key));
        return true;
      default:
        return false;
    }
  };

  return { open, activeIndex, setClosed, setActive, navigate };
}
