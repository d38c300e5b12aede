/**
 * The page's command contract against the native side's: the command names,
 * each command's argument keys in the order the native reader reads them,
 * and the error codes the page tells apart. The native tables come from the
 * program that prints them (its path in QUILLORY_COMMAND_CONTRACT; ctest's
 * ui.contract sets it), so a command, key or code renamed on one side only
 * fails here instead of drifting into the page's generic sentence.
 */
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { commandNames, commandTable } from "./commands";
import { importErrorText, nativeErrorCodes, unknownError } from "./errors";

interface NativeContract {
  commands: { name: string; arguments: string[] }[];
  errors: Record<string, { code: string; message: string }[]>;
}

function readNativeContract(): NativeContract {
  const printer = process.env.QUILLORY_COMMAND_CONTRACT;
  if (!printer) {
    throw new Error(
      "QUILLORY_COMMAND_CONTRACT names no contract printer; run this test through ctest (ui.contract)",
    );
  }
  return JSON.parse(execFileSync(printer, { encoding: "utf8" })) as NativeContract;
}

const native = readNativeContract();
const pageArguments: Readonly<Record<string, readonly string[]>> = commandTable;

describe("the page and the native side keep one command contract", () => {
  it("names the same commands", () => {
    expect([...commandNames].sort()).toEqual(native.commands.map((c) => c.name).sort());
  });

  it("sends every command the keys its native reader reads, in that order", () => {
    for (const command of native.commands) {
      expect(pageArguments[command.name], command.name).toEqual(command.arguments);
    }
  });

  it("tells apart only codes that the native table it names still answers", () => {
    for (const [table, codes] of Object.entries(nativeErrorCodes)) {
      const rows = native.errors[table];
      expect(rows, `native error table "${table}"`).toBeDefined();
      const answered = new Set(rows!.map((row) => row.code));
      const missing = codes.filter((code) => !answered.has(code));
      expect(missing, `codes of "${table}" the native side no longer answers`).toEqual([]);
    }
  });

  it("keeps its own code out of every native table", () => {
    const all = Object.values(native.errors).flatMap((rows) => rows.map((row) => row.code));
    expect(all).not.toContain(unknownError.code);
  });

  it("words an unknown CSV layout as the native message does", () => {
    const row = native.errors.import?.find((r) => r.code === "importUnknownFormat");
    expect(row).toBeDefined();
    expect(importErrorText(row!)).toBe(row!.message);
  });
});
