/**
 * Test data: vaults and entries as the native side sends them, with fixed
 * timestamps so that tests can reason about time.
 */
import type { Entry, Settings, Vault } from "../types";

export const fixedNow = Date.parse("2025-03-01T12:00:00.000Z");

export function defaultSettings(): Settings {
  return {
    autoLockMinutes: 5,
    clipboardClearSeconds: 30,
    theme: "system",
    revealSeconds: 15,
    backupsToKeep: 5,
    generator: {
      length: 20,
      lower: true,
      upper: true,
      digits: true,
      symbols: true,
      excludeAmbiguous: false,
    },
    showMascot: true,
    fontSize: "md",
    biometricReauthDays: 14,
    askToEnableTouchId: true,
  };
}

/** The vault that create_vault makes: Home and Work, no entries. */
export function defaultVault(): Vault {
  return {
    schemaVersion: 2,
    categories: [
      { id: "c0000000-0000-4000-8000-000000000001", name: "Home", sortOrder: 0 },
      { id: "c0000000-0000-4000-8000-000000000002", name: "Work", sortOrder: 1 },
    ],
    projects: [],
    entries: [],
    settings: defaultSettings(),
  };
}

export const homeCategoryId = "c0000000-0000-4000-8000-000000000001";
export const workCategoryId = "c0000000-0000-4000-8000-000000000002";

export function makeEntry(fields: Partial<Entry> & { id: string }): Entry {
  return {
    title: "Entry " + fields.id,
    username: "user",
    password: "secret",
    urls: [],
    customFields: [],
    tags: [],
    categoryId: homeCategoryId,
    projectIds: [],
    passwordHistory: [],
    favorite: false,
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
    ...fields,
  };
}

export function vaultWith(entries: Entry[], settings: Partial<Settings> = {}): Vault {
  const vault = defaultVault();
  vault.entries = entries;
  vault.settings = { ...vault.settings, ...settings };
  return vault;
}
