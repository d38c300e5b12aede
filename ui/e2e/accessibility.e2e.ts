/**
 * axe-core over every screen of the page in Chromium, against the production
 * build under the shell's policy with the fake shell: the create and lock
 * screens, the Touch ID offer, the vault view with its list, detail, form,
 * generator, view menu and confirmations, and the overlays (Settings with
 * both tabs, the import preview and its prompt, the tag manager with its
 * confirmations, restore). Each screen is audited at 1100 and 1099 pixels
 * wide (three panes, and the compact layout), light and dark; the menu of
 * the compact layout at 1099 only, since it does not show at 1100.
 *
 * Every failure of every screen is gathered first and reported together.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeEntry, vaultWith, workCategoryId } from "../src/testing/fixtures";
import type { ImportPreview, Vault } from "../src/types";
import { runAxe } from "./axe";
import { chromiumSuite, setFakeShellAnswers } from "./harness";

const password = "correct horse battery staple";

const suite = chromiumSuite();

const layouts = [
  { width: 1100, scheme: "light" },
  { width: 1100, scheme: "dark" },
  { width: 1099, scheme: "light" },
  { width: 1099, scheme: "dark" },
] as const;

/** Audits screens and keeps what fails, and which rules passed where. */
class Audit {
  readonly failures: string[] = [];
  readonly passedRules = new Set<string>();
  runs = 0;

  constructor(private readonly page: Page) {}

  /**
   * Audits the screen as it is now in each layout, at rest: the pointer on
   * the brand (hovering nothing) and no transition running, such as the
   * mascot's bubble fading. Ends at 1100 pixels, light.
   */
  async screen(name: string, widths: readonly number[] = [1100, 1099]) {
    await this.page.mouse.move(0, 0);
    for (const { width, scheme } of layouts.filter((layout) => widths.includes(layout.width))) {
      await this.page.setViewportSize({ width, height: 720 });
      await this.page.emulateMedia({ colorScheme: scheme });
      // The layout follows the width through a media query the page listens to.
      await this.page.waitForFunction(
        (compact) => window.matchMedia("(max-width: 1099px)").matches === compact,
        width <= 1099,
      );
      await this.page.waitForFunction(() =>
        document.getAnimations().every((animation) => animation.playState !== "running"),
      );
      const outcome = await runAxe(this.page);
      this.runs += 1;
      for (const rule of outcome.passed) this.passedRules.add(rule);
      for (const violation of outcome.violations) {
        this.failures.push(`${name} at ${width} px, ${scheme}: ${violation}`);
      }
    }
    await this.page.setViewportSize({ width: 1100, height: 720 });
    await this.page.emulateMedia({ colorScheme: "light" });
  }
}

/** A vault with something on every screen: a project, tags, a two-factor secret, history, a deleted entry. */
function fullVault(): Vault {
  const vault = vaultWith([
    makeEntry({
      id: "e1",
      title: "Mail",
      username: "ann@example.com",
      urls: ["https://mail.example.com"],
      notes: "The family account",
      totpSecret: "JBSWY3DPEHPK3PXP",
      customFields: [
        { label: "PIN", value: "1234", hidden: true },
        { label: "Recovery email", value: "ann@example.org", hidden: false },
      ],
      tags: ["work", "web"],
      projectIds: ["p1"],
      passwordHistory: [{ password: "older secret", changedAt: "2025-01-01T00:00:00Z" }],
      favorite: true,
    }),
    makeEntry({ id: "e2", title: "Bank", username: "ann", tags: ["money", "Web"] }),
    makeEntry({
      id: "e3",
      title: "Old forum",
      categoryId: workCategoryId,
      deletedAt: new Date().toISOString(),
    }),
  ]);
  vault.projects = [
    {
      id: "p1",
      name: "Website",
      client: "Acme",
      notes: "Relaunch in spring",
      createdAt: "2025-01-01T00:00:00.000Z",
      updatedAt: "2025-01-01T00:00:00.000Z",
    },
  ];
  return vault;
}

