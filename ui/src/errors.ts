/**
 * Turning rejected calls into `AppError`s, and codes into what each screen
 * says. The page never shows a code: a screen shows its own sentence for the
 * code, or the native message unchanged where the caller says so. Every
 * function here is pure.
 */
import type { AppError } from "./types";

/**
 * The native codes the page tells apart, under the native error table that
 * answers each. Every code the page names is typed `NativeErrorCode`, so one
 * missing here does not compile, and the contract test
 * (commandContract.contract.ts) holds this table to the native side's own:
 * a code renamed there cannot fall through to a generic sentence unnoticed.
 */
export const nativeErrorCodes = Object.freeze({
  vault: Object.freeze([
    "passwordTooShort",
    "paramsRejected",
    "authFailed",
    "alreadyExists",
    "notFound",
    "locked",
    "damaged",
    "invalidData",
    "backupCleanupFailed",
    "newBackupFailed",
    "io",
    "vaultBusy",
    "dataDirLinked",
  ] as const),
  backup: Object.freeze([
    "backupCancelled",
    "backupFailed",
    "restoreCancelled",
    "liveVault",
    "restoreTooLarge",
    "restoreNotVault",
    "restoreFailed",
    "restoreNotPicked",
    "vaultBusy",
    "locked",
  ] as const),
  import: Object.freeze(["importCancelled", "importUnknownFormat"] as const),
  // A copy handled after a lock that came after it was asked for.
  clipboard: Object.freeze(["locked"] as const),
  biometric: Object.freeze([
    "biometricsUnavailable",
    "biometricsNotEnabled",
    "biometricsRequiresPassword",
    "biometricsLockedOut",
    "biometricsCancelled",
    "biometricsFailed",
    "biometricsRemoveFailed",
  ] as const),
} as const);

export type NativeErrorCode = (typeof nativeErrorCodes)[keyof typeof nativeErrorCodes][number];

/** Whether the failure carries the native code `code`. */
export function hasCode(error: AppError, code: NativeErrorCode): boolean {
  return error.code === code;
}

/**
 * Whether a request was given up because the vault locked while it ran (an
 * unlock, a restore, a pick, a copy). The lock screen that follows says
 * nothing of it.
 */
export function endedByLock(code: string): boolean {
  return code === ("locked" satisfies NativeErrorCode);
}

/** The page's own code, for every rejection that is not an AppError. */
export const unknownError: AppError = Object.freeze({
  code: "unknown",
  message: "Something went wrong.",
});

export const supportedFormatsText =
  "Apple Passwords, Chrome/Edge/Brave, Firefox, Bitwarden, 1Password";

const vaultFolder = "~/Library/Application Support/Quillory";

/** The data folder as the page names it; the page never asks the native side. */
export function vaultFolderPath(): string {
  return vaultFolder;
}

export function isAppError(value: unknown): value is AppError {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.code === "string" && typeof record.message === "string";
}

/** Whatever a rejected call delivered, as an AppError ("unknown" when it is none). */
export function toAppError(reason: unknown): AppError {
  if (isAppError(reason)) return reason;
  if (typeof reason === "string") {
    try {
      const parsed: unknown = JSON.parse(reason);
      if (isAppError(parsed)) return parsed;
    } catch {
      // A plain-text refusal, not JSON: falls through to "unknown".
    }
  }
  return { ...unknownError };
}

/** One table per screen: code → sentence, with the sentence for every other code. */
interface SentenceTable {
  readonly byCode: Readonly<Partial<Record<NativeErrorCode, string>>>;
  readonly otherwise: string;
}

function sentence(table: SentenceTable, code: string): string {
  return Object.hasOwn(table.byCode, code)
    ? table.byCode[code as NativeErrorCode]!
    : table.otherwise;
}

const damagedVaultSentence = `This vault file is damaged. Older copies may be in the backups folder next to the vault: ${vaultFolder}/backups`;

const linkedFolderSentence = `The vault folder ${vaultFolder} is a link to another folder. Quillory uses only a real folder at that place: move the folder itself there.`;

const busyVaultSentence = "Another program is writing the vault. Try again in a moment.";

const unlockSentences: SentenceTable = Object.freeze({
  byCode: Object.freeze({
    damaged: damagedVaultSentence,
    paramsRejected: damagedVaultSentence,
    dataDirLinked: linkedFolderSentence,
  }),
  otherwise: "Could not unlock the vault.",
});

