/**
 * The everyday journey in Chromium against the production build, under the
 * shell's policy, with the fake shell: create a vault, lock and unlock it,
 * add an entry with a generated password, search, edit it (the old password
 * goes to its history), delete it and restore it from Recently deleted, and
 * lock. Screenshots of the vault view at 1100 and 1099 pixels wide, light
 * and dark, are kept in test-results/.
 */
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeShell } from "../src/testing/fakeShell";
import { defaultVault, makeEntry } from "../src/testing/fixtures";
import type { Vault } from "../src/types";
import { artifactDir, chromiumSuite, waitForStored } from "./harness";

const password = "correct horse battery staple";

const suite = chromiumSuite();

const shot = (page: Page, name: string) =>
  page.screenshot({ path: join(artifactDir, `${name}.png`) });

function storedVault(page: Page): Promise<{ vault: Vault | null; unlocked: boolean }> {
  return page.evaluate(() => {
    const fake = (window as unknown as { __fakeShell: FakeShell }).__fakeShell;
    return { vault: fake.storedVault, unlocked: fake.unlocked };
  });
}

async function generatePassword(page: Page, screenshot?: string): Promise<string> {
  await page.getByRole("button", { name: "Generate" }).click();
  const preview = page.locator(".generator-preview");
  await expect.poll(async () => (await preview.textContent())?.length).toBe(20);
  const generated = (await preview.textContent()) ?? "";
  expect(generated).not.toContain("•");
  if (screenshot) await shot(page, screenshot);
  await page.getByRole("button", { name: "Use this password" }).click();
  return generated;
}

