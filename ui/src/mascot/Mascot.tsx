// The sidebar's guard dog. At rest it breathes and blinks (restMotion.ts),
// unless the user prefers reduced motion; `bark(n)` shows a speech bubble
// and, unless the user prefers reduced motion, makes the head bark n times.
// A bark during a bark restarts text, timer and animations. While the page
// is hidden everything stands still: the rest motion, a bark's movements and
// its bubble's timer carry on from where they were when it shows again.
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { prefersReducedMotion, usePrefersReducedMotion } from "../logo/motion";
import { pageHidden, setVisibleTimeout, usePageHidden } from "../pageVisibility";
import { MascotDrawing, type MascotPartName, type MascotPartRefs } from "./MascotDrawing";
import { blinking, breathing, runRestMotion } from "./restMotion";

export interface MascotHandle {
  /** n barks; the page uses 1 and 2. */
  bark: (n: number) => void;
}

export interface MascotProps {
  ref?: Ref<MascotHandle>;
}

export const barkMs = 420;
const bubbleLingerMs = 700;

const rest = "translate(0px, 0px) rotate(0deg)";
const mouthShut = { transform: "scaleY(0.05)", opacity: 0 };

/** One bark's keyframes per part; offsets are fractions of one bark. */
const barkKeyframes: ReadonlyArray<readonly [MascotPartName, Keyframe[]]> = [
  [
    "headgrp",
    [
      { offset: 0, transform: rest },
      { offset: 0.3, transform: "translate(0px, -7px) rotate(-3deg)" },
      { offset: 0.65, transform: rest },
      { offset: 1, transform: rest },
    ],
  ],
  [
    "mouth",
    [
      { offset: 0, ...mouthShut },
      { offset: 0.3, transform: "scaleY(1)", opacity: 1 },
      { offset: 0.65, ...mouthShut },
      { offset: 1, ...mouthShut },
    ],
  ],
  [
    "chin",
    [
      { offset: 0, transform: "translateY(0px)" },
      { offset: 0.3, transform: "translateY(14px)" },
      { offset: 0.65, transform: "translateY(0px)" },
      { offset: 1, transform: "translateY(0px)" },
    ],
  ],
  [
    "smile",
    [
      { offset: 0, opacity: 1 },
      { offset: 0.1, opacity: 0 },
      { offset: 0.55, opacity: 0 },
      { offset: 0.7, opacity: 1 },
      { offset: 1, opacity: 1 },
    ],
  ],
  [
    "earl",
    [
      { offset: 0, transform: "rotate(0deg)" },
      { offset: 0.3, transform: "rotate(-16deg)" },
      { offset: 0.7, transform: "rotate(0deg)" },
      { offset: 1, transform: "rotate(0deg)" },
    ],
  ],
  [
    "earr",
    [
      { offset: 0, transform: "rotate(0deg)" },
      { offset: 0.3, transform: "rotate(16deg)" },
      { offset: 0.7, transform: "rotate(0deg)" },
      { offset: 1, transform: "rotate(0deg)" },
    ],
  ],
];

export function barkText(n: number): string {
  return n === 1 ? "Woof!" : "Woof woof!";
}

/** How long the bubble stays after a bark of n barks starts. */
export function bubbleMs(n: number): number {
  return n * barkMs + bubbleLingerMs;
}

export function Mascot({ ref }: MascotProps) {
  const parts = useRef<MascotPartRefs>({}).current;
  const [bubble, setBubble] = useState({ text: "", on: false });
  const cancelBubbleTimer = useRef<(() => void) | null>(null);
  const running = useRef<Animation[]>([]);
  const hidden = usePageHidden();
  const reducedMotion = usePrefersReducedMotion();
  const box = useRef<HTMLDivElement>(null);

  const cancelRunning = useCallback(() => {
    for (const animation of running.current) animation.cancel();
    running.current = [];
  }, []);

  const bark = useCallback(
    (n: number) => {
      cancelRunning();
      setBubble({ text: barkText(n), on: true });
      cancelBubbleTimer.current?.();
      cancelBubbleTimer.current = setVisibleTimeout(() => {
        cancelBubbleTimer.current = null;
        setBubble((shown) => ({ ...shown, on: false }));
      }, bubbleMs(n));
      if (prefersReducedMotion()) return;
      for (const [name, keyframes] of barkKeyframes) {
        const element = parts[name];
        if (!element) continue;
        for (const animation of element.getAnimations?.() ?? []) animation.cancel();
        const animation = element.animate(keyframes, {
          duration: barkMs,
          iterations: n,
          easing: "ease-out",
        });
        if (pageHidden()) animation.pause();
        running.current.push(animation);
      }
    },
    [cancelRunning, parts],
  );

  useImperativeHandle(ref, () => ({ bark }), [bark]);

  useEffect(
    () => () => {
      cancelBubbleTimer.current?.();
      cancelBubbleTimer.current = null;
      cancelRunning();
    },
    [cancelRunning],
  );

  // The breathing moves the svg element, the one box that holds the whole
  // figure, so nothing inside the drawing is laid out again.
  useEffect(() => {
    const figure = box.current?.querySelector("svg");
    const eyes = box.current?.querySelector<SVGGElement>('[data-part="eyes"]');
    if (reducedMotion || !figure || !eyes) return;
    const stops = [runRestMotion(figure, breathing), runRestMotion(eyes, blinking)];
    return () => stops.forEach((stop) => stop());
  }, [reducedMotion]);

  useEffect(() => {
    for (const animation of running.current) {
      if (hidden && animation.playState === "running") animation.pause();
      else if (!hidden && animation.playState === "paused") animation.play();
    }
  }, [hidden]);

  return (
    <div className="quillory-mascot" ref={box}>
      <span className={bubble.on ? "quillory-bubble on" : "quillory-bubble"} aria-hidden="true">
        {bubble.text}
      </span>
      <MascotDrawing parts={parts} />
    </div>
  );
}