const touchIdSentences: SentenceTable = Object.freeze({
  byCode: Object.freeze({
    biometricsLockedOut: "Too many Touch ID attempts. Enter the master password.",
    biometricsRequiresPassword: "Enter the master password to unlock.",
    biometricsCancelled:
      "Touch ID cancelled. Enter the master password, or try Unlock with Touch ID again.",
  }),
  otherwise: "Touch ID could not unlock the vault. Enter the master password.",
});

/** The codes of a Touch ID unlock that get a Touch ID sentence; the rest get the unlock one. */
export const touchIdCodes: ReadonlySet<string> = Object.freeze(
  new Set<NativeErrorCode>([
    "biometricsLockedOut",
    "biometricsRequiresPassword",
    "biometricsCancelled",
    "biometricsFailed",
    "biometricsNotEnabled",
    "biometricsUnavailable",
  ]),
);

const changePasswordSentences: SentenceTable = Object.freeze({
  byCode: Object.freeze({
    authFailed: "The current password is wrong.",
    passwordTooShort: "Use at least 12 characters.",
    backupCleanupFailed: "The master password was changed, but old backups could not be deleted.",
    newBackupFailed: "The master password was changed, but the new vault could not be backed up.",
    locked: "The vault is locked.",
    damaged: "The vault file is damaged.",
    invalidData: "The vault data is invalid.",
    io: "The vault file could not be accessed.",
    notFound: "No vault file was found.",
    vaultBusy: busyVaultSentence,
    dataDirLinked: linkedFolderSentence,
  }),
  otherwise: "The master password could not be changed.",
});

const backupSentences: SentenceTable = Object.freeze({
  byCode: Object.freeze({
    restoreTooLarge: "The file is larger than 32 MiB.",
    restoreNotVault: "This file is not a Quillory vault.",
    liveVault: "Choose a different file.",
    restoreNotPicked: "Choose a backup file first.",
    backupFailed: "The backup could not be saved.",
    restoreFailed: "The vault could not be restored.",
    vaultBusy:
      "Another program is writing the vault, so nothing was restored. Try again in a moment.",
  }),
  otherwise: "The vault file could not be used.",
});

const createSentences: SentenceTable = Object.freeze({
  byCode: Object.freeze({
    passwordTooShort: "Use at least 12 characters.",
    vaultBusy: busyVaultSentence,
    dataDirLinked: linkedFolderSentence,
  }),
  otherwise: "Could not create the vault.",
});

/** Codes of create_vault after which the page goes to the lock screen instead. */
const createGoesToLockScreen: ReadonlySet<string> = Object.freeze(
  new Set<NativeErrorCode>(["alreadyExists", "locked"]),
);

export function unlockErrorText(code: string): string {
  return sentence(unlockSentences, code);
}

export function touchIdErrorText(code: string): string {
  return sentence(touchIdSentences, code);
}

/** What the lock screen says after a failed Touch ID unlock. */
export function biometricUnlockErrorText(code: string): string {
  return touchIdCodes.has(code) ? touchIdErrorText(code) : unlockErrorText(code);
}

export function changePasswordErrorText(code: string): string {
  return sentence(changePasswordSentences, code);
}

export function backupErrorText(error: AppError): string {
  return sentence(backupSentences, error.code);
}

/** The create screen's rule: go to the lock screen, or show a sentence. */
export type CreateFailure = { goToLockScreen: true } | { goToLockScreen: false; text: string };

export function createFailure(code: string): CreateFailure {
  if (createGoesToLockScreen.has(code)) return { goToLockScreen: true };
  return { goToLockScreen: false, text: sentence(createSentences, code) };
}

export function importErrorText(error: AppError): string {
  if (!hasCode(error, "importUnknownFormat")) return error.message;
  const digits = /[0-9]+/.exec(error.message);
  return digits
    ? `unrecognized CSV with ${digits[0]} columns. Supported formats: ${supportedFormatsText}`
    : `unrecognized CSV. Supported formats: ${supportedFormatsText}`;
}

const touchIdSwitchSentences: Readonly<Partial<Record<NativeErrorCode, string>>> = Object.freeze({
  biometricsRemoveFailed: "Touch ID unlock is still on: the unlock key could not be removed.",
});

/**
 * Turning Touch ID on or off in the settings: the page's sentence for a key
 * that stayed behind, else the native message.
 */
export function touchIdSwitchFailureText(error: AppError): string {
  return Object.hasOwn(touchIdSwitchSentences, error.code)
    ? touchIdSwitchSentences[error.code as NativeErrorCode]!
    : error.message;
}

/** Turning Touch ID on from the offer: the native message, or this when it is empty. */
export function enableTouchIdFailureText(error: AppError): string {
  return error.message === "" ? "Could not enable Touch ID." : error.message;
}
