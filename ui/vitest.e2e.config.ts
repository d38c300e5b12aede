// End-to-end tests: headless Chromium (playwright-core, the system browser)
// against the production build in dist/, served on loopback.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "e2e",
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    // A journey runs dozens of steps in a real browser, and CI runs it beside
    // the rest of the test suite: the limit is for hangs, not for slowness.
    testTimeout: 240_000,
    hookTimeout: 120_000,
    // A condition polled in the browser gets as long as a locator's wait.
    expect: { poll: { timeout: 30_000 } },
    fileParallelism: false,
  },
});
