import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { fakeErrors } from "../testing/fakeShell";
import { defaultSettings, vaultWith } from "../testing/fixtures";
import { lastSaved, renderVaultView } from "../testing/renderVaultView";
import { whenShellIdle } from "../testing/shellIdle";
import type { BiometricsStatus, Settings, Vault } from "../types";

const touchIdOff: Partial<BiometricsStatus> = {
  available: true,
  enabled: false,
  allowedAfterBoot: true,
  reauthRequired: false,
};
const touchIdOn: Partial<BiometricsStatus> = {
  ...touchIdOff,
  enabled: true,
  storeMode: "legacyLoginKeychain",
};

const panel = () => screen.getByRole("region", { name: "Settings" });
const select = (name: string) =>
  within(panel()).getByRole("combobox", { name }) as HTMLSelectElement;
const check = (name: string) => within(panel()).getByRole("checkbox", { name }) as HTMLInputElement;
const notice = () => document.querySelector(".notice");

async function openSettings(
  vault: Vault = vaultWith([]),
  biometrics: Partial<BiometricsStatus> = {},
) {
  const rendered = renderVaultView(vault, { fake: { biometrics } });
  await rendered.user.click(screen.getByRole("button", { name: "Settings" }));
  await whenShellIdle();
  return rendered;
}

describe("settings writes", () => {
  it.each<[string, "settings" | "data", (name: string) => void, Partial<Settings>]>([
    [
      "Auto-lock",
      "settings",
      (n) => fireEvent.change(select(n), { target: { value: "0" } }),
      { autoLockMinutes: 0 },
    ],
    [
      "Clipboard clear",
      "settings",
      (n) => fireEvent.change(select(n), { target: { value: "60" } }),
      { clipboardClearSeconds: 60 },
    ],
    [
      "Hide revealed passwords after",
      "settings",
      (n) => fireEvent.change(select(n), { target: { value: "5" } }),
      { revealSeconds: 5 },
    ],
    [
      "Theme",
      "settings",
      (n) => fireEvent.change(select(n), { target: { value: "dark" } }),
      { theme: "dark" },
    ],
    [
      "Text size",
      "settings",
      (n) => fireEvent.change(select(n), { target: { value: "xl" } }),
      { fontSize: "xl" },
    ],
    ["Show mascot", "settings", (n) => fireEvent.click(check(n)), { showMascot: false }],
    [
      "Keep last N backups",
      "data",
      (n) => fireEvent.change(select(n), { target: { value: "12" } }),
      { backupsToKeep: 12 },
    ],
  ])(
    "%s saves the whole settings with only its member changed",
    async (name, tab, change, written) => {
      const { fake, user } = await openSettings();
      if (tab === "data") await user.click(screen.getByRole("tab", { name: "Data" }));
      change(name);
      await waitFor(() => expect(fake.callsOf("save_vault")).toHaveLength(1));
      expect(lastSaved(fake).settings).toEqual({ ...defaultSettings(), ...written });
    },
  );

  it("a failed save rolls the setting back and shows the native message", async () => {
    const { fake } = await openSettings();
    fake.pause("save_vault");
    fake.failNext("save_vault", fakeErrors.invalidData);
    fireEvent.change(select("Theme"), { target: { value: "dark" } });
    await whenShellIdle();
    expect(select("Theme").value).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    fake.release("save_vault");
    await whenShellIdle();
    expect(select("Theme").value).toBe("system");
    expect(document.documentElement.getAttribute("data-theme")).toBe("system");
    expect(notice()!.textContent).toBe("vault data is invalid");
  });

  it("offers a stored value outside a list among the choices, sorted in", async () => {
    await openSettings(vaultWith([], { clipboardClearSeconds: 45, autoLockMinutes: 10 }));
    const labels = (name: string) => Array.from(select(name).options, (option) => option.text);
    expect(labels("Clipboard clear")).toEqual([
      "10 seconds",
      "20 seconds",
      "30 seconds",
      "45 seconds",
      "60 seconds",
    ]);
    expect(select("Clipboard clear").value).toBe("45");
    expect(labels("Auto-lock")[0]).toBe("Only when the computer sleeps or locks");
    expect(labels("Hide revealed passwords after")).toEqual([
      "5 seconds",
      "15 seconds",
      "30 seconds",
      "60 seconds",
    ]);
  });

  it("Save as default stores the generator copy, and says so even when nothing changed", async () => {
    const { fake, user } = await openSettings();
    await user.click(within(panel()).getByRole("button", { name: "Save as default" }));
    expect(notice()!.textContent).toBe("Generator defaults saved.");
    await whenShellIdle();
    expect(fake.callsOf("save_vault")).toHaveLength(0);

    fireEvent.change(within(panel()).getByRole("slider", { name: "Length" }), {
      target: { value: "32" },
    });
    expect(within(panel()).getByText("32 characters")).toBeTruthy();
    for (const name of ["Lowercase", "Uppercase", "Digits", "Symbols"]) {
      await user.click(check(name));
    }
    await user.click(within(panel()).getByRole("button", { name: "Save as default" }));
    await waitFor(() => expect(fake.callsOf("save_vault")).toHaveLength(1));
    expect(lastSaved(fake).settings.generator).toEqual({
      length: 32,
      lower: false,
      upper: false,
      digits: false,
      symbols: false,
      excludeAmbiguous: false,
    });
  });
});

