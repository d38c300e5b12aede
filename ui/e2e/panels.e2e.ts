/**
 * A pass through the overlays in Chromium against the production build,
 * under the shell's policy, with the fake shell: Settings (a few settings,
 * the master-password change, a backup), a CSV import with the prompt to
 * delete the file, the tag manager (rename, merge, filter), and a restore
 * from Settings and from the lock screen. Screenshots of each overlay at
 * 1100 and 1099 pixels wide, light and dark, are kept in test-results/.
 */
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeShell } from "../src/testing/fakeShell";
import { makeEntry, vaultWith } from "../src/testing/fixtures";
import type { ImportPreview, Vault } from "../src/types";
import { artifactDir, chromiumSuite, setFakeShellAnswers, waitForStored } from "./harness";

const password = "correct horse battery staple";
const newPassword = "a brand new passphrase";
const backupPassword = "the password of the backup";

const suite = chromiumSuite();

const shot = (page: Page, name: string) =>
  page.screenshot({ path: join(artifactDir, `${name}.png`) });

/** Takes the four shots of one screen: 1100 and 1099 wide, light and dark; ends at 1100 light. */
async function shotsOf(page: Page, name: string) {
  for (const width of [1100, 1099]) {
    await page.setViewportSize({ width, height: 720 });
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await shot(page, `${name}-${width}-${scheme}`);
    }
  }
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.emulateMedia({ colorScheme: "light" });
}

/**
 * Clicks a button that shows while the pointer is over its row. A notice bar
 * that goes away meanwhile moves the rows from under the pointer, hiding the
 * button again, so the pointer is put back over the row until the click lands.
 */
async function clickRowButton(row: Locator, button: Locator) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    await row.hover();
    try {
      await button.click({ timeout: 1_000 });
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
  }
}

function fakeShell(page: Page) {
  return {
    stored: () =>
      page.evaluate(() => {
        const fake = (window as unknown as { __fakeShell: FakeShell }).__fakeShell;
        return { vault: fake.storedVault, password: fake.password, unlocked: fake.unlocked };
      }),
    set: (values: Parameters<typeof setFakeShellAnswers>[1]) => setFakeShellAnswers(page, values),
  };
}

function startVault(): Vault {
  return vaultWith([
    makeEntry({ id: "e1", title: "Mail", username: "ann", tags: ["work", "web"] }),
    makeEntry({ id: "e2", title: "Bank", username: "ann", tags: ["money", "Web"] }),
    makeEntry({ id: "e3", title: "Shop", username: "bob", tags: ["Work"] }),
  ]);
}

const csvPreview: ImportPreview = {
  format: "chrome",
  rows: [
    { title: "Mail", username: "ann", password: "x" },
    { title: "Forum", username: "ann", password: "f", url: "https://forum.example" },
    { title: "News", username: "ann", password: "n", url: "https://news.example" },
  ],
  skipped: 1,
  truncated: false,
};

