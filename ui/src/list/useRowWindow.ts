/**
 * Keeps a long list cheap: of a list with more than `windowingThreshold`
 * rows, only those near the scrolled view of its scroll container (plus a
 * margin above and below) are rendered; padding on the list stands in for
 * the rest, so the scroll height and position stay those of the whole list.
 * Shorter lists are rendered whole.
 *
 * Row heights are measured as rows are rendered (keyed by row id) and
 * estimated from the measured ones for rows not yet seen, so rows of
 * different heights (an empty user name, a larger text size) still line up.
 * Without a layout (no viewport height) the first `rowsWithoutLayout` rows
 * are rendered.
 */
import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";

export const windowingThreshold = 150;
const overscanPx = 600;
const rowsWithoutLayout = 60;
const defaultRowPx = 56;

export interface RowWindow {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
}

interface View {
  scrollTop: number;
  viewport: number;
  /** The list's top inside the scroll container's content. */
  listTop: number;
  /** The gap between rows. */
  gap: number;
}

const noView: View = { scrollTop: 0, viewport: 0, listTop: 0, gap: 0 };

/** The first index whose row ends below `y` (offsets: row tops, one more than the rows). */
function firstEndingBelow(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1]! > y) high = mid;
    else low = mid + 1;
  }
  return low;
}

export function useRowWindow(
  ids: readonly string[],
  scroller: RefObject<HTMLElement | null>,
  list: RefObject<HTMLElement | null>,
): RowWindow {
  const windowed = ids.length > windowingThreshold;
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState<View>(noView);
  const shown = useRef({ start: 0, end: 0 });

  const offsets = useMemo(() => {
    if (!windowed) return null;
    let sum = 0;
    let known = 0;
    for (const height of heights.current.values()) {
      sum += height;
      known += 1;
    }
    const estimate = known > 0 ? sum / known : defaultRowPx;
    const tops = new Float64Array(ids.length + 1);
    for (let index = 0; index < ids.length; index++) {
      tops[index + 1] = tops[index]! + (heights.current.get(ids[index]!) ?? estimate) + view.gap;
    }
    return tops;
    // `measured` counts height changes: the map is read, not compared.
  }, [windowed, ids, measured, view.gap]);

  let range: RowWindow;
  if (!offsets) {
    range = { start: 0, end: ids.length, padTop: 0, padBottom: 0 };
  } else if (view.viewport <= 0) {
    const end = Math.min(ids.length, rowsWithoutLayout);
    range = { start: 0, end, padTop: 0, padBottom: offsets[ids.length]! - offsets[end]! };
  } else {
    const top = view.scrollTop - view.listTop;
    const start = firstEndingBelow(offsets, top - overscanPx);
    const end = Math.min(
      ids.length,
      firstEndingBelow(offsets, top + view.viewport + overscanPx) + 1,
    );
    range = {
      start,
      end,
      padTop: offsets[start]!,
      padBottom: offsets[ids.length]! - offsets[end]!,
    };
  }
  shown.current = { start: range.start, end: range.end };

  // After every render: measure the rendered rows and where the list is
  // scrolled; a change renders again before the frame is painted.
  useLayoutEffect(() => {
    if (!windowed) return;
    const container = scroller.current;
    const element = list.current;
    if (!container || !element) return;
    let changed = false;
    const rows = element.children;
    for (let index = 0; index < rows.length; index++) {
      const id = ids[shown.current.start + index];
      if (id === undefined) break;
      const height = rows[index]!.getBoundingClientRect().height;
      if (height > 0 && Math.abs((heights.current.get(id) ?? -1) - height) > 0.5) {
        heights.current.set(id, height);
        changed = true;
      }
    }
    if (changed) setMeasured((count) => count + 1);
    const next = readView(container, element);
    setView((current) => (sameView(current, next) ? current : next));
  });

  useLayoutEffect(() => {
    const container = scroller.current;
    const element = list.current;
    if (!windowed || !container || !element) return;
    const onScrollOrResize = () => {
      const next = readView(container, element);
      setView((current) => (sameView(current, next) ? current : next));
    };
    container.addEventListener("scroll", onScrollOrResize, { passive: true });
    window.addEventListener("resize", onScrollOrResize);
    return () => {
      container.removeEventListener("scroll", onScrollOrResize);
      window.removeEventListener("resize", onScrollOrResize);
    };
  }, [windowed, scroller, list]);

  return range;
}

function readView(container: HTMLElement, list: HTMLElement): View {
  const listTop =
    list.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
  const gap = parseFloat(getComputedStyle(list).rowGap);
  return {
    scrollTop: container.scrollTop,
    viewport: container.clientHeight,
    listTop,
    gap: Number.isFinite(gap) ? gap : 0,
  };
}

function sameView(a: View, b: View): boolean {
  return (
    Math.abs(a.scrollTop - b.scrollTop) < 0.5 &&
    Math.abs(a.viewport - b.viewport) < 0.5 &&
    Math.abs(a.listTop - b.listTop) < 0.5 &&
    Math.abs(a.gap - b.gap) < 0.01
  );
}
