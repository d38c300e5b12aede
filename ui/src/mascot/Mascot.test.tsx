import { act, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { preferReducedMotion } from "../testing/matchMedia";
import { setPageVisibility } from "../testing/pageVisibility";
import { Mascot } from "./Mascot";
import { MascotProvider, useMascot } from "./MascotProvider";

let animate: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  animate = vi.spyOn(Element.prototype, "animate");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function bubble() {
  return document.querySelector(".quillory-bubble")!;
}

function renderBarkingMascot() {
  let bark: (n: number) => void = () => {};
  function Barker() {
    bark = useMascot().bark;
    return null;
  }
  function Holder() {
    const { register } = useMascot();
    return <Mascot ref={register} />;
  }
  const view = render(
    <MascotProvider>
      <Holder />
      <Barker />
    </MascotProvider>,
  );
  return { ...view, bark: (n: number) => act(() => bark(n)) };
}

describe("Mascot", () => {
  it("two barks read Woof woof! for 1,540 ms and move the six parts twice", () => {
    const { bark } = renderBarkingMascot();
    expect(bubble().classList.contains("on")).toBe(false);
    bark(2);
    expect(bubble().textContent).toBe("Woof woof!");
    expect(bubble().classList.contains("on")).toBe(true);
    expect(bubble().getAttribute("aria-hidden")).toBe("true");
    expect(animate).toHaveBeenCalledTimes(6);
    for (const call of animate.mock.calls) {
      expect(call[1]).toEqual({ duration: 420, iterations: 2, easing: "ease-out" });
    }
    act(() => vi.advanceTimersByTime(1_539));
    expect(bubble().classList.contains("on")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(bubble().classList.contains("on")).toBe(false);
  });

  it("a bark during a bark restarts the text and the timer", () => {
    const { bark } = renderBarkingMascot();
    bark(2);
    act(() => vi.advanceTimersByTime(1_000));
    bark(1);
    expect(bubble().textContent).toBe("Woof!");
    act(() => vi.advanceTimersByTime(1_119));
    expect(bubble().classList.contains("on")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(bubble().classList.contains("on")).toBe(false);
  });

  it("under reduced motion a bark only shows and hides the bubble", () => {
    preferReducedMotion();
    const { bark } = renderBarkingMascot();
    bark(1);
    expect(bubble().textContent).toBe("Woof!");
    expect(animate).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1_120));
    expect(bubble().classList.contains("on")).toBe(false);
  });

  it("while the page is hidden holds its rest animations, a bark's movements and the bubble's timer", () => {
    const animations: Array<{
      playState: AnimationPlayState;
      pause: () => void;
      play: () => void;
    }> = [];
    animate.mockImplementation(() => {
      const animation = {
        playState: "running" as AnimationPlayState,
        cancel: vi.fn(),
        pause: vi.fn(() => void (animation.playState = "paused")),
        play: vi.fn(() => void (animation.playState = "running")),
      };
      animations.push(animation);
      return animation as unknown as Animation;
    });
    const { bark } = renderBarkingMascot();
    const box = document.querySelector(".quillory-mascot")!;
    expect(box.hasAttribute("data-page-hidden")).toBe(false);
    bark(2);
    act(() => vi.advanceTimersByTime(1_000));

    setPageVisibility("hidden");
    expect(box.hasAttribute("data-page-hidden")).toBe(true);
    expect(animations.map((animation) => animation.playState)).toEqual(Array(6).fill("paused"));
    act(() => vi.advanceTimersByTime(60_000));
    expect(bubble().classList.contains("on")).toBe(true);

    setPageVisibility("visible");
    expect(box.hasAttribute("data-page-hidden")).toBe(false);
    expect(animations.map((animation) => animation.playState)).toEqual(Array(6).fill("running"));
    act(() => vi.advanceTimersByTime(539));
    expect(bubble().classList.contains("on")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(bubble().classList.contains("on")).toBe(false);
  });

  it("a bark while the page is hidden starts held", () => {
    const paused = vi.fn();
    animate.mockImplementation(
      () => ({ playState: "running", cancel: () => {}, pause: paused }) as unknown as Animation,
    );
    const { bark } = renderBarkingMascot();
    setPageVisibility("hidden");
    bark(1);
    expect(paused).toHaveBeenCalledTimes(6);
    act(() => vi.advanceTimersByTime(5_000));
    expect(bubble().classList.contains("on")).toBe(true);
  });

  it("leaves no timer behind when it goes away mid-bark", () => {
    const { bark, unmount } = renderBarkingMascot();
    bark(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("is labelled for assistive technology", () => {
    renderBarkingMascot();
    expect(
      document.querySelector(
        '[aria-label="Quillory mascot, a tough blue-gray dog with a spiked teal collar"]',
      ),
    ).not.toBeNull();
  });
});

describe("MascotProvider", () => {
  it("barks do nothing while no mascot is registered", () => {
    const { result } = renderHook(() => useMascot(), { wrapper: MascotProvider });
    expect(() => result.current.bark(2)).not.toThrow();
    expect(animate).not.toHaveBeenCalled();
  });

  it("useMascot outside the provider throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useMascot())).toThrow("useMascot requires an unlocked vault");
  });
});
