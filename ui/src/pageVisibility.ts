// Whether the page is shown, for what only serves the eye: animations and
// their timers stop while the window is minimised or hidden and carry on
// from where they were when it shows again. Timers that serve a rule (the
// idle lock, a two-factor code's period, the clipboard's clear, a timed
// reveal) keep wall-clock time and do not use these.
import { useSyncExternalStore } from "react";

export function pageHidden(): boolean {
  return document.visibilityState === "hidden";
}

/** Calls `listener` on every change of the page's visibility; returns the unsubscribe. */
export function onPageVisibilityChange(listener: () => void): () => void {
  document.addEventListener("visibilitychange", listener);
  return () => document.removeEventListener("visibilitychange", listener);
}

/** Whether the page is hidden, followed live. */
export function usePageHidden(): boolean {
  return useSyncExternalStore(onPageVisibilityChange, pageHidden);
}

export interface VisibleClock {
  /** `time` (on the performance.now() clock) minus the time the page has been hidden since the clock started. */
  at(time: number): number;
  stop(): void;
}

/**
 * A clock that stands still while the page is hidden, for animations driven
 * by animation frames: the engine sends no frames to a hidden page, and the
 * first frame after it shows again would otherwise see the whole hidden time
 * pass at once.
 */
export function startVisibleClock(): VisibleClock {
  let hiddenMs = 0;
  let hiddenSince: number | null = pageHidden() ? performance.now() : null;
  const stop = onPageVisibilityChange(() => {
    const now = performance.now();
    if (pageHidden()) {
      hiddenSince ??= now;
    } else if (hiddenSince !== null) {
      hiddenMs += now - hiddenSince;
      hiddenSince = null;
    }
  });
  return {
    at: (time) => time - hiddenMs - (hiddenSince === null ? 0 : Math.max(0, time - hiddenSince)),
    stop,
  };
}

/**
 * Calls `callback` once the page has been shown for `ms` milliseconds in all,
 * time while it is hidden not counting. Returns the cancel function.
 */
export function setVisibleTimeout(callback: () => void, ms: number): () => void {
  let remaining = ms;
  let startedAt = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = () => {
    startedAt = Date.now();
    timer = setTimeout(() => {
      stop();
      callback();
    }, remaining);
  };
  const pause = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
    remaining = Math.max(0, remaining - (Date.now() - startedAt));
  };
  const stopListening = onPageVisibilityChange(() => {
    if (pageHidden()) pause();
    else if (timer === undefined) run();
  });
  const stop = () => {
    stopListening();
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  if (!pageHidden()) run();
  return stop;
}
