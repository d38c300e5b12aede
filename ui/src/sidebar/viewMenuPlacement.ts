/**
 * Where the compact view menu's panel goes: under its button, 6 pixels
 * below, at most 18.75rem (and 300 pixels) wide, kept 8 pixels inside the
 * window's right edge and never starting left of 8 pixels.
 */

export interface ViewMenuPlacement {
  left: number;
  top: number;
  width: number;
}

export interface ViewMenuAnchor {
  /** The menu container's left and bottom edges, in window pixels. */
  left: number;
  bottom: number;
  windowWidth: number;
  /** The root element's font size in pixels; NaN or 0 when it cannot be read. */
  rootFontSize: number;
}

const defaultRootFontSize = 16;
const widthRem = 18.75;
const maxWidth = 300;
const margin = 8;
const gapBelow = 6;

export function placeViewMenu({
  left,
  bottom,
  windowWidth,
  rootFontSize,
}: ViewMenuAnchor): ViewMenuPlacement {
  const remPx = rootFontSize > 0 ? rootFontSize : defaultRootFontSize;
  const width = Math.min(widthRem * remPx, maxWidth, windowWidth - 2 * margin);
  let placedLeft = left;
  if (placedLeft + width > windowWidth - margin) {
    placedLeft = Math.max(margin, windowWidth - margin - width);
  }
  return { left: placedLeft, top: bottom + gapBelow, width };
}
