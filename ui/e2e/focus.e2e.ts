/**
 * Keyboard focus in Chromium against the production build, with the fake
 * shell: the Touch ID offer holds the focus while it shows (Tab and
 * Shift+Tab never reach the view behind it), and the tag manager puts the
 * focus back on a row's button after Escape or Enter in its name field.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeEntry, vaultWith } from "../src/testing/fixtures";
import { chromiumSuite } from "./harness";

const password = "correct horse battery staple";

const suite = chromiumSuite();

/**
 * The focused element: whether it is inside a dialog, and its accessible
 * label or text; "(none)" while the focus is on no element of the page (Tab
 * past the last one leaves the page before it wraps to the first).
 */
const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (element === null || element === document.body) return { inDialog: false, name: "(none)" };
    return {
      inDialog: element.closest("[role=dialog]") !== null,
      name: element.getAttribute("aria-label") ?? element.textContent?.trim() ?? "",
    };
  });

async function unlock(page: Page) {
  await page.getByLabel("Master password").fill(password);
  await page.getByLabel("Master password").press("Enter");
}

describe("keyboard focus", () => {
  it("the Touch ID offer keeps Tab and Shift+Tab inside it while it shows", async () => {
    const { page, observed } = await suite.open({
      fake: { vault: vaultWith([]), password, biometrics: { available: true, enabled: false } },
    });
    await unlock(page);
    const dialog = page.getByRole("dialog", { name: "Enable Touch ID" });
    await dialog.waitFor();
    expect(await dialog.getAttribute("aria-modal")).toBe("true");
    expect(await focused(page)).toEqual({ inDialog: true, name: "Not now" });

    const reached: string[] = [];
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      const now = await focused(page);
      reached.push(now.inDialog || now.name === "(none)" ? now.name : `behind: ${now.name}`);
    }
    // The three buttons in turn, wrapping past the page's ends, never the view behind.
    expect(reached.filter((name) => name.startsWith("behind"))).toEqual([]);
    expect(new Set(reached)).toEqual(
      new Set(["Don't ask again", "Not now", "Enable Touch ID", "(none)"]),
    );

    await dialog.getByRole("button", { name: "Not now" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.keyboard.press("Tab");
    expect((await focused(page)).inDialog).toBe(false);
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });

  it("the tag manager puts the focus back on the row's button after Escape or Enter in its name field", async () => {
    const { page, observed } = await suite.open({
      fake: {
        vault: vaultWith([makeEntry({ id: "e1", title: "Mail", tags: ["web", "work"] })]),
        password,
      },
    });
    await unlock(page);
    await page.getByRole("button", { name: "Manage tags" }).click();
    const manager = page.getByRole("region", { name: "Manage tags" });

    // The row's buttons show while the pointer is over the row.
    await manager.locator(".nav-row", { hasText: "web" }).hover();
    await manager.getByRole("button", { name: "Rename tag web" }).click();
    await page.keyboard.type("site");
    await page.keyboard.press("Escape");
    await expect.poll(() => focused(page)).toEqual({ inDialog: false, name: "Rename tag web" });

    // The focused button opens the field again from the keyboard.
    await page.keyboard.press("Enter");
    const field = manager.getByRole("textbox", { name: "Rename tag web" });
    await expect.poll(() => field.evaluate((input) => input === document.activeElement)).toBe(true);
    await page.keyboard.press("Control+A");
    await page.keyboard.type("site");
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toEqual({ inDialog: false, name: "Rename tag site" });
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });
});
