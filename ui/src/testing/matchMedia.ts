/**
 * A matchMedia for jsdom, which has none: the given predicate decides which
 * queries match; change listeners are accepted and never called.
 */
export function installMatchMedia(matches: (query: string) => boolean): void {
  Object.defineProperty(window, "matchMedia", {
    configurable: true,
    writable: true,
    value: (query: string): MediaQueryList =>
      ({
        matches: matches(query),
        media: query,
        onchange: null,
        addEventListener: () => {},
        removeEventListener: () => {},
        addListener: () => {},
        removeListener: () => {},
        dispatchEvent: () => false,
      }) as MediaQueryList,
  });
}

/** Makes "(prefers-reduced-motion: reduce)" match, so hand-offs happen at once. */
export function preferReducedMotion(): void {
  installMatchMedia((query) => query.includes("prefers-reduced-motion: reduce"));
}
