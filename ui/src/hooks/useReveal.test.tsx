import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { secretMask, useReveal } from "./useReveal";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function renderReveal(seconds: number, resetKey = "entry-1") {
  return renderHook(({ seconds, resetKey }) => useReveal(seconds, resetKey), {
    initialProps: { seconds, resetKey },
  });
}

describe("useReveal", () => {
  it("masks a revealed secret again after the given seconds", () => {
    const { result } = renderReveal(10);
    act(() => result.current.reveal("password"));
    expect(result.current.isShown("password")).toBe(true);
    act(() => vi.advanceTimersByTime(9_999));
    expect(result.current.isShown("password")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.isShown("password")).toBe(false);
  });

  it("restarts the wait when a shown secret is revealed again", () => {
    const { result } = renderReveal(10);
    act(() => result.current.reveal("password"));
    act(() => vi.advanceTimersByTime(8_000));
    act(() => result.current.reveal("password"));
    act(() => vi.advanceTimersByTime(8_000));
    expect(result.current.isShown("password")).toBe(true);
    act(() => vi.advanceTimersByTime(2_000));
    expect(result.current.isShown("password")).toBe(false);
  });

  it("keeps one timer per key, and hide and toggle stop it", () => {
    const { result } = renderReveal(5);
    act(() => {
      result.current.reveal("password");
      result.current.toggle("totp");
    });
    expect(result.current.isShown("totp")).toBe(true);
    act(() => result.current.toggle("totp"));
    expect(result.current.isShown("totp")).toBe(false);
    act(() => result.current.hide("password"));
    expect(result.current.isShown("password")).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("restarts every shown secret with new seconds when the seconds change", () => {
    const { result, rerender } = renderReveal(30);
    act(() => {
      result.current.reveal("password");
      result.current.reveal("field-0");
    });
    act(() => vi.advanceTimersByTime(20_000));
    rerender({ seconds: 5, resetKey: "entry-1" });
    act(() => vi.advanceTimersByTime(4_999));
    expect(result.current.isShown("password")).toBe(true);
    expect(result.current.isShown("field-0")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.isShown("password")).toBe(false);
    expect(result.current.isShown("field-0")).toBe(false);
  });

  it("masks everything when the reset key changes, from the very first render", () => {
    const renders: boolean[] = [];
    const { result, rerender } = renderHook(
      ({ resetKey }) => {
        const reveal = useReveal(30, resetKey);
        renders.push(reveal.isShown("password"));
        return reveal;
      },
      { initialProps: { resetKey: "entry-1" } },
    );
    act(() => result.current.reveal("password"));
    expect(renders.at(-1)).toBe(true);
    const before = renders.length;
    rerender({ resetKey: "entry-2" });
    expect(renders.slice(before)).not.toContain(true);
    expect(vi.getTimerCount()).toBe(0);
    // The old entry's timer is gone: revealing on the new one starts afresh.
    act(() => result.current.reveal("password"));
    act(() => vi.advanceTimersByTime(29_999));
    expect(result.current.isShown("password")).toBe(true);
  });

  it("leaves no timer running once the component is gone", () => {
    const { result, unmount } = renderReveal(30);
    act(() => {
      result.current.reveal("password");
      result.current.reveal("history-0");
    });
    expect(vi.getTimerCount()).toBe(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("masks with eight dots", () => {
    expect(secretMask).toBe("••••••••");
  });
});
