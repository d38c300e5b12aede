// The list benchmark: headless Chromium against the production build with a
// 10,000-entry vault. It prints figures and asserts no timing.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "bench",
    environment: "node",
    include: ["e2e/**/*.bench.ts"],
    testTimeout: 300_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
