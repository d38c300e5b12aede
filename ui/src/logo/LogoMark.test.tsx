import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { preferReducedMotion } from "../testing/matchMedia";
import { setPageVisibility } from "../testing/pageVisibility";
import { LogoMark } from "./LogoMark";
import { brandColors } from "./logoGeometry";

// Animation frames are driven by hand with explicit timestamps.
let frames = new Map<number, FrameRequestCallback>();
let lastFrameId = 0;
beforeEach(() => {
  frames = new Map();
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(++lastFrameId, callback);
    return lastFrameId;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function runFrame(time: number) {
  const due = [...frames.values()];
  frames.clear();
  act(() => due.forEach((callback) => callback(time)));
}

function ringRotation(): string | null {
  return document.querySelector(`path[fill="${brandColors.teal}"]`)!.getAttribute("transform");
}
function bowlRotation(): string | null {
  return document.querySelector('path[fill="none"]')!.getAttribute("transform");
}

describe("LogoMark", () => {
  it("under reduced motion jumps to the padlock, reports the end at once and never spins", () => {
    preferReducedMotion();
    const onEnd = vi.fn();
    const { rerender } = render(<LogoMark spinning onTransitionEnd={onEnd} />);
    expect(frames.size).toBe(0);
    expect(screen.getByRole("img", { name: "Quillory" })).toBeTruthy();

    rerender(<LogoMark locked spinning onTransitionEnd={onEnd} />);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(frames.size).toBe(0);
    expect(bowlRotation()).toBe("rotate(-90 300 210)");
    expect(ringRotation()).toBeNull();
    expect(screen.getByRole("img", { name: "Quillory, locked" })).toBeTruthy();
  });

  it("morphs over durationMs with one full turn of the ring, then reports the end", () => {
    const onEnd = vi.fn();
    const { rerender } = render(<LogoMark durationMs={1000} onTransitionEnd={onEnd} />);
    rerender(<LogoMark locked durationMs={1000} onTransitionEnd={onEnd} />);
    runFrame(5_000); // the first frame starts the clock
    runFrame(5_500); // halfway: the ease is symmetric
    expect(bowlRotation()).toBe("rotate(-45 300 210)");
    expect(ringRotation()).toBe("rotate(180 256 256)");
    expect(onEnd).not.toHaveBeenCalled();
    runFrame(6_000);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(bowlRotation()).toBe("rotate(-90 300 210)");
    expect(ringRotation()).toBeNull(); // 360° is the rest position
    expect(frames.size).toBe(0);
  });

  it("switched back mid-morph, starts from where it is and takes the full duration again", () => {
    const onEnd = vi.fn();
    const { rerender } = render(<LogoMark onTransitionEnd={onEnd} />);
    rerender(<LogoMark locked onTransitionEnd={onEnd} />);
    runFrame(0);
    runFrame(500);
    rerender(<LogoMark locked={false} onTransitionEnd={onEnd} />);
    runFrame(600);
    expect(bowlRotation()).toBe("rotate(-45 300 210)");
    runFrame(1_100);
    expect(bowlRotation()).toBe("rotate(-22.5 300 210)");
    runFrame(1_600);
    expect(bowlRotation()).toBe("rotate(0 300 210)");
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it("spins while asked and, once cleared, settles on the next multiple of 20° in 250 ms", () => {
    const { rerender } = render(<LogoMark spinning />);
    runFrame(0);
    runFrame(100); // 300°/s for 0.1 s
    expect(ringRotation()).toBe("rotate(30 256 256)");
    rerender(<LogoMark spinning={false} />);
    runFrame(116); // the spin loop notices and starts settling
    runFrame(200);
    runFrame(450);
    expect(ringRotation()).toBe("rotate(40 256 256)");
    expect(frames.size).toBe(0);
  });

  it("hidden mid-morph or mid-spin, carries on from where it was when the page shows again", () => {
    const now = vi.spyOn(performance, "now");
    const { rerender } = render(<LogoMark durationMs={1000} />);
    rerender(<LogoMark locked spinning durationMs={1000} />);
    runFrame(0);
    runFrame(400);
    now.mockReturnValue(500);
    setPageVisibility("hidden");
    now.mockReturnValue(60_500);
    setPageVisibility("visible");
    runFrame(60_500); // 500 ms of the morph shown: halfway
    expect(bowlRotation()).toBe("rotate(-45 300 210)");
    runFrame(61_000);
    expect(bowlRotation()).toBe("rotate(-90 300 210)");
    runFrame(61_100); // the spin's first frame
    now.mockReturnValue(61_150);
    setPageVisibility("hidden");
    now.mockReturnValue(90_000);
    setPageVisibility("visible");
    runFrame(90_050); // 100 ms shown since the spin's first frame: 30°
    expect(ringRotation()).toBe("rotate(30 256 256)");
  });

  it("follows the text scale: its edge is size/16 rem", () => {
    render(<LogoMark size={36} />);
    const svg = screen.getByRole("img");
    expect(svg.style.width).toBe("2.25rem");
    expect(svg.style.height).toBe("2.25rem");
  });
});
