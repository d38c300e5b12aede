// The mascot's motion at rest: the figure breathes (1.6px down and back over
// 3.6s, easing in and out) and the eyes blink (every 5.5s), forever.
//
// Each motion is a few steps, and a timer sets each step at the moment it
// changes what is on screen; between steps nothing runs. Played as
// animations at the display's rate, the two repainted the drawing sixty
// times a second for movements far below a pixel, and even stepped
// animations keep the engine's display clock ticking in the program. The
// steps follow the page's own time: while the page is hidden a motion stands
// still and carries on from where it was when the page shows again.
import { onPageVisibilityChange, pageHidden, startVisibleClock } from "../pageVisibility";

export interface RestStep {
  /** Where the step starts, as a fraction of the cycle. */
  readonly at: number;
  readonly transform: string;
}

export interface RestMotion {
  readonly periodMs: number;
  /** In order, the first at 0. */
  readonly steps: readonly RestStep[];
}

/**
 * The breathing at three heights, 0, 0.8 and 1.6px: each step comes where
 * the ease-in-out curve of each half of the cycle is a quarter and three
 * quarters of the way, so the figure lingers at the top and the bottom.
 */
export const breathing: RestMotion = {
  periodMs: 3600,
  steps: [
    { at: 0, transform: "translateY(0px)" },
    { at: 0.1731, transform: "translateY(0.8px)" },
    { at: 0.3269, transform: "translateY(1.6px)" },
    { at: 0.6731, transform: "translateY(0.8px)" },
    { at: 0.8269, transform: "translateY(0px)" },
  ],
};

/**
 * The blink: open until 94% of the cycle, squeezed to 10% of its height at
 * 96%, open again at 100%. Shut from 95%, half open from 98%.
 */
export const blinking: RestMotion = {
  periodMs: 5500,
  steps: [
    { at: 0, transform: "scaleY(1)" },
    { at: 0.95, transform: "scaleY(0.1)" },
    { at: 0.98, transform: "scaleY(0.55)" },
  ],
};

/** The step shown `elapsedMs` into the motion, and the time until the next one. */
export function restStepAt(
  motion: RestMotion,
  elapsedMs: number,
): { transform: string; nextInMs: number } {
  const phase = ((elapsedMs % motion.periodMs) + motion.periodMs) % motion.periodMs;
  let index = motion.steps.length - 1;
  while (index > 0 && motion.steps[index]!.at * motion.periodMs > phase) index -= 1;
  const next = motion.steps[index + 1];
  const nextAt = next ? next.at * motion.periodMs : motion.periodMs;
  return { transform: motion.steps[index]!.transform, nextInMs: nextAt - phase };
}

/**
 * Sets `element`'s transform to each step of `motion` in turn, from now on.
 * Returns the stop, which also takes the transform away.
 */
export function runRestMotion(element: SVGElement, motion: RestMotion): () => void {
  const clock = startVisibleClock();
  const started = performance.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const show = () => {
    timer = undefined;
    if (pageHidden()) return;
    const step = restStepAt(motion, clock.at(performance.now()) - started);
    element.style.transform = step.transform;
    timer = setTimeout(show, Math.ceil(step.nextInMs));
  };
  const stopListening = onPageVisibilityChange(() => {
    clearTimeout(timer);
    show();
  });
  show();
  return () => {
    stopListening();
    clearTimeout(timer);
    clock.stop();
    element.style.removeProperty("transform");
  };
}
