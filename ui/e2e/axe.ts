/**
 * axe-core in the page under test. The engine's script is evaluated through
 * the browser's debugging protocol, which the page's content security policy
 * does not govern, so the page keeps its real policy while it is audited.
 */
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import type { AxeResults } from "axe-core";
import type { Page } from "playwright-core";

const require = createRequire(import.meta.url);
let engine: Promise<string> | null = null;

function engineSource(): Promise<string> {
  engine ??= readFile(require.resolve("axe-core/axe.min.js"), "utf8");
  return engine;
}

export interface AxeOutcome {
  /** One line per failed rule: its id, impact and the elements that fail it. */
  violations: string[];
  /** The ids of the rules that applied and passed. */
  passed: string[];
}

/** Runs every rule axe-core runs by default over the whole document as it is now. */
export async function runAxe(page: Page): Promise<AxeOutcome> {
  if (!(await page.evaluate(() => "axe" in window))) {
    await page.evaluate(await engineSource());
  }
  const results = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (context: Document) => Promise<AxeResults> } })
      .axe;
    const outcome = await axe.run(document);
    return {
      violations: outcome.violations.map((rule) => ({
        id: rule.id,
        impact: rule.impact ?? "",
        targets: rule.nodes.map((node) => node.target.join(" ")),
        summary: rule.nodes[0]?.failureSummary ?? "",
      })),
      passed: outcome.passes.map((rule) => rule.id),
    };
  });
  return {
    violations: results.violations.map(
      (rule) =>
        `${rule.id} (${rule.impact}) at ${rule.targets.join(", ")}: ${rule.summary.replace(/\s+/g, " ")}`,
    ),
    passed: results.passed,
  };
}
