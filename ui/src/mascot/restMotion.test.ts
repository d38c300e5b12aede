import { describe, expect, it } from "vitest";
import { blinking, breathing, restStepAt, type RestMotion } from "./restMotion";

/** The stylesheet's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at x. */
function easeInOut(x: number): number {
  const curve = (a: number, b: number, s: number) =>
    3 * (1 - s) ** 2 * s * a + 3 * (1 - s) * s * s * b + s ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 50; i += 1) {
    const middle = (low + high) / 2;
    if (curve(0.42, 0.58, middle) < x) low = middle;
    else high = middle;
  }
  return curve(0, 1, low);
}

function expectStepAt(motion: RestMotion, ms: number, transform: string, nextInMs: number) {
  const step = restStepAt(motion, ms);
  expect(step.transform).toBe(transform);
  expect(step.nextInMs).toBeCloseTo(nextInMs, 6);
}

const shift = (transform: string) => Number(/translateY\((.*)px\)/.exec(transform)![1]);

describe("breathing", () => {
  it("shows, at each millisecond of a cycle, the height of 0 and 1.6px nearest the eased movement", () => {
    let misses = 0;
    for (let ms = 0; ms < 3_600; ms += 1) {
      const half = ms < 1_800 ? easeInOut(ms / 1_800) : 1 - easeInOut((ms - 1_800) / 1_800);
      const nearest = Math.round(half) * 1.6;
      if (Math.abs(shift(restStepAt(breathing, ms).transform) - nearest) > 1e-9) misses += 1;
    }
    expect(misses).toBeLessThanOrEqual(2); // the milliseconds where a step falls
  });

  it.each([
    [0, "translateY(0px)", 900],
    [899, "translateY(0px)", 1],
    [900, "translateY(1.6px)", 1_800],
    [2_699, "translateY(1.6px)", 1],
    // Back up at 2.7 s, it stays up across the cycle's end, to 0.9 s into the next.
    [2_700, "translateY(0px)", 1_800],
    [3_599, "translateY(0px)", 901],
    [3_600 * 7 + 1_000, "translateY(1.6px)", 1_700],
  ])("at %i ms shows %s, the next change %i ms later", (ms, transform, nextInMs) => {
    expectStepAt(breathing, ms, transform, nextInMs);
  });
});

describe("blinking", () => {
  it.each([
    [0, "scaleY(1)", 5_225],
    [5_224, "scaleY(1)", 1],
    [5_225, "scaleY(0.1)", 220],
    [5_444, "scaleY(0.1)", 1],
    // Open again 55 ms before the cycle ends: the next change is the next cycle's blink.
    [5_445, "scaleY(1)", 5_280],
    [5_500, "scaleY(1)", 5_225],
    [11_000 + 5_300, "scaleY(0.1)", 145],
  ])("at %i ms shows %s, the next change %i ms later", (ms, transform, nextInMs) => {
    expectStepAt(blinking, ms, transform, nextInMs);
  });
});
