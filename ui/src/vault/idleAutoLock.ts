/**
 * Idle auto-lock: locks when no pointer, key, wheel or focus activity has
 * been seen for `autoLockMinutes` (read from the current vault at each
 * check; 0 turns it off). Checks run every 15 seconds and whenever the
 * page's visibility changes, so a page that was hidden for longer locks as
 * soon as it shows again.
 */
import { useEffect, useRef } from "react";

export const idleCheckIntervalMs = 15_000;
const activityEvents = ["pointerdown", "keydown", "wheel", "focus"] as const;

export function useIdleAutoLock(lock: () => void, autoLockMinutes: () => number): void {
  const latest = useRef({ lock, autoLockMinutes });
  latest.current = { lock, autoLockMinutes };

  useEffect(() => {
    let lastActivity = Date.now();
    const onActivity = () => {
      lastActivity = Date.now();
    };
    const check = () => {
      const minutes = latest.current.autoLockMinutes();
      if (minutes >= 1 && Date.now() - lastActivity >= minutes * 60_000) latest.current.lock();
    };
    for (const name of activityEvents) window.addEventListener(name, onActivity, true);
    document.addEventListener("visibilitychange", check);
    const interval = window.setInterval(check, idleCheckIntervalMs);
    return () => {
      for (const name of activityEvents) window.removeEventListener(name, onActivity, true);
      document.removeEventListener("visibilitychange", check);
      window.clearInterval(interval);
    };
  }, []);
}
