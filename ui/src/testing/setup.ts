// Test setup for component tests in jsdom. jsdom lacks a few browser
// features that the page uses; they are stubbed here with the smallest
// behaviour the components rely on. Secrets for crypto.subtle must be passed
// as Uint8Array in tests: jsdom's ArrayBuffer comes from another realm and
// Node's WebCrypto refuses it.
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { installMatchMedia } from "./matchMedia";

afterEach(() => {
  cleanup();
});

// findBy* and waitFor poll for up to 5 s rather than 1 s: the whole test suite
// shares a small machine, and a slow turn must not read as a missing element.
configure({ asyncUtilTimeout: 5_000 });

// matchMedia: no query matches unless a test installs its own (reset after each test).
installMatchMedia(() => false);
afterEach(() => installMatchMedia(() => false));

/** Lets a test decide which media queries match (reset after each test). */
export const setMatchMedia = installMatchMedia;

// Element.animate: an animation that finishes at once and can be cancelled.
if (!("animate" in Element.prototype)) {
  Object.defineProperty(Element.prototype, "animate", {
    configurable: true,
    writable: true,
    value(): Animation {
      const animation = {
        cancel: () => {},
        finish: () => {},
        play: () => {},
        pause: () => {},
        onfinish: null,
        oncancel: null,
        finished: Promise.resolve(),
        playState: "finished",
      };
      return animation as unknown as Animation;
    },
  });
}
if (!("getAnimations" in Element.prototype)) {
  Object.defineProperty(Element.prototype, "getAnimations", {
    configurable: true,
    writable: true,
    value: () => [],
  });
}

// inert: reflect the boolean attribute, as browsers do.
if (!("inert" in HTMLElement.prototype)) {
  Object.defineProperty(HTMLElement.prototype, "inert", {
    configurable: true,
    get(this: HTMLElement) {
      return this.hasAttribute("inert");
    },
    set(this: HTMLElement, value: boolean) {
      if (value) this.setAttribute("inert", "");
      else this.removeAttribute("inert");
    },
  });
}

// requestAnimationFrame exists in jsdom; scrollIntoView does not.
if (!("scrollIntoView" in Element.prototype)) {
  Object.defineProperty(Element.prototype, "scrollIntoView", {
    configurable: true,
    writable: true,
    value: () => {},
  });
}