describe("Touch ID in Settings", () => {
  it.each([
    ["Touch ID is not available", () => ({}), false],
    ["the status cannot be read", () => touchIdOn, true],
  ])("shows neither Touch ID control when %s", async (_, status, failRead) => {
    const vault = vaultWith([]);
    const rendered = renderVaultView(vault, { fake: { biometrics: status() } });
    if (failRead) rendered.fake.failAlways("biometrics_status", fakeErrors.biometricsUnavailable);
    await rendered.user.click(screen.getByRole("button", { name: "Settings" }));
    await whenShellIdle();
    expect(within(panel()).queryByRole("checkbox", { name: "Touch ID unlock" })).toBeNull();
    expect(
      within(panel()).queryByRole("combobox", { name: "Require master password every" }),
    ).toBeNull();
  });

  it("turns Touch ID on with 14 days when the vault has no period, and off again, remembering not to ask", async () => {
    const vault = vaultWith([]);
    delete (vault.settings as Partial<Settings>).biometricReauthDays;
    const { fake, user } = await openSettings(vault, touchIdOff);
    expect(select("Require master password every").value).toBe("14");

    await user.click(check("Touch ID unlock"));
    await whenShellIdle();
    expect(fake.callsOf("enable_biometrics")[0]!.args).toEqual({ reauthDays: 14 });
    expect(notice()!.textContent).toBe("Touch ID unlock is on.");
    expect(check("Touch ID unlock").checked).toBe(true);

    await user.click(check("Touch ID unlock"));
    await whenShellIdle();
    expect(fake.callsOf("disable_biometrics")).toHaveLength(1);
    expect(lastSaved(fake).settings.askToEnableTouchId).toBe(false);
    expect(notice()!.textContent).toBe("Touch ID unlock is off.");
    expect(check("Touch ID unlock").checked).toBe(false);
  });

  it("is silent after a cancelled prompt, shows other failures as alerts, and follows the status read after", async () => {
    const { fake, user } = await openSettings(vaultWith([]), touchIdOff);
    fake.failNext("enable_biometrics", { code: "biometricsCancelled", message: "cancelled" });
    await user.click(check("Touch ID unlock"));
    await whenShellIdle();
    expect(notice()).toBeNull();
    expect(check("Touch ID unlock").checked).toBe(false);

    fake.failNext("enable_biometrics", { code: "biometricsFailed", message: "Touch ID failed" });
    await user.click(check("Touch ID unlock"));
    await whenShellIdle();
    expect(screen.getByRole("alert").textContent).toBe("Touch ID failed");
    expect(check("Touch ID unlock").checked).toBe(false);
    expect(fake.callsOf("biometrics_status")).toHaveLength(3);
  });

  it("says Touch ID stayed on when turning it off left its key in a locked keyring", async () => {
    const { fake, user } = await openSettings(vaultWith([]), touchIdOn);
    fake.failNext("disable_biometrics", {
      code: "biometricsRemoveFailed",
      message: "could not remove the unlock key",
    });
    await user.click(check("Touch ID unlock"));
    await whenShellIdle();
    expect(screen.getByRole("alert").textContent).toBe(
      "Touch ID unlock is still on: the unlock key could not be removed.",
    );
    expect(check("Touch ID unlock").checked).toBe(true);
  });

  it("reads the status again only after the save of a new period has settled", async () => {
    const { fake } = await openSettings(vaultWith([]), touchIdOn);
    const reads = () => fake.callsOf("biometrics_status").length;
    const before = reads();
    fake.pause("save_vault");
    fireEvent.change(select("Require master password every"), { target: { value: "30" } });
    await whenShellIdle();
    expect(fake.heldCount("save_vault")).toBe(1);
    expect(reads()).toBe(before);
    // The save mirrors the period natively; the status read after it sees it.
    fake.biometrics = { ...fake.biometrics, reauthRequired: true };
    fake.release("save_vault");
    await whenShellIdle();
    expect(lastSaved(fake).settings.biometricReauthDays).toBe(30);
    expect(reads()).toBe(before + 1);
  });
});