describe("the everyday journey", () => {
  it("creates, unlocks, adds, searches, edits, deletes, restores and locks", async () => {
    const { page, observed, violations } = await suite.open();
    const lockButton = page.getByRole("button", { name: "Lock" });
    const list = page.getByRole("region", { name: "Entries" });
    const detail = page.getByRole("region", { name: "Entry" });
    const nav = page.getByRole("navigation", { name: "Vault" });

    // Create, then lock and unlock with the master password.
    await page.getByLabel("Master password", { exact: true }).fill(password);
    await page.getByLabel("Confirm master password").fill(password);
    await page.getByRole("button", { name: "Create vault" }).click();
    await lockButton.click();
    await page.getByLabel("Master password").fill(password);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    await list.getByText("No entries here yet. Use New entry to add one.").waitFor();

    // A first entry with a generated password.
    await list.getByRole("button", { name: "New entry" }).click();
    await detail.getByRole("textbox", { name: /^Title/ }).fill("Mail");
    await detail.getByRole("textbox", { name: "Username" }).fill("ann@example.com");
    await detail.getByRole("textbox", { name: "URL 1" }).fill("https://mail.example.com");
    await detail.getByRole("textbox", { name: /^Title/ }).focus();
    const first = await generatePassword(page, "generator-1100-light");
    await detail.getByRole("button", { name: "Save" }).click();
    await detail.getByRole("heading", { name: "Mail" }).waitFor();
    let vault = await waitForStored(page, (stored) => stored.entries.length === 1);
    expect(vault.entries[0]).toMatchObject({ title: "Mail", password: first });

    // A second one, so that the search has something to leave out.
    await list.getByRole("button", { name: "New entry" }).click();
    await detail.getByRole("textbox", { name: /^Title/ }).fill("Bank");
    await detail.getByRole("textbox", { name: "Username" }).fill("ann");
    await detail.getByRole("combobox", { name: "Tags" }).fill("money,");
    await detail.getByLabel("Two-factor secret (TOTP)").fill("JBSW Y3DP EHPK 3PXP");
    await detail.getByRole("button", { name: "Save" }).click();
    await detail.getByRole("heading", { name: "Bank" }).waitFor();
    await expect.poll(() => detail.locator(".totp-code").textContent()).toMatch(/^\d{3} \d{3}$/);
    await shot(page, "totp-1100-light");

    const search = list.getByRole("searchbox", { name: "Search entries" });
    await search.fill("MAIL.example");
    await expect.poll(() => list.locator(".entry-title-text").allTextContents()).toEqual(["Mail"]);

    // Edit: a new password, and the old one appears in the history.
    await list.getByRole("button", { name: /^Mail/ }).click();
    await detail.getByRole("button", { name: "Edit" }).click();
    const second = await generatePassword(page);
    await detail.getByRole("button", { name: "Save" }).click();
    await detail.getByRole("heading", { name: "Mail" }).waitFor();
    await detail.getByText("Password history").click();
    const history = detail.locator(".history-list li");
    await expect.poll(() => history.count()).toBe(1);
    vault = await waitForStored(page, (stored) => stored.entries[0]!.passwordHistory.length === 1);
    expect(vault.entries[0]!.password).toBe(second);
    expect(vault.entries[0]!.passwordHistory[0]!.password).toBe(first);

    await search.fill("");
    await shot(page, "vault-1100-light");
    await page.setViewportSize({ width: 1099, height: 720 });
    await page
      .getByRole("button", { name: /^All items/ })
      .first()
      .waitFor();
    expect(await page.locator(".view-menu").isVisible()).toBe(true);
    expect(await nav.isVisible()).toBe(false);
    await shot(page, "vault-1099-light");
    await page.locator(".view-button").click();
    await page.getByRole("menu").waitFor();
    await shot(page, "view-menu-1099-light");
    await page.keyboard.press("Escape");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "vault-1099-dark");
    await page.setViewportSize({ width: 1100, height: 720 });
    expect(await nav.isVisible()).toBe(true);
    expect(await page.locator(".view-menu").isVisible()).toBe(false);
    await shot(page, "vault-1100-dark");
    await page.emulateMedia({ colorScheme: "light" });

    // Delete to Recently deleted, restore from there.
    await detail.getByRole("button", { name: "Delete" }).click();
    await detail.getByRole("button", { name: "Move" }).click();
    await detail.getByText("Select an entry.").waitFor();
    await nav.getByRole("button", { name: /^Recently deleted/ }).click();
    await list.getByRole("button", { name: /^Mail/ }).click();
    await list.getByText("30 days left").waitFor();
    await shot(page, "deleted-1100-light");
    await detail.getByRole("button", { name: "Restore" }).click();
    await expect
      .poll(() => nav.getByRole("button", { name: /^All items/ }).getAttribute("aria-current"))
      .toBe("true");
    await detail.getByRole("heading", { name: "Mail" }).waitFor();
    vault = await waitForStored(page, (stored) =>
      stored.entries.every((entry) => !entry.deletedAt),
    );
    expect(vault.entries.map((entry) => entry.title)).toEqual(["Mail", "Bank"]);

    // Lock.
    await lockButton.click();
    await page.getByLabel("Master password").waitFor();
    expect((await storedVault(page)).unlocked).toBe(false);

    expect(await violations()).toEqual([]);
    expect(observed.offOrigin).toEqual([]);
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });
  it("a long list scrolled anywhere shows the rows there, down to its last", async () => {
    const vault = defaultVault();
    vault.entries = Array.from({ length: 1000 }, (_, index) =>
      makeEntry({
        id: `e${index}`,
        title: `Entry ${index}`,
        // Rows without a user name are shorter: the list must line up all the same.
        username: index % 3 === 0 ? "" : `user${index}`,
      }),
    );
    const { page, observed } = await suite.open({
      fake: { vault, password },
    });
    await page.getByLabel("Master password").fill(password);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    const list = page.getByRole("region", { name: "Entries" });
    await list.getByRole("button", { name: /^Entry 0/ }).waitFor();
    expect(await list.locator(".entry-row").count()).toBeLessThan(100);

    const visibleTitles = () =>
      list.evaluate((pane) => {
        const box = pane.getBoundingClientRect();
        return Array.from(pane.querySelectorAll(".entry-row"))
          .filter((row) => {
            const rect = row.getBoundingClientRect();
            return rect.bottom > box.top && rect.top < box.bottom;
          })
          .map((row) => row.querySelector(".entry-title-text")!.textContent);
      });
    for (const [fraction, last] of [
      [0.5, /^Entry \d+$/],
      [1, /^Entry 999$/],
    ] as const) {
      await list.evaluate((pane, at) => {
        pane.scrollTop = (pane.scrollHeight - pane.clientHeight) * at;
      }, fraction);
      // The rows follow the scroll on the next frames: polled until they are there.
      await expect
        .poll(visibleTitles)
        .toSatisfy((titles: (string | null)[]) => titles.length > 5 && last.test(titles.at(-1)!));
    }
    await shot(page, "long-list-end-1100-light");
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });
});
