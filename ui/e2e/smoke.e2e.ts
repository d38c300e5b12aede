import { join } from "node:path";
import type { FakeShell } from "../src/testing/fakeShell";
import { describe, expect, it } from "vitest";
import { artifactDir, chromiumSuite } from "./harness";

const password = "correct horse battery staple";

const suite = chromiumSuite();

const shot = (name: string) => ({ path: join(artifactDir, `${name}.png`), fullPage: true });

describe("the page in Chromium under the shell's policy", () => {
  it("creates a vault, locks it and unlocks it, with no policy violation and no request off its origin", async () => {
    const { page, observed, violations } = await suite.open();

    await page.getByRole("heading", { name: "Create your vault" }).waitFor();
    await page.screenshot(shot("create-1100-light"));
    await page.getByLabel("Master password", { exact: true }).fill(password);
    await page.getByLabel("Confirm master password").fill(password);
    await page.getByRole("button", { name: "Create vault" }).click();

    const lockButton = page.getByRole("button", { name: "Lock" });
    await lockButton.waitFor();
    await page.screenshot(shot("unlocked-1100-light"));
    await lockButton.click();

    // The lock screen's heading: the unlocked view's hidden page heading has the same name.
    await page.locator("main.auth").getByRole("heading", { name: "Quillory" }).waitFor();
    await page.screenshot(shot("locked-1100-light"));
    await page.getByLabel("Master password").fill(password);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    await lockButton.waitFor();

    await lockButton.click();
    await page.getByLabel("Master password").waitFor();

    const fake = await page.evaluate(() => {
      const shell = (window as unknown as { __fakeShell: FakeShell }).__fakeShell;
      return { calls: shell.calls.map((call) => call.cmd), unlocked: shell.unlocked };
    });
    expect(fake.calls).toEqual(expect.arrayContaining(["create_vault", "unlock", "lock"]));
    expect(fake.unlocked).toBe(false);
    expect(await violations()).toEqual([]);
    expect(observed.offOrigin).toEqual([]);
    expect(observed.errors).toEqual([]);
    await page.context().close();
  });

  it("the policy blocks an inline script, and the page sees Object.prototype frozen", async () => {
    const { page, violations } = await suite.open();
    await page.getByRole("heading", { name: "Create your vault" }).waitFor();
    const ran = await page.evaluate(async () => {
      const marker = window as unknown as { __inlineRan?: boolean };
      // The refusal is reported as a policy violation: waited for, not guessed at.
      const refused = new Promise((resolve) =>
        document.addEventListener("securitypolicyviolation", resolve, { once: true }),
      );
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.append(script);
      const hasRun = () => marker.__inlineRan === true;
      // An inline script that is allowed runs as it is inserted.
      if (hasRun()) return true;
      await refused;
      return hasRun();
    });
    expect(ran).toBe(false);
    expect(await violations()).toEqual([expect.stringMatching(/^script-src/)]);
    const prototypeFrozen = await page.evaluate(() => Object.isFrozen(Object.prototype));
    expect(prototypeFrozen).toBe(true);
    await page.context().close();
  });
});
