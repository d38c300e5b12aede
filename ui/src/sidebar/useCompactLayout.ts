/**
 * Whether the window is in the compact layout (1099 pixels wide or less),
 * followed live. The stylesheet switches the layout by itself; the script
 * asks only to decide where a name field for a new category or project goes.
 */
import { useCallback, useSyncExternalStore } from "react";

export const compactLayoutQuery = "(max-width: 1099px)";

export function useCompactLayout(): boolean {
  const subscribe = useCallback((onChange: () => void) => {
    const query = window.matchMedia(compactLayoutQuery);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return useSyncExternalStore(subscribe, () => window.matchMedia(compactLayoutQuery).matches);
}
