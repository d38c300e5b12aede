// The command contract test: the page's tables against those the native side
// prints (see src/commandContract.contract.ts). Run by ctest as ui.contract,
// which builds the printer and names it in QUILLORY_COMMAND_CONTRACT.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "contract",
    environment: "node",
    include: ["src/**/*.contract.ts"],
  },
});
