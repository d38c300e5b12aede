// Geometry of the logo on its 512 × 512 canvas: the spike ring, the discs and
// the glyph, which morphs into a padlock as the progress p goes from 0 to 1.
// Pure numbers and path texts; the components only place them.

export const logoCanvas = 512;
export const logoCenter = 256;

/** Fixed brand colours; they do not follow the page's theme. */
export const brandColors = Object.freeze({
  teal: "#1fa68c",
  dark: "#1b2027",
  slate: "#262d36",
  light: "#f1f3f6",
});

export const spikeCount = 18;
export const spikeStepDeg = 360 / spikeCount;
const spikeInner = 186;
const spikeOuter = 236;
const spikeHalfWidthDeg = 7;
export const ringRadius = 190;
export const innerDiscRadius = 168;
export const backgroundCornerRadius = 112;
const glyphScale = 0.64;

function oneDecimal(value: number): string {
  return value.toFixed(1);
}

/** The point at radius r and angle a (degrees clockwise from straight up). */
export function polarPoint(radius: number, angleDeg: number): string {
  const rad = (angleDeg * Math.PI) / 180;
  const x = logoCenter + radius * Math.sin(rad);
  const y = logoCenter - radius * Math.cos(rad);
  return `${oneDecimal(x)} ${oneDecimal(y)}`;
}

/** Spike k: a triangle whose tip points outwards at 20k degrees. */
export function spikePath(k: number): string {
  const angle = spikeStepDeg * k;
  return (
    `M${polarPoint(spikeInner, angle - spikeHalfWidthDeg)}` +
    `L${polarPoint(spikeInner, angle + spikeHalfWidthDeg)}` +
    `L${polarPoint(spikeOuter, angle)}Z`
  );
}

/** The whole unrotated ring as one path. */
export const spikeRingPath = Array.from({ length: spikeCount }, (_, k) => spikePath(k)).join("");

function lerp(from: number, to: number, p: number): number {
  return from + (to - from) * p;
}

export interface GlyphShape {
  /** Transform placing the glyph's own coordinates on the canvas. */
  transform: string;
  body: { x: number; y: number; width: number; height: number; radius: number };
  bowlStrokeWidth: number;
  /** Degrees about (300, 210); -90 turns the bowl into the shackle. */
  bowlRotation: number;
  keyholeOpacity: number;
}

/** The bowl: an open half-ring to the right of the stem, stroked, not filled. */
export const bowlPath = "M238 150H300A60 60 0 0 1 300 270H238";
export const bowlPivot = { x: 300, y: 210 } as const;
export const keyhole = Object.freeze({
  disc: { cx: 300, cy: 318, r: 20 },
  slot: { x: 291, y: 322, width: 18, height: 44, radius: 4 },
});

/** The glyph at progress p: 0 is the open glyph, 1 the padlock. */
export function glyphShape(p: number): GlyphShape {
  const cx = lerp(275, 300, p);
  const cy = lerp(256, 265, p);
  return {
    transform: `translate(${logoCenter} ${logoCenter}) scale(${glyphScale}) translate(${-cx} ${-cy})`,
    body: {
      x: lerp(150, 190, p),
      y: lerp(110, 250, p),
      width: lerp(90, 220, p),
      height: lerp(292, 152, p),
      radius: lerp(0, 22, p),
    },
    bowlStrokeWidth: lerp(80, 44, p),
    bowlRotation: lerp(0, -90, p),
    // The keyhole appears over the last 40% of the morph.
    keyholeOpacity: Math.min(1, Math.max(0, (p - 0.6) / 0.4)),
  };
}

/**
 * The open glyph as one filled shape with a hole (even-odd rule): the stem and
 * the outer edge of the bowl, then the bowl's inner hole.
 */
export const staticGlyphPath =
  "M150 110H300A100 100 0 0 1 300 310H240V402H150Z" + "M240 190H300A20 20 0 0 1 300 230H240Z";
export const staticGlyphTransform = glyphShape(0).transform;

/** Cubic ease-in-out used by every run of the animated logo. */
export function easeInOutCubic(q: number): number {
  return q < 0.5 ? 4 * q * q * q : 1 - (2 - 2 * q) ** 3 / 2;
}

/** Where a settling ring comes to rest: the next multiple of 20° not below a. */
export function restingAngle(angle: number): number {
  // A hair of tolerance, so that 40.000000001° rests at 40°, not 60°.
  return Math.ceil(angle / spikeStepDeg - 1e-9) * spikeStepDeg;
}
