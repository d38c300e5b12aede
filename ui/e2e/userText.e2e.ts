/**
 * The user's text with direction controls in it, laid out by Chromium: a
 * title and a tag that hold a RIGHT-TO-LEFT OVERRIDE never closed are shown
 * as stored, and the page's own words after them in the same line (the tag
 * manager's question, the import preview's duplicate mark) still read from
 * left to right. A screenshot of each is kept in test-results/.
 */
import { join } from "node:path";
import type { Locator } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeShell } from "../src/testing/fakeShell";
import { makeEntry, vaultWith } from "../src/testing/fixtures";
import type { ImportPreview } from "../src/types";
import { artifactDir, chromiumSuite } from "./harness";

const password = "correct horse battery staple";
const rlo = "\u202E";
const title = `Bank${rlo}evil`;
const tag = `mo${rlo}ney`;

const suite = chromiumSuite();

/**
 * The left edges of the characters of `words`, the page's own text that
 * follows the user's text in `element`, spaces left out. On one line, words
 * that read from left to right give rising edges.
 */
const edgesOf = (element: Locator, words: string) =>
  element.evaluate((root, words) => {
    const characters: [Text, number][] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.textContent!.length; i++) characters.push([node as Text, i]);
    }
    const at = root.textContent!.lastIndexOf(words);
    if (at < 0) return null;
    return characters
      .slice(at, at + words.length)
      .filter(([node, i]) => !/\s/.test(node.textContent![i]!))
      .map(([node, i]) => {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        return range.getBoundingClientRect().left;
      });
  }, words);

const rising = (edges: number[] | null) =>
  edges !== null && edges.length > 0 && edges.every((edge, i) => i === 0 || edge > edges[i - 1]!);

describe("the user's text with direction controls", () => {
  it("leaves the page's words around it in their order", async () => {
    const { page, observed } = await suite.open({
      fake: {
        vault: vaultWith([makeEntry({ id: "e1", title, username: "ann", tags: [tag] })]),
        password,
      },
    });
    await page.getByLabel("Master password").fill(password);
    await page.getByLabel("Master password").press("Enter");
    const list = page.getByRole("region", { name: "Entries" });
    await list.locator(".entry-title-text").first().waitFor();
    expect(await list.locator(".entry-title-text").allTextContents()).toEqual([title]);
    await list.locator(".entry-select").first().click();
    const detail = page.getByRole("region", { name: "Entry" });
    expect(await detail.locator("h2").textContent()).toBe(title);
    await page.screenshot({ path: join(artifactDir, "user-text-entry.png") });

    await page.getByRole("button", { name: "Manage tags" }).click();
    const manager = page.getByRole("region", { name: "Manage tags" });
    await manager.locator(".nav-row").first().hover();
    await manager.getByRole("button", { name: `Delete tag ${tag}` }).click();
    const question = manager.getByRole("group", { name: "Confirm delete" }).locator("p");
    expect(await question.textContent()).toBe(`Remove '${tag}' from 1 entry?`);
    expect(rising(await edgesOf(question, "' from 1 entry?"))).toBe(true);
    await page.screenshot({ path: join(artifactDir, "user-text-tag-question.png") });
    await manager.getByRole("button", { name: "No" }).click();
    await manager.getByRole("button", { name: "Close" }).click();

    const preview: ImportPreview = {
      format: "chrome",
      rows: [{ title, username: "ann", password: "x" }],
      skipped: 0,
      truncated: false,
    };
    await page.evaluate((given) => {
      (window as unknown as { __fakeShell: FakeShell }).__fakeShell.importPreview = given;
    }, preview);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("tab", { name: "Data" }).click();
    await page.getByRole("button", { name: "Import from CSV…" }).click();
    const row = page.locator(".import-titles li").first();
    expect(await row.textContent()).toBe(`${title} — duplicate, will be skipped`);
    expect(rising(await edgesOf(row, " — duplicate, will be skipped"))).toBe(true);
    await page.screenshot({ path: join(artifactDir, "user-text-import.png") });
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });
});
