// The animated logo: the open glyph morphs into a padlock when `locked` turns
// true (and back), the spike ring makes one full turn during each morph, and
// while `spinning` the ring turns continuously as a busy indicator, coming to
// rest on its drawn position when the spin ends. Under reduced motion a morph
// jumps to its end (and still reports it) and the ring never spins. While
// the page is hidden a morph or a spin stands still and carries on from where
// it was when the page shows again.
//
// Two numbers drive the drawing: the morph progress p and the ring angle a.
// They live in refs, since animation frames change them between renders, and
// every change is pushed into state to redraw.
import { useCallback, useEffect, useRef, useState } from "react";
import { LogoBackdrop } from "./LogoParts";
import {
  bowlPath,
  bowlPivot,
  brandColors,
  easeInOutCubic,
  glyphShape,
  keyhole,
  restingAngle,
} from "./logoGeometry";
import { prefersReducedMotion } from "./motion";
import { startVisibleClock, type VisibleClock } from "../pageVisibility";

export interface LogoMarkProps {
  /** Edge in CSS pixels at text scale 1; drawn in rem, so it follows the text scale. */
  size?: number;
  /** The padlock (true) or the open glyph (false); a change morphs. */
  locked?: boolean;
  /** Turns the spike ring continuously. */
  spinning?: boolean;
  /** Length of one morph. */
  durationMs?: number;
  /** Called when a morph ends; at once under reduced motion. */
  onTransitionEnd?: () => void;
}

const spinDegreesPerSecond = 300;
const settleMs = 250;

export function LogoMark({
  size = 96,
  locked = false,
  spinning = false,
  durationMs = 1000,
  onTransitionEnd,
}: LogoMarkProps) {
  const progress = useRef(locked ? 1 : 0);
  const angle = useRef(0);
  const [drawn, setDrawn] = useState({ p: progress.current, a: angle.current });
  const frame = useRef<number | null>(null);
  const morphing = useRef(false);
  const spinningRef = useRef(spinning);
  const onEndRef = useRef(onTransitionEnd);
  onEndRef.current = onTransitionEnd;
  const clock = useRef<VisibleClock | null>(null);

  // First of the effects, so the clock runs before any frame is asked for.
  useEffect(() => {
    const started = startVisibleClock();
    clock.current = started;
    return () => {
      started.stop();
      clock.current = null;
    };
  }, []);

  /** A frame's time with the time the page spent hidden taken out. */
  const shownTime = useCallback((time: number) => clock.current?.at(time) ?? time, []);

  const redraw = useCallback(() => setDrawn({ p: progress.current, a: angle.current }), []);

  const cancelFrame = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  }, []);

  /** Runs `apply` with the eased fraction on each frame for `duration` ms. */
  const easedRun = useCallback(
    (duration: number, apply: (eased: number) => void, done: () => void) => {
      cancelFrame();
      let first: number | null = null;
      const step = (frameTime: number) => {
        const time = shownTime(frameTime);
        if (first === null) first = time;
        const q = duration > 0 ? Math.min(1, (time - first) / duration) : 1;
        apply(easeInOutCubic(q));
        redraw();
        if (q >= 1) {
          frame.current = null;
          done();
        } else {
          frame.current = requestAnimationFrame(step);
        }
      };
      frame.current = requestAnimationFrame(step);
    },
    [cancelFrame, redraw, shownTime],
  );

  const settle = useCallback(() => {
    const from = angle.current;
    const to = restingAngle(from);
    if (to === from) return;
    easedRun(
      settleMs,
      (e) => {
        angle.current = from + (to - from) * e;
      },
      () => {},
    );
  }, [easedRun]);

  const spin = useCallback(() => {
    cancelFrame();
    let last: number | null = null;
    const step = (frameTime: number) => {
      const time = shownTime(frameTime);
      frame.current = null;
      if (morphing.current) return; // the morph has taken over the frames
      if (!spinningRef.current) {
        settle();
        return;
      }
      if (last !== null) {
        angle.current = (angle.current + (spinDegreesPerSecond * (time - last)) / 1000) % 360;
        redraw();
      }
      last = time;
      frame.current = requestAnimationFrame(step);
    };
    frame.current = requestAnimationFrame(step);
  }, [cancelFrame, redraw, settle, shownTime]);

  // Morph whenever the target shape or the duration changes.
  useEffect(() => {
    const target = locked ? 1 : 0;
    if (progress.current === target) return;
    if (prefersReducedMotion()) {
      cancelFrame();
      morphing.current = false;
      progress.current = target;
      redraw();
      onEndRef.current?.();
      return;
    }
    morphing.current = true;
    const p0 = progress.current;
    const a0 = angle.current;
    easedRun(
      durationMs,
      (e) => {
        progress.current = p0 + (target - p0) * e;
        angle.current = a0 + 360 * e;
      },
      () => {
        morphing.current = false;
        angle.current %= 360;
        redraw();
        onEndRef.current?.();
        if (spinningRef.current && !prefersReducedMotion()) spin();
      },
    );
  }, [locked, durationMs, cancelFrame, easedRun, redraw, spin]);

  useEffect(() => {
    spinningRef.current = spinning;
    // Clearing `spinning` is noticed by the spin loop at its next frame.
    if (spinning && !morphing.current && !prefersReducedMotion()) spin();
  }, [spinning, spin]);

  useEffect(() => cancelFrame, [cancelFrame]);

  const glyph = glyphShape(drawn.p);
  const edge = `${size / 16}rem`;
  return (
    <svg
      viewBox="0 0 512 512"
      role="img"
      aria-label={locked ? "Quillory, locked" : "Quillory"}
      focusable="false"
      style={{ width: edge, height: edge }}
    >
      <LogoBackdrop ringAngle={drawn.a} />
      <g transform={glyph.transform}>
        <rect
          x={glyph.body.x}
          y={glyph.body.y}
          width={glyph.body.width}
          height={glyph.body.height}
          rx={glyph.body.radius}
          fill={brandColors.light}
        />
        <path
          d={bowlPath}
          fill="none"
          stroke={brandColors.light}
          strokeWidth={glyph.bowlStrokeWidth}
          transform={`rotate(${glyph.bowlRotation} ${bowlPivot.x} ${bowlPivot.y})`}
        />
        <g fill={brandColors.slate} opacity={glyph.keyholeOpacity}>
          <circle cx={keyhole.disc.cx} cy={keyhole.disc.cy} r={keyhole.disc.r} />
          <rect
            x={keyhole.slot.x}
            y={keyhole.slot.y}
            width={keyhole.slot.width}
            height={keyhole.slot.height}
            rx={keyhole.slot.radius}
          />
        </g>
      </g>
    </svg>
  );
}
