/**
 * Benchmark (not a test: it asserts no timing). In headless Chromium, against
 * the production build with the fake shell serving a vault of 10,000
 * entries, it measures with performance marks:
 *
 * - unlock: from the `unlock` answer reaching the page to the first frame
 *   painted after the entry list's rows are in the document (with reduced
 *   motion, so the lock screen hands the vault over at once instead of after
 *   its logo animation);
 * - keystroke: from a key pressed in the search field to the first frame
 *   painted after the list has been updated, typing a query letter by letter
 *   and deleting it again.
 *
 * Prints the medians (and the spread) and writes them to
 * test-results/bench-list.json. Run with `npm run bench:list`.
 */
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, it } from "vitest";
import { defaultVault, homeCategoryId, makeEntry, workCategoryId } from "../src/testing/fixtures";
import type { Vault } from "../src/types";
import { artifactDir, chromiumSuite } from "./harness";

const entryCount = 10_000;
const unlockRuns = 20;
const typingRounds = 6;
const query = "mail";
const password = "correct horse battery staple";

const words = [
  "mail",
  "bank",
  "shop",
  "cloud",
  "forum",
  "router",
  "news",
  "games",
  "travel",
  "work",
];

function benchVault(): Vault {
  const vault = defaultVault();
  vault.entries = Array.from({ length: entryCount }, (_, index) => {
    const word = words[index % words.length]!;
    return makeEntry({
      id: `00000000-0000-4000-8000-${String(index).padStart(12, "0")}`,
      title: `${word[0]!.toUpperCase()}${word.slice(1)} account ${index}`,
      username: `user${index}@example.com`,
      password: `pw-${index}-${word}`,
      urls: [`https://${word}${index % 97}.example.com/login`],
      notes:
        index % 5 === 0 ? `Shared with the ${words[(index + 3) % words.length]} team` : undefined,
      tags: [words[(index + 1) % words.length]!, `group${index % 12}`],
      categoryId: index % 3 === 0 ? workCategoryId : homeCategoryId,
      favorite: index % 17 === 0,
    });
  });
  return vault;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

function summary(values: readonly number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const round = (value: number) => Math.round(value * 10) / 10;
  return {
    runs: values.length,
    medianMs: round(median(values)),
    minMs: round(sorted[0]!),
    p90Ms: round(sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.9))]!),
    maxMs: round(sorted[sorted.length - 1]!),
  };
}

/** Marks the `unlock` answer and, for each run, the frame painted after the rows appear. */
async function instrument(page: Page): Promise<void> {
  await page.evaluate(() => {
    type Bench = { answerAt: number };
    const host = window as unknown as {
      __fakeShell: { invoke: (cmd: string, args: unknown) => Promise<unknown> };
      __bench: Bench;
    };
    const bench: Bench = { answerAt: 0 };
    Object.defineProperty(window, "__bench", { value: bench });
    const fake = host.__fakeShell;
    const invoke = fake.invoke.bind(fake);
    fake.invoke = (cmd, args) => {
      const answer = invoke(cmd, args);
      if (cmd === "unlock") {
        void answer.then(() => {
          performance.mark("unlock-answer");
          bench.answerAt = performance.now();
        });
      }
      return answer;
    };
  });
}

/** Resolves with the time of the first frame painted after `ready()` holds. */
function afterPaintWhen(page: Page, selector: string): Promise<number> {
  return page.evaluate(
    (wanted) =>
      new Promise<number>((resolve) => {
        const painted = () =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => {
              performance.mark("list-painted");
              resolve(performance.now());
            };
            channel.port2.postMessage(null);
          });
        const observer = new MutationObserver(() => {
          if (document.querySelector(wanted)) {
            observer.disconnect();
            painted();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
      }),
    selector,
  );
}

async function measureUnlock(page: Page): Promise<number> {
  await page.getByLabel("Master password").fill(password);
  const painted = afterPaintWhen(page, ".entry-list .entry-row");
  await page.getByRole("button", { name: "Unlock", exact: true }).click();
  const paintedAt = await painted;
  const answerAt = await page.evaluate(
    () => (window as unknown as { __bench: { answerAt: number } }).__bench.answerAt,
  );
  return paintedAt - answerAt;
}

/** Records, for every key pressed in the search field, the time to the next painted frame. */
async function instrumentKeystrokes(page: Page): Promise<void> {
  await page.evaluate(() => {
    const times: number[] = [];
    Object.defineProperty(window, "__keystrokes", { value: times });
    const search = document.querySelector<HTMLInputElement>("input.search")!;
    let pressedAt = 0;
    search.addEventListener(
      "keydown",
      (event) => {
        pressedAt = event.timeStamp;
      },
      true,
    );
    // After the page's own handler (at the root): the list is updated before the next frame.
    document.addEventListener("input", () => {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => times.push(performance.now() - pressedAt);
        channel.port2.postMessage(null);
      });
    });
  });
}

const suite = chromiumSuite();

describe("entry list with 10,000 entries", () => {
  it("measures unlock-to-painted and keystroke-to-painted", async () => {
    const { page, observed } = await suite.open({
      fake: { vault: benchVault(), password },
      height: 800,
    });
    await page.getByLabel("Master password").waitFor();
    await instrument(page);

    const unlock: number[] = [];
    for (let run = 0; run < unlockRuns; run++) {
      unlock.push(await measureUnlock(page));
      const rows = await page.locator(".entry-list .entry-row").count();
      if (run === 0) console.log(`rows rendered of ${entryCount}: ${rows}`);
      await page.getByRole("button", { name: "Lock" }).click();
      await page.getByLabel("Master password").waitFor();
    }

    await measureUnlock(page);
    await instrumentKeystrokes(page);
    const search = page.getByRole("searchbox", { name: "Search entries" });
    await search.click();
    for (let round = 0; round < typingRounds; round++) {
      for (const key of query) {
        await page.keyboard.press(key);
        await page.waitForTimeout(60);
      }
      for (let index = 0; index < query.length; index++) {
        await page.keyboard.press("Backspace");
        await page.waitForTimeout(60);
      }
    }
    const keystrokes = await page.evaluate(
      () => (window as unknown as { __keystrokes: number[] }).__keystrokes,
    );

    const results = {
      entries: entryCount,
      unlockToListPainted: summary(unlock),
      keystrokeToListPainted: summary(keystrokes),
      pageErrors: observed.errors,
    };
    console.log(JSON.stringify(results, null, 2));
    await writeFile(join(artifactDir, "bench-list.json"), JSON.stringify(results, null, 2));
    await page.context().close();
  });
});
