import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../testing/fakeShell";
import { defaultVault } from "../testing/fixtures";
import { installMatchMedia, preferReducedMotion } from "../testing/matchMedia";
import { whenShellIdle } from "../testing/shellIdle";
import { restoreFailedText } from "../restore/RestoreBackup";
import { settingsRestoredMessage } from "../vault/VaultView";
import { App } from "./App";
import type { LockHandover } from "./lockHandover";
import { restoredNotice } from "./UnlockScreen";

const password = "correct horse battery";

const usableTouchId = {
  available: true,
  enabled: true,
  allowedAfterBoot: true,
  reauthRequired: false,
  lockedOut: false,
  storeMode: "legacyLoginKeychain" as const,
};

async function typeAndUnlock(text = password) {
  fireEvent.change(await screen.findByLabelText("Master password"), { target: { value: text } });
  fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
}

async function typeAndCreate(text = password) {
  fireEvent.change(await screen.findByLabelText("Master password"), { target: { value: text } });
  fireEvent.change(screen.getByLabelText("Confirm master password"), { target: { value: text } });
  fireEvent.click(screen.getByRole("button", { name: "Create vault" }));
}

const unlockedView = () => screen.findByRole("button", { name: "Lock" });
/** The lock screen's heading; the unlocked view's hidden page heading has the same name. */
const lockScreenHeading = () =>
  waitFor(() => {
    const lockScreen = document.querySelector<HTMLElement>("main.auth");
    if (lockScreen === null) throw new Error("no lock screen");
    return within(lockScreen).getByRole("heading", { name: "Quillory" });
  });

function commandsSent(fake: FakeShell) {
  return fake.calls.map((call) => call.cmd);
}

beforeEach(() => {
  preferReducedMotion();
});

describe("App start", () => {
  it("locks, then asks whether a vault exists, and shows the create screen when none does", async () => {
    const fake = installFakeShell();
    render(<App />);
    expect(screen.getByText("Opening…")).toBeTruthy();
    await screen.findByRole("heading", { name: "Create your vault" });
    expect(commandsSent(fake).slice(0, 2)).toEqual(["lock", "vault_exists"]);
  });

  it.each([
    ["a vault exists", () => installFakeShell({ vault: defaultVault() })],
    [
      "vault_exists fails",
      () => {
        const fake = installFakeShell();
        fake.failNext("vault_exists", "invalid args");
        return fake;
      },
    ],
  ])("shows the lock screen when %s", async (_, install) => {
    install();
    render(<App />);
    await lockScreenHeading();
    expect(screen.getByLabelText("Master password")).toBeTruthy();
  });

  it("ends a vault-locked subscription that completes only after App has gone", async () => {
    const fake = installFakeShell({ vault: defaultVault() });
    fake.pause("listen");
    const { unmount } = render(<App />);
    await whenShellIdle();
    unmount();
    fake.release("listen");
    await whenShellIdle();
    expect(fake.listenerCount("vault-locked")).toBe(0);
  });
});

