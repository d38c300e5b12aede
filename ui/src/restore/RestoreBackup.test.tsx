import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "../app/App";
import { installFakeShell } from "../testing/fakeShell";
import { defaultVault, makeEntry, vaultWith } from "../testing/fixtures";
import { preferReducedMotion } from "../testing/matchMedia";
import { whenShellIdle } from "../testing/shellIdle";

const password = "correct horse battery";
const backupPassword = "the old password";
const backup = {
  vault: vaultWith([makeEntry({ id: "b", title: "From the backup" })]),
  password: backupPassword,
};

const restoreButton = () => screen.getByRole("button", { name: "Restore from backup…" });
const confirmation = () => screen.getByRole("region", { name: "Confirm restore" });
const lockNotice = () => document.querySelector("p.notice")?.textContent;

async function openLockScreen() {
  const fake = installFakeShell({ vault: defaultVault(), password });
  render(<App />);
  await screen.findByRole("heading", { name: "Quillory" });
  return fake;
}

async function unlockInto() {
  const fake = await openLockScreen();
  fireEvent.change(screen.getByLabelText("Master password"), { target: { value: password } });
  fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
  await screen.findByRole("button", { name: "Lock" });
  fireEvent.click(screen.getByRole("button", { name: "Settings" }));
  fireEvent.click(screen.getByRole("tab", { name: "Data" }));
  return fake;
}

beforeEach(() => {
  preferReducedMotion();
});

describe("restore from the lock screen", () => {
  it("changes nothing when the file panel is closed, and Cancel forgets the picked file", async () => {
    const fake = await openLockScreen();
    fireEvent.click(restoreButton());
    await whenShellIdle();
    expect(screen.queryByRole("region", { name: "Confirm restore" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();

    fake.restoreCandidate = backup;
    fireEvent.click(restoreButton());
    await whenShellIdle();
    fireEvent.click(within(confirmation()).getByRole("button", { name: "Cancel" }));
    await whenShellIdle();
    expect(fake.callsOf("restore_vault_dismiss")).toHaveLength(1);
    expect(fake.pendingRestore).toBeNull();
    expect(restoreButton()).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("replaces the vault, says how to unlock it, and opens it with the backup's password", async () => {
    const fake = await openLockScreen();
    fake.restoreCandidate = backup;
    fireEvent.click(restoreButton());
    await whenShellIdle();
    fake.pause("restore_vault_apply");
    fireEvent.click(within(confirmation()).getByRole("button", { name: "Replace vault" }));
    const buttons = within(confirmation()).getAllByRole("button");
    expect(buttons.map((button) => [button.textContent, button.matches(":disabled")])).toEqual([
      ["Restoring…", true],
      ["Cancel", true],
    ]);
    fake.release("restore_vault_apply");
    await whenShellIdle();
    expect(lockNotice()).toBe(
      "Vault restored. Unlock with the master password this backup was made with.",
    );
    expect(restoreButton()).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Master password"), {
      target: { value: backupPassword },
    });
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByText("From the backup")).toBeTruthy();
  });

  it.each([
    [
      "the pick",
      "restore_vault_pick",
      { code: "restoreNotVault", message: "x" },
      "This file is not a Quillory vault.",
      false,
    ],
    [
      "the apply",
      "restore_vault_apply",
      { code: "liveVault", message: "x" },
      "Choose a different file.",
      true,
    ],
    [
      "the apply",
      "restore_vault_apply",
      { code: "io", message: "x" },
      "The vault file could not be used.",
      true,
    ],
  ])("shows a failure of %s in the control (%#)", async (_, cmd, error, text, stillConfirming) => {
    const fake = await openLockScreen();
    fake.restoreCandidate = backup;
    fake.failNext(cmd, error);
    fireEvent.click(restoreButton());
    await whenShellIdle();
    if (stillConfirming) {
      fireEvent.click(within(confirmation()).getByRole("button", { name: "Replace vault" }));
      await whenShellIdle();
      expect(within(confirmation()).getByRole("button", { name: "Replace vault" })).toBeTruthy();
    }
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(lockNotice()).toBeUndefined();
  });

  it("after restoreFailed leaves the confirmation and says so as the lock screen's notice", async () => {
    const fake = await openLockScreen();
    fake.restoreCandidate = backup;
    fake.failNext("restore_vault_apply", { code: "restoreFailed", message: "restore failed" });
    fireEvent.click(restoreButton());
    await whenShellIdle();
    fireEvent.click(within(confirmation()).getByRole("button", { name: "Replace vault" }));
    await whenShellIdle();
    expect(lockNotice()).toBe("The vault could not be restored.");
    expect(restoreButton()).toBeTruthy();
  });
});

describe("restore from Settings", () => {
  it("ends at the lock screen with its notice, and the page locks", async () => {
    const fake = await unlockInto();
    fake.restoreCandidate = backup;
    fireEvent.click(restoreButton());
    await whenShellIdle();
    const locksBefore = fake.callsOf("lock").length;
    fireEvent.click(within(confirmation()).getByRole("button", { name: "Replace vault" }));
    await whenShellIdle();
    expect(await screen.findByLabelText("Master password")).toBeTruthy();
    expect(lockNotice()).toBe(
      "Vault restored. Unlock it with the master password from that backup.",
    );
    expect(fake.callsOf("lock").length).toBe(locksBefore + 1);
    expect(fake.storedVault!.entries[0]!.title).toBe("From the backup");
  });

  it.each([
    ["restoreFailed", "The vault could not be restored."],
    [
      "vaultBusy",
      "Another program is writing the vault, so nothing was restored. Try again in a moment.",
    ],
    // Another lock gave the restore up: the lock screen says nothing of it.
    ["locked", undefined],
  ])(
    "after %s also ends at the lock screen, with the failure's notice if it has one",
    async (code, notice) => {
      const fake = await unlockInto();
      fake.restoreCandidate = backup;
      fake.failNext("restore_vault_apply", { code, message: "native text" });
      fireEvent.click(restoreButton());
      await whenShellIdle();
      fireEvent.click(within(confirmation()).getByRole("button", { name: "Replace vault" }));
      await whenShellIdle();
      expect(await screen.findByLabelText("Master password")).toBeTruthy();
      expect(lockNotice()).toBe(notice);
      expect(fake.unlocked).toBe(false);
    },
  );

  it("keeps the vault open after a failure that comes before the native side clears anything", async () => {
    const fake = await unlockInto();
    fake.restoreCandidate = backup;
    fireEvent.click(restoreButton());
    await whenShellIdle();
    fake.failNext("restore_vault_apply", { code: "restoreTooLarge", message: "too large" });
    fireEvent.click(within(confirmation()).getByRole("button", { name: "Replace vault" }));
    await whenShellIdle();
    expect(screen.getByRole("alert").textContent).toBe("The file is larger than 32 MiB.");
    expect(screen.getByRole("region", { name: "Settings" })).toBeTruthy();
    expect(fake.unlocked).toBe(true);
  });
});