describe("changing the master password", () => {
  async function fillAndSend(current: string, next: string, confirm: string) {
    fireEvent.change(within(panel()).getByLabelText("Current password"), {
      target: { value: current },
    });
    fireEvent.change(within(panel()).getByLabelText("New password"), { target: { value: next } });
    fireEvent.change(within(panel()).getByLabelText("Confirm new password"), {
      target: { value: confirm },
    });
    fireEvent.click(within(panel()).getByRole("button", { name: "Change master password" }));
    await whenShellIdle();
  }
  const fieldValues = () =>
    ["Current password", "New password", "Confirm new password"].map(
      (label) => (within(panel()).getByLabelText(label) as HTMLInputElement).value,
    );
  const errorLine = () => within(panel()).getByRole("alert").textContent;

  it.each([
    ["a short new password first", "", "short", "other", "Use at least 12 characters."],
    [
      "then the confirmation",
      "",
      "long enough pw",
      "long enough pX",
      "Those new passwords don't match.",
    ],
    [
      "then the current password",
      "",
      "long enough pw",
      "long enough pw",
      "Enter your current password.",
    ],
  ])("checks %s, showing only the first failure", async (_, current, next, confirm, text) => {
    const { fake } = await openSettings();
    await fillAndSend(current, next, confirm);
    expect(errorLine()).toBe(text);
    expect(fake.callsOf("change_master_password")).toHaveLength(0);
  });

  it("a wrong current password empties only that field", async () => {
    await openSettings();
    await fillAndSend("wrong password", "new password 1", "new password 1");
    expect(errorLine()).toBe("The current password is wrong.");
    expect(fieldValues()).toEqual(["", "new password 1", "new password 1"]);
  });

  it("a change whose new backup failed counts as done: the fields are emptied and the sentence says so", async () => {
    const { fake } = await openSettings();
    fake.failNext("change_master_password", {
      code: "newBackupFailed",
      message: "master password changed, but the new backup failed",
    });
    await fillAndSend("correct horse battery", "new password 1", "new password 1");
    expect(errorLine()).toBe(
      "The master password was changed, but the new vault could not be backed up.",
    );
    expect(fieldValues()).toEqual(["", "", ""]);
  });

  it("a success empties the fields and reads Touch ID again, which the change may have turned off", async () => {
    const { fake } = await openSettings(vaultWith([]), touchIdOn);
    expect(check("Touch ID unlock").checked).toBe(true);
    fake.pause("change_master_password");
    await fillAndSend("correct horse battery", "new password 1", "new password 1");
    expect(within(panel()).getByRole("button", { name: "Changing…" }).matches(":disabled")).toBe(
      true,
    );
    // The keychain refused the new key: the native side turned Touch ID off.
    fake.biometrics = { ...fake.biometrics, enabled: false, storeMode: null };
    fake.release("change_master_password");
    await whenShellIdle();
    expect(fake.password).toBe("new password 1");
    expect(fieldValues()).toEqual(["", "", ""]);
    expect(notice()!.textContent).toBe("Master password changed. Old backups were replaced.");
    expect(check("Touch ID unlock").checked).toBe(false);
  });
});

describe("the Data tab", () => {
  it("backs up with a notice and a bark; a closed save panel says nothing; a failure says why", async () => {
    const { fake, user } = await openSettings();
    await user.click(screen.getByRole("tab", { name: "Data" }));
    const backUp = within(panel()).getByRole("button", { name: "Back up vault now…" });
    await user.click(backUp);
    await whenShellIdle();
    expect(notice()!.textContent).toBe("Backup saved. It is encrypted with your master password.");
    expect(document.querySelector(".quillory-bubble.on")!.textContent).toBe("Woof!");

    await act(async () => {
      fake.failNext("backup_vault_now", fakeErrors.backupCancelled);
      fireEvent.click(backUp);
    });
    await whenShellIdle();
    expect(notice()!.textContent).toBe("Backup saved. It is encrypted with your master password.");

    fake.failNext("backup_vault_now", { code: "backupFailed", message: "the backup failed" });
    await user.click(backUp);
    await whenShellIdle();
    expect(screen.getByRole("alert").textContent).toBe("The backup could not be saved.");
  });

  it("says where the vault is, and shows and copies the vault folder", async () => {
    const { fake, user } = await openSettings();
    await user.click(screen.getByRole("tab", { name: "Data" }));
    expect(within(panel()).getByText(/^Your vault is stored/).textContent).toBe(
      "Your vault is stored on this computer, encrypted with your master password.",
    );
    expect(
      (within(panel()).getByRole("textbox", { name: "Vault folder" }) as HTMLInputElement).value,
    ).toBe("~/Library/Application Support/Quillory");
    await user.click(within(panel()).getByRole("button", { name: "Copy path" }));
    await whenShellIdle();
    expect(fake.clipboard).toEqual({
      text: "~/Library/Application Support/Quillory",
      clearAfterSeconds: 30,
    });
  });
});

describe("the tabs", () => {
  it("move with the arrow keys, wrapping, and with Home and End, taking the focus", async () => {
    const { user } = await openSettings();
    const tab = (name: string) => screen.getByRole("tab", { name });
    expect(tab("Settings").getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel", { name: "Settings" })).toBeTruthy();
    tab("Settings").focus();
    for (const [key, selected] of [
      ["{ArrowRight}", "Data"],
      ["{ArrowRight}", "Settings"],
      ["{ArrowLeft}", "Data"],
      ["{Home}", "Settings"],
      ["{End}", "Data"],
    ] as const) {
      await user.keyboard(key);
      expect(tab(selected).getAttribute("aria-selected")).toBe("true");
      expect(document.activeElement).toBe(tab(selected));
      expect(tab(selected).tabIndex).toBe(0);
    }
    expect(screen.getByRole("tabpanel", { name: "Data" })).toBeTruthy();
    expect(within(panel()).getByText("Version 1.2.0", { exact: false })).toBeTruthy();
  });
});
