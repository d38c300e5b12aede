/**
 * The records the page exchanges with the native side, as JSON. Members the
 * native writer leaves out when absent are optional here; a member the page
 * removes is deleted (never set to undefined in what it sends, since
 * undefined members are dropped from JSON anyway).
 */

export interface CustomField {
  label: string;
  value: string;
  hidden: boolean;
}

export interface PasswordHistoryItem {
  password: string;
  changedAt: string;
}

export interface Entry {
  id: string;
  title: string;
  username: string;
  password: string;
  urls: string[];
  notes?: string;
  totpSecret?: string;
  customFields: CustomField[];
  tags: string[];
  categoryId: string;
  projectIds: string[];
  passwordChangedAt?: string;
  passwordHistory: PasswordHistoryItem[];
  deletedAt?: string;
  favorite: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface Category {
  id: string;
  name: string;
  icon?: string;
  sortOrder: number;
}

export interface Project {
  id: string;
  name: string;
  client?: string;
  notes?: string;
  createdAt: string;
  updatedAt: string;
}

export interface GeneratorSettings {
  length: number;
  lower: boolean;
  upper: boolean;
  digits: boolean;
  symbols: boolean;
  excludeAmbiguous: boolean;
}

export type Theme = "system" | "light" | "dark";
export type FontSize = "sm" | "md" | "lg" | "xl";

export interface Settings {
  autoLockMinutes: number;
  clipboardClearSeconds: number;
  theme: Theme | string;
  revealSeconds: number;
  backupsToKeep: number;
  generator: GeneratorSettings;
  showMascot: boolean;
  fontSize: FontSize | string;
  biometricReauthDays: number;
  askToEnableTouchId: boolean;
}

export interface Vault {
  schemaVersion: number;
  categories: Category[];
  projects: Project[];
  entries: Entry[];
  settings: Settings;
}

/** The error object of every failed command (and the page's own "unknown"). */
export interface AppError {
  code: string;
  message: string;
}

export interface SaveResult {
  backupWarning: boolean;
}

export type StoreMode = "biometryAccessControl" | "legacyLoginKeychain";

export interface BiometricsStatus {
  available: boolean;
  enabled: boolean;
  allowedAfterBoot: boolean;
  reauthRequired: boolean;
  lockedOut: boolean;
  storeMode: StoreMode | null;
}

export interface ImportRow {
  title: string;
  username: string;
  password: string;
  url?: string;
  notes?: string;
  totpSecret?: string;
}

export interface ImportPreview {
  format: string;
  rows: ImportRow[];
  skipped: number;
  truncated: boolean;
}
