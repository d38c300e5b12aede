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
 * The breathing at two heights, 0 and 1.6px: the figure goes down where the
 * ease-in-out curve of the way down is half-way and comes back where the way
 * back is. Every step that changes what is on screen costs the web view a
 * whole round of painting and handing the picture to the window, however
 * small the change, so the rest motion keeps to as few as the eye needs.
 */
export const breathing: RestMotion = {
  periodMs: 3600,
  steps: [
    { at: 0, transform: "translateY(0px)" },
    { at: 0.25, transform: "translateY(1.6px)" },
    { at: 0.75, transform: "translateY(0px)" },
  ],
};

/**
 * The blink: open until 95% of the cycle, squeezed to 10% of its height
 * until 99%, open again.
 */
export const blinking: RestMotion = {
  periodMs: 5500,
  steps: [
    { at: 0, transform: "scaleY(1)" },
    { at: 0.95, transform: "scaleY(0.1)" },
    { at: 0.99, transform: "scaleY(1)" },
  ],
};

/**
 * The step shown `elapsedMs` into the motion, and the time until the next
 * step that looks different, in this cycle or the next.
 */
export function restStepAt(
  motion: RestMotion,
  elapsedMs: number,
): { transform: string; nextInMs: number } {
  const { periodMs, steps } = motion;
  const phase = ((elapsedMs % periodMs) + periodMs) % periodMs;
  let index = steps.length - 1;
  while (index > 0 && steps[index]!.at * periodMs > phase) index -= 1;
  const transform = steps[index]!.transform;
  for (let ahead = index + 1; ahead <= index + steps.length; ahead += 1) {
    const next = steps[ahead % steps.length]!;
    const cycle = Math.floor(ahead / steps.length);
    if (next.transform !== transform) {
      return { transform, nextInMs: (cycle + next.at) * periodMs - phase };
    }
  }
  return { transform, nextInMs: periodMs - phase };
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