describe("the overlays", () => {
  it("settings, import, tags and restore, by pointer and keyboard", async () => {
    const { page, observed, violations } = await suite.open({
      fake: {
        vault: startVault(),
        password,
        biometrics: { available: true, allowedAfterBoot: true, reauthRequired: false },
      },
    });
    const shell = fakeShell(page);
    await page.getByLabel("Master password").fill(password);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    const list = page.getByRole("region", { name: "Entries" });
    await list.getByRole("button", { name: /^Mail/ }).waitFor();
    const offer = page.getByRole("dialog", { name: "Enable Touch ID" });
    await offer.getByRole("button", { name: "Not now" }).click();

    // The selected row keeps its selection colour under the pointer.
    const mailRow = list.locator(".entry-row", { hasText: "Mail" });
    await list.getByRole("button", { name: /^Mail/ }).click();
    await page.mouse.move(0, 0);
    const selectedColour = await mailRow.evaluate((row) => getComputedStyle(row).backgroundColor);
    await mailRow.hover();
    expect(await mailRow.evaluate((row) => getComputedStyle(row).backgroundColor)).toBe(
      selectedColour,
    );

    // Settings: a few settings, saved and applied at once.
    await page.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("region", { name: "Settings" });
    await settings.getByRole("checkbox", { name: "Touch ID unlock" }).waitFor();
    await shotsOf(page, "settings");
    await settings.getByLabel("Auto-lock").selectOption("15");
    await settings.getByLabel("Clipboard clear").selectOption("10");
    await settings.getByLabel("Theme").selectOption("dark");
    await settings.getByLabel("Text size").selectOption("lg");
    expect(await page.locator("html").getAttribute("data-theme")).toBe("dark");
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe(
      "17.92px",
    );
    await shot(page, "settings-lg-1100-dark");
    await waitForStored(
      page,
      (vault) =>
        vault.settings.autoLockMinutes === 15 &&
        vault.settings.clipboardClearSeconds === 10 &&
        vault.settings.theme === "dark" &&
        vault.settings.fontSize === "lg",
    );
    await settings.getByLabel("Theme").selectOption("system");
    await settings.getByLabel("Text size").selectOption("md");

    // The lower sections, then the master password, then the Data tab by keyboard.
    await settings.getByRole("heading", { name: "About" }).scrollIntoViewIfNeeded();
    await shotsOf(page, "settings-end");
    await settings.getByLabel("Current password").fill(password);
    await settings.getByLabel("New password", { exact: true }).fill(newPassword);
    await settings.getByLabel("Confirm new password").fill(newPassword);
    await settings.getByRole("button", { name: "Change master password" }).click();
    await page.getByText("Master password changed. Old backups were replaced.").waitFor();
    expect((await shell.stored()).password).toBe(newPassword);

    await settings.getByRole("tab", { name: "Settings" }).focus();
    await page.keyboard.press("ArrowRight");
    const dataTab = settings.getByRole("tab", { name: "Data" });
    expect(await dataTab.getAttribute("aria-selected")).toBe("true");
    expect(await dataTab.evaluate((tab) => tab === document.activeElement)).toBe(true);
    await settings.getByRole("button", { name: "Back up vault now…" }).click();
    await page.getByText("Backup saved. It is encrypted with your master password.").waitFor();
    await shotsOf(page, "settings-data");

    // Import: the preview, then the prompt to delete the file.
    await shell.set({ importPreview: csvPreview });
    await settings.getByRole("button", { name: "Import from CSV…" }).click();
    const preview = page.getByRole("form", { name: "Import preview" });
    await preview
      .getByText("3 found · 1 duplicate skipped · 1 blank row skipped · 2 will import")
      .waitFor();
    await shotsOf(page, "import");
    await preview.getByRole("button", { name: "Import" }).click();
    const warning = page.getByRole("region", { name: "Delete imported CSV" });
    await warning.waitFor();
    expect(
      await warning
        .getByRole("button", { name: "Delete file" })
        .evaluate((button) => button === document.activeElement),
    ).toBe(true);
    await page.getByText("Imported 2 entries (1 duplicate skipped)").waitFor();
    await shotsOf(page, "import-warning");
    await page.keyboard.press("Enter");
    await page
      .getByText("File deleted. Copies may remain in backups or file-system snapshots.")
      .waitFor();
    await warning.waitFor({ state: "detached" });
    let vault = await waitForStored(page, (stored) => stored.entries.length === 5);
    expect(vault.entries.slice(3).map((entry) => [entry.title, entry.tags])).toEqual([
      ["Forum", ["imported"]],
      ["News", ["imported"]],
    ]);

    // Tags: rename by keyboard, merge, then filter the list by a tag.
    await list.getByRole("button", { name: "Manage tags" }).click();
    const tags = page.getByRole("region", { name: "Manage tags" });
    // Row buttons show on hover or focus, as in the sidebar.
    await clickRowButton(
      tags.locator(".nav-row", { hasText: "money" }),
      tags.getByRole("button", { name: "Rename tag money" }),
    );
    await tags.getByRole("textbox", { name: "Rename tag money" }).fill("finance");
    await page.keyboard.press("Enter");
    await tags.getByRole("button", { name: "finance", exact: true }).waitFor();
    await tags.getByRole("button", { name: "Rename tag web" }).focus();
    await page.keyboard.press("Enter");
    await tags.getByRole("textbox", { name: "Rename tag web" }).fill("WORK");
    await page.keyboard.press("Enter");
    await tags.getByRole("group", { name: "Confirm merge" }).waitFor();
    await shotsOf(page, "tags-merge");
    await page.keyboard.press("Enter");
    await tags.getByRole("group", { name: "Confirm merge" }).waitFor({ state: "detached" });
    vault = await waitForStored(page, (stored) => stored.entries[0]!.tags.length === 1);
    expect(vault.entries.slice(0, 3).map((entry) => entry.tags)).toEqual([
      ["work"],
      ["finance", "work"],
      ["Work"],
    ]);
    await clickRowButton(
      tags.locator(".nav-row", { hasText: "imported" }),
      tags.getByRole("button", { name: "Delete tag imported" }),
    );
    await tags.getByRole("group", { name: "Confirm delete" }).waitFor();
    await shotsOf(page, "tags");
    await tags.getByRole("button", { name: "No" }).click();
    await tags.getByRole("button", { name: "finance", exact: true }).click();
    await expect.poll(() => list.locator(".entry-title-text").allTextContents()).toEqual(["Bank"]);

    // Restore from Settings: back to the lock screen with its notice.
    const backup = vaultWith([makeEntry({ id: "b1", title: "From the backup" })]);
    await shell.set({ restoreCandidate: { vault: backup, password: backupPassword } });
    await page.getByRole("button", { name: "Settings" }).click();
    expect(await dataTab.getAttribute("aria-selected")).toBe("false");
    await dataTab.click();
    await settings.getByRole("button", { name: "Restore from backup…" }).click();
    const confirmRestore = page.getByRole("region", { name: "Confirm restore" });
    await confirmRestore.waitFor();
    await shotsOf(page, "restore-settings");
    await confirmRestore.getByRole("button", { name: "Replace vault" }).click();
    await page
      .getByText("Vault restored. Unlock it with the master password from that backup.")
      .waitFor();
    expect((await shell.stored()).unlocked).toBe(false);

    // And from the lock screen, which stays.
    await page.getByRole("button", { name: "Restore from backup…" }).click();
    await confirmRestore.waitFor();
    await shotsOf(page, "restore-lock");
    await confirmRestore.getByRole("button", { name: "Replace vault" }).click();
    await page
      .getByText("Vault restored. Unlock with the master password this backup was made with.")
      .waitFor();
    await page.getByLabel("Master password").fill(backupPassword);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    await list.getByRole("button", { name: /^From the backup/ }).waitFor();

    expect(await violations()).toEqual([]);
    expect(observed.offOrigin).toEqual([]);
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });
});
