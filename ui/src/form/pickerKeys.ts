/**
 * The arrow keys of the project and tag pickers: ArrowDown from no option
 * goes to the first, ArrowUp from none or the first to the last; both wrap.
 */
export function nextActiveOption(
  active: number | null,
  count: number,
  key: "ArrowDown" | "ArrowUp",
): number | null {
  if (count === 0) return null;
  if (key === "ArrowDown") return active === null ? 0 : (active + 1) % count;
  return active === null || active <= 0 ? count - 1 : active - 1;
}
