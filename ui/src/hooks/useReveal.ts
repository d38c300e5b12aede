// Timed reveal of masked secrets. A component names each of its secrets with
// a key; `reveal` shows one for the given number of seconds, after which it is
// masked again. Changing the reset key (the entry's id in the detail) masks
// everything at once; changing the seconds restarts every shown secret's
// timer with the new value. No timer outlives the component.
import { useCallback, useEffect, useRef, useState } from "react";

/** What a hidden secret shows, whatever its length. */
export const secretMask = "\u2022".repeat(8);

export interface Reveal {
  isShown: (key: string) => boolean;
  reveal: (key: string) => void;
  hide: (key: string) => void;
  toggle: (key: string) => void;
}

const nothingShown: ReadonlySet<string> = new Set();

export function useReveal(seconds: number, resetKey: string = ""): Reveal {
  // The set is stored with the reset key it belongs to: on the render that
  // brings a new key nothing is shown yet, before the effect below has run,
  // so another entry's secret never appears for a frame.
  const [state, setState] = useState({ resetKey, shown: nothingShown });
  const shown = state.resetKey === resetKey ? state.shown : nothingShown;
  // Mirrors of the state for the timers and effects, which must not wait for
  // a render to see a change made in the same tick.
  const shownRef = useRef<ReadonlySet<string>>(nothingShown);
  const resetKeyRef = useRef(resetKey);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const secondsRef = useRef(seconds);
  secondsRef.current = seconds;

  const update = useCallback((next: ReadonlySet<string>) => {
    shownRef.current = next;
    setState({ resetKey: resetKeyRef.current, shown: next });
  }, []);

  const cancelTimer = useCallback((key: string) => {
    const timer = timers.current.get(key);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(key);
  }, []);

  const hide = useCallback(
    (key: string) => {
      cancelTimer(key);
      if (!shownRef.current.has(key)) return;
      const next = new Set(shownRef.current);
      next.delete(key);
      update(next);
    },
    [cancelTimer, update],
  );

  const reveal = useCallback(
    (key: string) => {
      cancelTimer(key);
      if (!shownRef.current.has(key)) update(new Set(shownRef.current).add(key));
      timers.current.set(
        key,
        setTimeout(() => {
          timers.current.delete(key);
          hide(key);
        }, secondsRef.current * 1000),
      );
    },
    [cancelTimer, hide, update],
  );

  const toggle = useCallback(
    (key: string) => (shownRef.current.has(key) ? hide(key) : reveal(key)),
    [hide, reveal],
  );

  const isShown = useCallback((key: string) => shown.has(key), [shown]);

  // First run and every change of the reset key: mask everything.
  useEffect(() => {
    for (const timer of timers.current.values()) clearTimeout(timer);
    timers.current.clear();
    resetKeyRef.current = resetKey;
    update(nothingShown);
  }, [resetKey, update]);

  // A new number of seconds applies to what is shown now, from now.
  const firstSeconds = useRef(true);
  useEffect(() => {
    if (firstSeconds.current) {
      firstSeconds.current = false;
      return;
    }
    for (const key of shownRef.current) reveal(key);
  }, [seconds, reveal]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return { isShown, reveal, hide, toggle };
}
