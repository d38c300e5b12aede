// The user's reduced-motion preference, read live at the moment of use, so a
// change in the system settings applies to the next animation without reload.
export const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(reducedMotionQuery).matches;
}
