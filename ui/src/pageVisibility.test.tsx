import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setVisibleTimeout, startVisibleClock } from "./pageVisibility";
import { setPageVisibility } from "./testing/pageVisibility";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("setVisibleTimeout", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("counts only the time the page is shown, and leaves nothing behind once it has called", () => {
    const done = vi.fn();
    setVisibleTimeout(done, 3_000);
    vi.advanceTimersByTime(1_000);
    setPageVisibility("hidden");
    vi.advanceTimersByTime(60_000);
    expect(done).not.toHaveBeenCalled();
    setPageVisibility("visible");
    vi.advanceTimersByTime(1_999);
    expect(done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(done).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    setPageVisibility("hidden");
    setPageVisibility("visible");
    vi.advanceTimersByTime(10_000);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("set while the page is hidden, starts counting when it shows", () => {
    setPageVisibility("hidden");
    const done = vi.fn();
    setVisibleTimeout(done, 500);
    vi.advanceTimersByTime(5_000);
    expect(done).not.toHaveBeenCalled();
    setPageVisibility("visible");
    vi.advanceTimersByTime(500);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("cancelled, never calls, also after the page hides and shows again", () => {
    const done = vi.fn();
    const cancel = setVisibleTimeout(done, 500);
    setPageVisibility("hidden");
    cancel();
    setPageVisibility("visible");
    vi.advanceTimersByTime(5_000);
    expect(done).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("startVisibleClock", () => {
  it("stands still while the page is hidden, also for a frame that comes while it is", () => {
    const now = vi.spyOn(performance, "now").mockReturnValue(1_000);
    const clock = startVisibleClock();
    expect(clock.at(1_500)).toBe(1_500);
    now.mockReturnValue(2_000);
    setPageVisibility("hidden");
    expect(clock.at(2_000)).toBe(2_000);
    expect(clock.at(7_000)).toBe(2_000);
    now.mockReturnValue(12_000);
    setPageVisibility("visible");
    expect(clock.at(12_500)).toBe(2_500);
    clock.stop();
    setPageVisibility("hidden");
    expect(clock.at(20_000)).toBe(10_000);
  });
});
