import { describe, expect, it } from "vitest";
import { commandArgs } from "./commands";
import {
  backupErrorText,
  biometricUnlockErrorText,
  changePasswordErrorText,
  createFailure,
  enableTouchIdFailureText,
  touchIdSwitchFailureText,
  importErrorText,
  toAppError,
  unlockErrorText,
} from "./errors";

describe("toAppError", () => {
  it("keeps an AppError object unchanged, extra members included", () => {
    const error = { code: "authFailed", message: "could not unlock the vault", extra: 1 };
    expect(toAppError(error)).toBe(error);
  });

  it("parses the text of a JSON AppError and uses its own code and message", () => {
    expect(toAppError('{"code":"locked","message":"vault is locked"}')).toEqual({
      code: "locked",
      message: "vault is locked",
    });
  });

  it.each([
    ["a plain-text refusal", "invalid args `vault` for command `save_vault`"],
    ["JSON that is no AppError", '{"code":"locked"}'],
    ["an object without a string message", { code: "locked", message: 3 }],
    ["an exception of the page", new TypeError("boom")],
    ["null", null],
    ["undefined", undefined],
  ])("turns %s into the page's unknown error", (_, reason) => {
    expect(toAppError(reason)).toEqual({ code: "unknown", message: "Something went wrong." });
  });
});

describe("screen sentences", () => {
  const damaged =
    "This vault file is damaged. Older copies may be in the backups folder next to the vault: ~/Library/Application Support/Quillory/backups";

  const linked =
    "The vault folder ~/Library/Application Support/Quillory is a link to another folder. Quillory uses only a real folder at that place: move the folder itself there.";

  it("names the linked vault folder on the unlock, create and change-password screens", () => {
    expect(unlockErrorText("dataDirLinked")).toBe(linked);
    expect(createFailure("dataDirLinked")).toEqual({ goToLockScreen: false, text: linked });
    expect(changePasswordErrorText("dataDirLinked")).toBe(linked);
  });

  it("points only damaged and paramsRejected unlocks to the backups folder", () => {
    expect(unlockErrorText("damaged")).toBe(damaged);
    expect(unlockErrorText("paramsRejected")).toBe(damaged);
    for (const code of ["authFailed", "notFound", "unknown", "toString"]) {
      expect(unlockErrorText(code)).toBe("Could not unlock the vault.");
    }
  });

  it("gives Touch ID sentences only to the six Touch ID codes", () => {
    expect(biometricUnlockErrorText("biometricsLockedOut")).toBe(
      "Too many Touch ID attempts. Enter the master password.",
    );
    expect(biometricUnlockErrorText("biometricsRequiresPassword")).toBe(
      "Enter the master password to unlock.",
    );
    expect(biometricUnlockErrorText("biometricsCancelled")).toBe(
      "Touch ID cancelled. Enter the master password, or try Unlock with Touch ID again.",
    );
    for (const code of ["biometricsFailed", "biometricsNotEnabled", "biometricsUnavailable"]) {
      expect(biometricUnlockErrorText(code)).toBe(
        "Touch ID could not unlock the vault. Enter the master password.",
      );
    }
    for (const code of ["biometricsLoadFailed", "locked", "unknown"]) {
      expect(biometricUnlockErrorText(code)).toBe("Could not unlock the vault.");
    }
  });

  it("sends alreadyExists and locked of a create to the lock screen, and words the rest", () => {
    expect(createFailure("alreadyExists")).toEqual({ goToLockScreen: true });
    expect(createFailure("locked")).toEqual({ goToLockScreen: true });
    expect(createFailure("passwordTooShort")).toEqual({
      goToLockScreen: false,
      text: "Use at least 12 characters.",
    });
    expect(createFailure("vaultBusy")).toEqual({
      goToLockScreen: false,
      text: "Another program is writing the vault. Try again in a moment.",
    });
    expect(createFailure("unknown")).toEqual({
      goToLockScreen: false,
      text: "Could not create the vault.",
    });
  });

  it.each([
    ["authFailed", "The current password is wrong."],
    ["passwordTooShort", "Use at least 12 characters."],
    [
      "backupCleanupFailed",
      "The master password was changed, but old backups could not be deleted.",
    ],
    [
      "newBackupFailed",
      "The master password was changed, but the new vault could not be backed up.",
    ],
    ["locked", "The vault is locked."],
    ["damaged", "The vault file is damaged."],
    ["invalidData", "The vault data is invalid."],
    ["io", "The vault file could not be accessed."],
    ["notFound", "No vault file was found."],
    ["vaultBusy", "Another program is writing the vault. Try again in a moment."],
    ["kdf", "The master password could not be changed."],
    ["unknown", "The master password could not be changed."],
  ])("words a master-password change failing with %s", (code, text) => {
    expect(changePasswordErrorText(code)).toBe(text);
  });

  it.each([
    ["restoreTooLarge", "The file is larger than 32 MiB."],
    ["restoreNotVault", "This file is not a Quillory vault."],
    ["liveVault", "Choose a different file."],
    ["restoreNotPicked", "Choose a backup file first."],
    ["backupFailed", "The backup could not be saved."],
    ["restoreFailed", "The vault could not be restored."],
    [
      "vaultBusy",
      "Another program is writing the vault, so nothing was restored. Try again in a moment.",
    ],
    ["io", "The vault file could not be used."],
  ])("words a backup or restore failing with %s", (code, text) => {
    expect(backupErrorText({ code, message: "native text" })).toBe(text);
  });

  it("rebuilds the unknown-format import text from the first run of digits only", () => {
    const formats = "Apple Passwords, Chrome/Edge/Brave, Firefox, Bitwarden, 1Password";
    expect(importErrorText({ code: "importUnknownFormat", message: "x 12 y 7" })).toBe(
      `unrecognized CSV with 12 columns. Supported formats: ${formats}`,
    );
    expect(importErrorText({ code: "importUnknownFormat", message: "no count" })).toBe(
      `unrecognized CSV. Supported formats: ${formats}`,
    );
    expect(importErrorText({ code: "importTooLarge", message: "native words" })).toBe(
      "native words",
    );
  });

  it("falls back to its own sentence when enabling Touch ID fails without a message", () => {
    expect(enableTouchIdFailureText({ code: "biometricsFailed", message: "" })).toBe(
      "Could not enable Touch ID.",
    );
    expect(enableTouchIdFailureText({ code: "biometricsFailed", message: "Touch ID failed" })).toBe(
      "Touch ID failed",
    );
  });
});

describe("Touch ID switch failures", () => {
  it("says that Touch ID stayed on when its key could not be removed", () => {
    expect(
      touchIdSwitchFailureText({
        code: "biometricsRemoveFailed",
        message: "could not remove the unlock key",
      }),
    ).toBe("Touch ID unlock is still on: the unlock key could not be removed.");
  });

  it("shows the native message for every other code", () => {
    expect(
      touchIdSwitchFailureText({
        code: "biometricsStoreFailed",
        message: "could not store the unlock key",
      }),
    ).toBe("could not store the unlock key");
  });
});

describe("command arguments", () => {
  it("sends the table's keys in order and leaves out undefined values", () => {
    const args = commandArgs("generate_password", {
      excludeAmbiguous: false,
      symbols: true,
      length: undefined,
      lower: true,
      upper: false,
      digits: true,
    });
    expect(JSON.stringify(args)).toBe(
      '{"lower":true,"upper":false,"digits":true,"symbols":true,"excludeAmbiguous":false}',
    );
    expect(commandArgs("lock", {})).toEqual({});
  });
});