describe("create and unlock", () => {
  it("creates a vault and opens it, then the lock button returns to the lock screen", async () => {
    const fake = installFakeShell();
    render(<App />);
    await typeAndCreate();
    fireEvent.click(await unlockedView());
    await lockScreenHeading();
    expect(fake.unlocked).toBe(false);
    await typeAndUnlock();
    await unlockedView();
    expect(fake.unlocked).toBe(true);
  });

  it("says why an unlock failed and empties the field", async () => {
    installFakeShell({ vault: defaultVault() });
    render(<App />);
    await typeAndUnlock("wrong password!");
    expect((await screen.findByRole("alert")).textContent).toBe("Could not unlock the vault.");
    expect((screen.getByLabelText("Master password") as HTMLInputElement).value).toBe("");
  });

  it("shows no sentence for an unlock that a native lock overtook, and empties the field", async () => {
    const fake = installFakeShell({ vault: defaultVault() });
    fake.failNext("unlock", { code: "locked", message: "vault is locked" });
    render(<App />);
    await typeAndUnlock();
    await whenShellIdle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText("Master password") as HTMLInputElement).value).toBe("");
    expect(fake.unlocked).toBe(false);
  });

  it("offers Touch ID after a password unlock only when it is available, not on and still asked for", async () => {
    const fake = installFakeShell({
      vault: defaultVault(),
      biometrics: { available: true, enabled: false },
    });
    render(<App />);
    await typeAndUnlock();
    fireEvent.click(await screen.findByRole("button", { name: "Don't ask again" }));
    await whenShellIdle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.storedVault!.settings.askToEnableTouchId).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "Lock" }));
    await typeAndUnlock();
    await unlockedView();
    await whenShellIdle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("holds the view behind the Touch ID offer inert with the focus in the offer, and gives the focus back when it closes", async () => {
    const fake = installFakeShell({
      vault: defaultVault(),
      biometrics: { available: true, enabled: false },
    });
    render(<App />);
    await lockScreenHeading();
    fake.pause("biometrics_status");
    await typeAndUnlock();
    await unlockedView();
    const search = screen.getByRole("searchbox", { name: "Search entries" });
    search.focus();
    fake.release("biometrics_status");

    const dialog = await screen.findByRole("dialog", { name: "Enable Touch ID" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.querySelector("p")!.textContent).toBe(
      "Unlock with Touch ID after this computer wakes. The master password is still required after a restart and every few days.",
    );
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Not now" }));
    const view = document.querySelector(".shell")!;
    expect(view.closest("[inert]")).not.toBeNull();
    expect(dialog.closest("[inert]")).toBeNull();

    fireEvent.click(within(dialog).getByRole("button", { name: "Not now" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(view.closest("[inert]")).toBeNull();
    expect(document.activeElement).toBe(search);
  });

  it("turns Touch ID on from the offer and tells so", async () => {
    const fake = installFakeShell({ biometrics: { available: true, enabled: false } });
    render(<App />);
    await typeAndCreate();
    fireEvent.click(await screen.findByRole("button", { name: "Enable Touch ID" }));
    expect((await screen.findByRole("status")).textContent).toBe("Touch ID unlock is on.");
    expect(fake.callsOf("enable_biometrics")[0]!.args).toEqual({ reauthDays: 14 });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("locks racing unlocks", () => {
  it("drops an unlock answer that arrives after vault-locked, and locks the native side again", async () => {
    const fake = installFakeShell({ vault: defaultVault() });
    render(<App />);
    await lockScreenHeading();
    fake.pause("unlock");
    await typeAndUnlock();
    await whenShellIdle();
    act(() => fake.emit("vault-locked"));
    await whenShellIdle();
    fake.release("unlock");
    await whenShellIdle();
    expect(screen.queryByRole("button", { name: "Lock" })).toBeNull();
    expect(screen.getByLabelText("Master password")).toBeTruthy();
    expect(fake.unlocked).toBe(false);
    expect(commandsSent(fake).slice(-1)).toEqual(["lock"]);
  });

  it("does not lock away the session of a newer unlock when an older answer is dropped", async () => {
    const fake = installFakeShell({ vault: defaultVault() });
    render(<App />);
    await lockScreenHeading();
    fake.pause("unlock");
    await typeAndUnlock();
    await whenShellIdle();
    act(() => fake.emit("vault-locked"));
    await whenShellIdle();
    // The screen was reset; the user unlocks again while the first still runs.
    await typeAndUnlock();
    await whenShellIdle();
    fake.release("unlock", 1);
    await whenShellIdle();
    expect(fake.callsOf("lock")).toHaveLength(2); // the start's and the event's, none for the drop yet
    fake.release("unlock");
    await unlockedView();
    expect(fake.unlocked).toBe(true);
    expect(fake.callsOf("lock")).toHaveLength(2);
  });

  it("does not open a vault whose create answer arrives after a lock; the lock screen opens it", async () => {
    const fake = installFakeShell();
    render(<App />);
    await screen.findByRole("heading", { name: "Create your vault" });
    fake.pause("create_vault");
    await typeAndCreate();
    await whenShellIdle();
    act(() => fake.emit("vault-locked"));
    await whenShellIdle();
    // Still the create screen: a lock without a vault does not strand the user.
    expect(screen.getByRole("heading", { name: "Create your vault" })).toBeTruthy();
    fake.release("create_vault");
    await lockScreenHeading();
    expect(fake.unlocked).toBe(false);
    await typeAndUnlock();
    await unlockedView();
  });

  it("keeps the create screen on vault-locked, so a vault can still be created", async () => {
    const fake = installFakeShell();
    render(<App />);
    await screen.findByRole("heading", { name: "Create your vault" });
    act(() => fake.emit("vault-locked"));
    await whenShellIdle();
    await typeAndCreate();
    await unlockedView();
    expect(fake.unlocked).toBe(true);
  });

  it("vault-locked while unlocked shows the lock screen and ends the unlocked view", async () => {
    const fake = installFakeShell({ vault: defaultVault() });
    render(<App />);
    await typeAndUnlock();
    await unlockedView();
    act(() => fake.systemLock());
    await lockScreenHeading();
    expect(screen.queryByRole("button", { name: "Lock" })).toBeNull();
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });
});

describe("Touch ID prompt rule", () => {
  it("prompts at once when the status is usable and the window has focus", async () => {
    const fake = installFakeShell({ vault: defaultVault(), biometrics: usableTouchId });
    render(<App />);
    await unlockedView();
    expect(fake.callsOf("unlock_with_biometrics")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("does not prompt without focus, and prompts when the window gains it", async () => {
    const fake = installFakeShell({
      vault: defaultVault(),
      biometrics: usableTouchId,
      focused: false,
    });
    render(<App />);
    await screen.findByRole("button", { name: "Unlock with Touch ID" });
    await whenShellIdle();
    expect(fake.callsOf("unlock_with_biometrics")).toHaveLength(0);
    act(() => fake.setFocused(true));
    await unlockedView();
  });

  it("after a failed attempt stays on the password form and no longer prompts by itself", async () => {
    const fake = installFakeShell({ vault: defaultVault(), biometrics: usableTouchId });
    fake.failNext("unlock_with_biometrics", {
      code: "biometricsCancelled",
      message: "Touch ID was cancelled",
    });
    render(<App />);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Touch ID cancelled. Enter the master password, or try Unlock with Touch ID again.",
    );
    act(() => fake.setFocused(false));
    act(() => fake.setFocused(true));
    await whenShellIdle();
    expect(fake.callsOf("unlock_with_biometrics")).toHaveLength(1);
    // Asking for it tries at once.
    fireEvent.click(screen.getByRole("button", { name: "Unlock with Touch ID" }));
    await unlockedView();
  });

  it("after a lock by the page waits for the window to gain focus again", async () => {
    const fake = installFakeShell({ vault: defaultVault(), biometrics: usableTouchId });
    render(<App />);
    fireEvent.click(await unlockedView());
    await lockScreenHeading();
    await whenShellIdle();
    expect(fake.callsOf("unlock_with_biometrics")).toHaveLength(1);
    act(() => fake.setFocused(false));
    act(() => fake.setFocused(true));
    await unlockedView();
    expect(fake.callsOf("unlock_with_biometrics")).toHaveLength(2);
  });
});

describe("a fresh page after every lock", () => {
  const restoreFailed = { code: "restoreFailed", message: "the vault could not be restored" };

  async function unlocked(fake: FakeShell) {
    render(<App />);
    await typeAndUnlock();
    await unlockedView();
    return fake;
  }

  async function restoreFromHere() {
    fireEvent.click(await screen.findByRole("button", { name: "Restore from backup…" }));
    fireEvent.click(await screen.findByRole("button", { name: "Replace vault" }));
    await whenShellIdle();
  }

  async function openDataTab() {
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("tab", { name: "Data" }));
  }

  /** The page that replaces this one: a new App on a shell that hands it the last handover. */
  function renderFreshPage(before: FakeShell) {
    const handover = before.renewals.at(-1);
    cleanup();
    const fake = installFakeShell({
      vault: before.storedVault,
      password: before.password,
      handover,
      biometrics: before.biometrics,
    });
    render(<App />);
    return fake;
  }

  const pageLock: LockHandover = { notice: null, animateLock: true, logoOpen: true };

  it.each<[string, (fake: FakeShell) => Promise<void>, LockHandover]>([
    [
      "the lock button",
      async (fake) => {
        await unlocked(fake);
        fireEvent.click(screen.getByRole("button", { name: "Lock" }));
      },
      pageLock,
    ],
    [
      "vault-locked while unlocked",
      async (fake) => {
        await unlocked(fake);
        act(() => fake.systemLock());
      },
      pageLock,
    ],
    [
      "vault-locked on a lock screen with a notice, which it keeps",
      async (fake) => {
        render(<App />);
        await restoreFromHere();
        act(() => fake.systemLock());
      },
      { notice: restoredNotice, animateLock: true, logoOpen: false },
    ],
    [
      "a restore from the lock screen",
      async () => {
        render(<App />);
        await restoreFromHere();
      },
      { notice: restoredNotice, animateLock: false, logoOpen: false },
    ],
    [
      "a failed restore from the lock screen",
      async (fake) => {
        fake.failNext("restore_vault_apply", restoreFailed);
        render(<App />);
        await restoreFromHere();
      },
      { notice: restoreFailedText, animateLock: false, logoOpen: false },
    ],
    [
      "a restore from Settings",
      async (fake) => {
        await unlocked(fake);
        await openDataTab();
        await restoreFromHere();
      },
      { notice: settingsRestoredMessage, animateLock: false, logoOpen: false },
    ],
    [
      "a failed restore from Settings",
      async (fake) => {
        await unlocked(fake);
        fake.failNext("restore_vault_apply", restoreFailed);
        await openDataTab();
        await restoreFromHere();
      },
      { notice: restoreFailedText, animateLock: false, logoOpen: false },
    ],
  ])("after %s, the fresh page opens on the same lock screen", async (_, lockIt, expected) => {
    const fake = installFakeShell({ vault: defaultVault() });
    fake.restoreCandidate = { vault: defaultVault(), password };
    await lockIt(fake);
    await lockScreenHeading();
    await whenShellIdle();
    expect(fake.renewals.at(-1)).toEqual(expected);
    expect(fake.unlocked).toBe(false);

    installMatchMedia(() => false); // motion allowed: the logo shows its first shape
    const fresh = renderFreshPage(fake);
    // At once: no "Opening…" first.
    expect(screen.getByRole("heading", { name: "Quillory" })).toBeTruthy();
    const logo = expected.logoOpen ? "Quillory" : "Quillory, locked";
    expect(screen.getByRole("img", { name: logo })).toBeTruthy();
    const notice = screen.queryByText(expected.notice ?? "no notice");
    expect(notice === null).toBe(expected.notice === null);
    await whenShellIdle();
    // It still starts as every page does, asks for no fresh page itself,
    // and says that it has painted.
    const start = commandsSent(fresh).filter((cmd) => cmd === "lock" || cmd === "vault_exists");
    expect(start).toEqual(["lock", "vault_exists"]);
    expect(screen.getByRole("heading", { name: "Quillory" })).toBeTruthy();
    await waitFor(() => expect(fresh.shownCount).toBe(1));
    expect(fresh.renewals).toEqual([]);
  });

  it("keeps the logo open for the fresh page to close it, and closes it when none comes", async () => {
    for (const refused of [false, true]) {
      const fake = installFakeShell({ vault: defaultVault() });
      if (refused) fake.failAlways("renewPage", "shell command shell:page.renew is not allowed");
      await unlocked(fake);
      installMatchMedia(() => false);
      fireEvent.click(screen.getByRole("button", { name: "Lock" }));
      await lockScreenHeading();
      await whenShellIdle();
      await new Promise((resolve) => setTimeout(resolve, 100)); // frames enough to start a close
      const logo = refused ? "Quillory, locked" : "Quillory";
      await waitFor(() => expect(screen.getByRole("img", { name: logo })).toBeTruthy());
      cleanup();
      preferReducedMotion();
    }
  });

  it("asks for no fresh page at start, on the create screen or for vault-locked there", async () => {
    const fake = installFakeShell();
    render(<App />);
    await screen.findByRole("heading", { name: "Create your vault" });
    act(() => fake.systemLock());
    await waitFor(() => expect(fake.shownCount).toBe(1));
    expect(fake.renewals).toEqual([]);
  });

  it("a page handed a notice that is no lock-screen notice starts as every page does", async () => {
    installFakeShell({
      vault: defaultVault(),
      handover: { notice: "secret text", animateLock: false, logoOpen: false },
    });
    render(<App />);
    expect(screen.getByText("Opening…")).toBeTruthy();
    await lockScreenHeading();
    expect(screen.queryByText("secret text")).toBeNull();
  });

  it.each([
    ["after the page's own lock waits for the window to gain focus", true, 0],
    ["after a restore prompts at once", false, 1],
  ])("the fresh page's Touch ID %s", async (_, animateLock, prompts) => {
    const fake = installFakeShell({
      vault: defaultVault(),
      biometrics: usableTouchId,
      handover: { notice: null, animateLock, logoOpen: animateLock },
    });
    fake.pause("unlock_with_biometrics");
    render(<App />);
    await whenShellIdle();
    expect(fake.heldCount("unlock_with_biometrics")).toBe(prompts);
    act(() => fake.setFocused(false));
    act(() => fake.setFocused(true));
    await whenShellIdle();
    expect(fake.heldCount("unlock_with_biometrics")).toBe(1);
  });
});
