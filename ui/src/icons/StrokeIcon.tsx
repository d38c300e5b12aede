// The page's line icons. Each member of `StrokeIcon` is a component drawing
// one inline SVG, 1rem square so that it follows the text scale, hidden from
// assistive technology (the button or row around it carries the name),
// unfilled and stroked in the current text colour.
import type { ReactNode } from "react";

export interface StrokeIconProps {
  className?: string;
  /** Fills the shape with the text colour; only the star draws a fill. */
  filled?: boolean;
}

export type StrokeIconComponent = (props: StrokeIconProps) => ReactNode;

interface FrameProps {
  className?: string | undefined;
  viewBox?: number;
  strokeWidth?: number;
  children: ReactNode;
}

function IconFrame({ className, viewBox = 16, strokeWidth = 1.4, children }: FrameProps) {
  return (
    <svg
      className={className}
      width="1rem"
      height="1rem"
      viewBox={`0 0 ${viewBox} ${viewBox}`}
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

function round(value: number): number {
  return Math.round(value * 100) / 100;
}

/** Closed polygon alternating between two radii, its first corner straight up. */
function radialPolygon(
  cx: number,
  cy: number,
  points: number,
  outer: number,
  inner: number,
): string {
  const corners: string[] = [];
  for (let i = 0; i < points * 2; i++) {
    const radius = i % 2 === 0 ? outer : inner;
    const angle = (i * Math.PI) / points;
    corners.push(`${round(cx + radius * Math.sin(angle))} ${round(cy - radius * Math.cos(angle))}`);
  }
  return `M${corners.join("L")}Z`;
}

/** A wheel of eight flat-topped teeth on a 24-unit grid. */
function gearOutline(): string {
  const teeth = 8;
  const outer = 10;
  const inner = 7.6;
  const step = 360 / teeth;
  const halfTop = step * 0.2; // half the angular width of a tooth's top
  const halfFoot = step * 0.3; // half its width where it meets the rim
  const at = (radius: number, deg: number) => {
    const rad = (deg * Math.PI) / 180;
    return `${round(12 + radius * Math.sin(rad))} ${round(12 - radius * Math.cos(rad))}`;
  };
  const parts: string[] = [];
  for (let i = 0; i < teeth; i++) {
    const mid = i * step;
    parts.push(
      at(inner, mid - halfFoot),
      at(outer, mid - halfTop),
      at(outer, mid + halfTop),
      at(inner, mid + halfFoot),
    );
  }
  return `M${parts.join("L")}Z`;
}

const starPath = radialPolygon(8, 8.4, 5, 6.3, 2.7);
const gearPath = gearOutline();

function List({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M4 4.5h8M4 8h8M4 11.5h8" />
    </IconFrame>
  );
}

function House({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M2.5 7.5 8 3l5.5 4.5M4 6.4V13h8V6.4M6.6 13V9.6h2.8V13" />
    </IconFrame>
  );
}

function Briefcase({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <rect x="2" y="5" width="12" height="8.5" rx="1.5" />
      <path d="M6 5V3.5h4V5M2 9h12" />
    </IconFrame>
  );
}

function Folder({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M2 4.5a1 1 0 0 1 1-1h3.3L7.8 5H13a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z" />
    </IconFrame>
  );
}

function Plus({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M8 3.5v9M3.5 8h9" />
    </IconFrame>
  );
}

function Pencil({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M10.6 2.6 13.4 5.4 5.8 13H3v-2.8zM9.1 4.1l2.8 2.8" />
    </IconFrame>
  );
}

function Trash({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M2.5 4.5h11M6 4.5V3h4v1.5M4 4.5l.8 9h6.4l.8-9M6.5 7v4.5M8 7v4.5M9.5 7v4.5" />
    </IconFrame>
  );
}

function Person({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <circle cx="8" cy="5.5" r="2.5" />
      <path d="M3 13.5c0-2.8 2.2-4.4 5-4.4s5 1.6 5 4.4" />
    </IconFrame>
  );
}

function Key({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <circle cx="4.8" cy="8" r="2.5" />
      <path d="M7.3 8H14M12.2 8v2.4M10.2 8v1.8" />
    </IconFrame>
  );
}

function Menu({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="M2.5 4h11M2.5 8h11M2.5 12h11" />
    </IconFrame>
  );
}

function Chevron({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d="m4 6 4 4 4-4" />
    </IconFrame>
  );
}

function Gear({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className} viewBox={24} strokeWidth={2}>
      <path d={gearPath} />
      <circle cx="12" cy="12" r="3" />
    </IconFrame>
  );
}

function Padlock({ className }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <rect x="3.5" y="7" width="9" height="6.5" rx="1.2" />
      <path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />
    </IconFrame>
  );
}

function Star({ className, filled = false }: StrokeIconProps) {
  return (
    <IconFrame className={className}>
      <path d={starPath} fill={filled ? "currentColor" : "none"} />
    </IconFrame>
  );
}

/** The line icons, by the name the screens use for them. */
export const StrokeIcon = Object.freeze({
  list: List,
  house: House,
  briefcase: Briefcase,
  folder: Folder,
  plus: Plus,
  pencil: Pencil,
  trash: Trash,
  person: Person,
  key: Key,
  menu: Menu,
  chevron: Chevron,
  gear: Gear,
  padlock: Padlock,
  star: Star,
} satisfies Record<string, StrokeIconComponent>);

export type StrokeIconName = keyof typeof StrokeIcon;