const csvPreview: ImportPreview = {
  format: "chrome",
  rows: [
    { title: "Mail", username: "ann@example.com", password: "x", url: "https://mail.example.com" },
    { title: "Forum", username: "ann", password: "f", url: "https://forum.example" },
  ],
  skipped: 0,
  truncated: false,
};

/** Picks a backup with the restore control in view and audits its confirmation. */
async function auditRestoreConfirmation(page: Page, audit: Audit, name: string) {
  await setFakeShellAnswers(page, { restoreCandidate: { vault: fullVault(), password } });
  await page.getByRole("button", { name: "Restore from backup…" }).click();
  await page.getByRole("region", { name: "Confirm restore" }).waitFor();
  await audit.screen(name);
}

describe("axe-core over every screen", () => {
  it("finds nothing on the first run: create, the Touch ID offer, a first entry, the lock screen", async () => {
    const { page, observed } = await suite.open({
      fake: { biometrics: { available: true, allowedAfterBoot: true, reauthRequired: false } },
    });
    const audit = new Audit(page);
    const detail = page.getByRole("region", { name: "Entry" });

    await page.getByRole("heading", { name: "Create your vault" }).waitFor();
    await audit.screen("create");
    await page.getByLabel("Master password", { exact: true }).fill(password);
    await page.getByLabel("Confirm master password").fill(password);
    await page.getByRole("button", { name: "Create vault" }).click();

    const offer = page.getByRole("dialog", { name: "Enable Touch ID" });
    await offer.waitFor();
    await audit.screen("Touch ID offer");
    await offer.getByRole("button", { name: "Not now" }).click();
    await page.getByText("No entries here yet. Use New entry to add one.").waitFor();
    await audit.screen("empty vault");

    await page.getByRole("button", { name: "New entry" }).click();
    await detail.getByRole("textbox", { name: /^Title/ }).fill("Mail");
    await audit.screen("new entry");
    await detail.getByRole("button", { name: "Generate" }).click();
    await detail.getByRole("button", { name: "Use this password" }).waitFor();
    await audit.screen("generator");
    await detail.getByRole("button", { name: "Save", exact: true }).click();
    await detail.getByRole("heading", { name: "Mail" }).waitFor();
    await audit.screen("entry");

    await page.getByRole("button", { name: "Lock" }).click();
    await page.getByLabel("Master password").waitFor();
    await audit.screen("lock screen");

    expect(audit.failures).toEqual([]);
    expect(observed.errors).toEqual([]);
    console.info(`axe-core: ${audit.runs} runs, ${audit.passedRules.size} rules passed`);
    await page.context().close();
  });

  it("finds nothing in a full vault: list, detail, form, menu, confirmations and overlays", async () => {
    const { page, observed } = await suite.open({
      fake: {
        vault: fullVault(),
        password,
        focused: false, // no Touch ID prompt by itself: the Touch ID view stays
        biometrics: {
          available: true,
          enabled: true,
          allowedAfterBoot: true,
          reauthRequired: false,
        },
      },
    });
    const audit = new Audit(page);
    const list = page.getByRole("region", { name: "Entries" });
    const detail = page.getByRole("region", { name: "Entry" });
    const nav = page.getByRole("navigation", { name: "Vault" });

    await page.getByRole("button", { name: "Use master password" }).waitFor();
    await audit.screen("lock screen with Touch ID");
    await page.getByRole("button", { name: "Use master password" }).click();
    await page.getByLabel("Master password").fill(password);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();

    await list.getByRole("button", { name: /^Favorite\. Mail/ }).click();
    await detail.getByRole("heading", { name: "Mail" }).waitFor();
    await detail.getByText("Password history").click();
    await audit.screen("entry with every field");
    await detail.getByRole("button", { name: "Delete" }).click();
    await detail.getByRole("group", { name: "Confirm delete" }).waitFor();
    await audit.screen("entry delete confirmation");
    await detail.getByRole("button", { name: "Cancel" }).click();
    await detail.getByRole("button", { name: "Edit" }).click();
    await detail.getByRole("button", { name: "Save", exact: true }).waitFor();
    await audit.screen("entry form");
    await detail.getByRole("button", { name: "Cancel" }).click();

    await page.setViewportSize({ width: 1099, height: 720 });
    await page.locator(".view-button").click();
    await page.getByRole("menu").waitFor();
    await audit.screen("view menu", [1099]);
    await page.keyboard.press("Escape");

    await nav.getByRole("button", { name: /^Website/ }).click();
    await list.getByText("Acme").waitFor();
    await audit.screen("project");
    await nav.getByRole("button", { name: "Delete Work" }).focus();
    await page.keyboard.press("Enter");
    await nav.locator(".nav-row.confirming").waitFor();
    await audit.screen("category delete confirmation", [1100]);
    await nav.getByRole("button", { name: "No" }).click();
    await nav.getByRole("button", { name: /^Recently deleted/ }).click();
    await list.getByRole("button", { name: "Empty Recently deleted" }).click();
    await list.getByRole("group", { name: "Confirm empty Recently deleted" }).waitFor();
    await audit.screen("Recently deleted, empty confirmation");
    await list.getByRole("button", { name: "Cancel" }).click();

    await list.getByRole("button", { name: "Manage tags" }).click();
    const tags = page.getByRole("region", { name: "Manage tags" });
    await tags.getByRole("button", { name: "money", exact: true }).waitFor();
    await audit.screen("tag manager");
    await tags.getByRole("button", { name: "Rename tag web" }).focus();
    await page.keyboard.press("Enter");
    await tags.getByRole("textbox", { name: "Rename tag web" }).fill("WORK");
    await page.keyboard.press("Enter");
    await tags.getByRole("group", { name: "Confirm merge" }).waitFor();
    await audit.screen("tag merge confirmation");
    await tags.getByRole("button", { name: "No" }).click();
    await page.keyboard.press("Escape");
    await tags.getByRole("button", { name: "Delete tag money" }).focus();
    await page.keyboard.press("Enter");
    await tags.getByRole("group", { name: "Confirm delete" }).waitFor();
    await audit.screen("tag delete confirmation");
    await tags.getByRole("button", { name: "No" }).click();
    await tags.getByRole("button", { name: "Close" }).click();

    await page.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("region", { name: "Settings" });
    await settings.getByRole("checkbox", { name: "Touch ID unlock" }).waitFor();
    await audit.screen("Settings tab");
    await settings.getByRole("tab", { name: "Data" }).click();
    await audit.screen("Data tab");

    await auditRestoreConfirmation(page, audit, "restore confirmation in Settings");
    await page.getByRole("button", { name: "Cancel" }).click();

    await setFakeShellAnswers(page, { importPreview: csvPreview });
    await settings.getByRole("button", { name: "Import from CSV…" }).click();
    const preview = page.getByRole("form", { name: "Import preview" });
    await preview.getByText("Format: Chrome").waitFor();
    await audit.screen("import preview");
    await preview.getByRole("button", { name: "Import" }).click();
    await page.getByRole("region", { name: "Delete imported CSV" }).waitFor();
    await audit.screen("prompt to delete the CSV file");
    await page.getByRole("button", { name: "I'll do it myself" }).click();

    await page.getByRole("button", { name: "Lock" }).click();
    await page.getByRole("button", { name: "Use master password" }).click();
    await auditRestoreConfirmation(page, audit, "restore confirmation on the lock screen");

    expect(audit.failures).toEqual([]);
    expect(observed.errors).toEqual([]);
    console.info(`axe-core: ${audit.runs} runs, ${audit.passedRules.size} rules passed`);
    await page.context().close();
  });
});
