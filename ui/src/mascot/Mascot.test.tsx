import { act, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { preferReducedMotion } from "../testing/matchMedia";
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
