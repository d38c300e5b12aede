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

/** The inline transforms of the figure (breathing) and of the eyes (blinking). */
function restTransforms() {
  const figure = document.querySelector<SVGElement>(".quillory-mascot > svg")!;
  const eyes = document.querySelector<SVGElement>('[data-part="eyes"]')!;
  return [figure.style.transform, eyes.style.transform];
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

  it("at rest breathes and blinks, with a timer for each step and none in between", () => {
    renderBarkingMascot();
    const at = (ms: number) => {
      act(() => vi.advanceTimersByTime(ms));
      return restTransforms();
    };
    expect(restTransforms()).toEqual(["translateY(0px)", "scaleY(1)"]);
    expect(vi.getTimerCount()).toBe(2);
    expect(at(899)).toEqual(["translateY(0px)", "scaleY(1)"]);
    expect(at(1)).toEqual(["translateY(1.6px)", "scaleY(1)"]);
    expect(at(3_600)).toEqual(["translateY(1.6px)", "scaleY(1)"]); // a cycle later
    expect(at(1_799)).toEqual(["translateY(1.6px)", "scaleY(1)"]);
    expect(at(1)).toEqual(["translateY(0px)", "scaleY(1)"]);
    expect(at(10_725 - 6_300)).toEqual(["translateY(0px)", "scaleY(0.1)"]);
    expect(at(219)).toEqual(["translateY(0px)", "scaleY(0.1)"]);
    expect(at(1)).toEqual(["translateY(0px)", "scaleY(1)"]);
    expect(vi.getTimerCount()).toBe(2);
  });

  it("under reduced motion stays still, and a bark only shows and hides the bubble", () => {
    preferReducedMotion();
    const { bark } = renderBarkingMascot();
    expect(restTransforms()).toEqual(["", ""]);
    expect(vi.getTimerCount()).toBe(0);
    bark(1);
    expect(bubble().textContent).toBe("Woof!");
    expect(animate).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1_120));
    expect(bubble().classList.contains("on")).toBe(false);
  });

  it("while the page is hidden holds its rest motion, a bark's movements and the bubble's timer", () => {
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
    bark(2);
    act(() => vi.advanceTimersByTime(1_000)); // the figure has gone down

    setPageVisibility("hidden");
    expect(animations.map((animation) => animation.playState)).toEqual(Array(6).fill("paused"));
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(60_000));
    expect(bubble().classList.contains("on")).toBe(true);
    expect(restTransforms()).toEqual(["translateY(1.6px)", "scaleY(1)"]);

    setPageVisibility("visible");
    expect(animations.map((animation) => animation.playState)).toEqual(Array(6).fill("running"));
    act(() => vi.advanceTimersByTime(539));
    expect(bubble().classList.contains("on")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(bubble().classList.contains("on")).toBe(false);
    act(() => vi.advanceTimersByTime(1_159)); // 2,699 ms into the breath: still down
    expect(restTransforms()).toEqual(["translateY(1.6px)", "scaleY(1)"]);
    act(() => vi.advanceTimersByTime(1)); // 2.7 s: back up
    expect(restTransforms()).toEqual(["translateY(0px)", "scaleY(1)"]);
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
