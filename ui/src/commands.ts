/**
 * The page's command layer: one wrapper per native command. Each wrapper
 * sends one JSON object whose keys are those of the command's row in
 * `commandTable`, in that order, leaving out undefined values, and returns
 * the shell's promise unchanged: no retry, no cache, no reshaping. What a
 * failure means is decided by the caller (see errors.ts).
 *
 * `commandTable` is the one list of the eighteen commands and their argument
 * keys; the fake shell and the tests read it too.
 */
import { invoke } from "./shell";
import type {
  BiometricsStatus,
  GeneratorSettings,
  ImportPreview,
  SaveResult,
  StoreMode,
  Vault,
} from "./types";

export const commandTable = Object.freeze({
  vault_exists: Object.freeze([]),
  create_vault: Object.freeze(["masterPassword"]),
  unlock: Object.freeze(["masterPassword"]),
  lock: Object.freeze([]),
  biometrics_status: Object.freeze([]),
  enable_biometrics: Object.freeze(["reauthDays"]),
  disable_biometrics: Object.freeze([]),
  unlock_with_biometrics: Object.freeze([]),
  save_vault: Object.freeze(["vault"]),
  generate_password: Object.freeze([
    "length",
    "lower",
    "upper",
    "digits",
    "symbols",
    "excludeAmbiguous",
  ]),
  change_master_password: Object.freeze(["oldPassword", "newPassword"]),
  copy_to_clipboard: Object.freeze(["text", "clearAfterSeconds"]),
  import_csv_pick: Object.freeze([]),
  import_csv_delete: Object.freeze([]),
  backup_vault_now: Object.freeze([]),
  restore_vault_pick: Object.freeze([]),
  restore_vault_apply: Object.freeze([]),
  restore_vault_dismiss: Object.freeze([]),
} as const);

export type CommandName = keyof typeof commandTable;
export type CommandArgKey<C extends CommandName> = (typeof commandTable)[C][number];
export type CommandArgs<C extends CommandName> = { [K in CommandArgKey<C>]?: unknown };

export const commandNames = Object.freeze(Object.keys(commandTable) as CommandName[]);

/** The argument object of a call: the table's keys in order, undefined left out. */
export function commandArgs<C extends CommandName>(
  cmd: C,
  values: CommandArgs<C>,
): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  const given = values as Record<string, unknown>;
  for (const key of commandTable[cmd] as readonly string[]) {
    if (given[key] !== undefined) args[key] = given[key];
  }
  return args;
}

function call<T>(cmd: CommandName, values: Record<string, unknown> = {}): Promise<T> {
  return invoke(cmd, commandArgs(cmd, values as CommandArgs<typeof cmd>)) as Promise<T>;
}

/** Default days of Touch ID after a password unlock, when the vault lacks its own. */
export const defaultBiometricReauthDays = 14;

export const vaultExists = () => call<boolean>("vault_exists");
export const createVault = (masterPassword: string) =>
  call<Vault>("create_vault", { masterPassword });
export const unlock = (masterPassword: string) => call<Vault>("unlock", { masterPassword });
export const lock = () => call<null>("lock");
export const biometricsStatus = () => call<BiometricsStatus>("biometrics_status");
export const enableBiometrics = (reauthDays: number | undefined) =>
  call<StoreMode>("enable_biometrics", { reauthDays: reauthDays ?? defaultBiometricReauthDays });
export const disableBiometrics = () => call<null>("disable_biometrics");
export const unlockWithBiometrics = () => call<Vault>("unlock_with_biometrics");
export const saveVault = (vault: Vault) => call<SaveResult>("save_vault", { vault });
export const generatePassword = (options: GeneratorSettings) =>
  call<string>("generate_password", { ...options });
export const changeMasterPassword = (oldPassword: string, newPassword: string) =>
  call<null>("change_master_password", { oldPassword, newPassword });
export const importCsvPick = () => call<ImportPreview>("import_csv_pick");
export const importCsvDelete = () => call<null>("import_csv_delete");
export const backupVaultNow = () => call<null>("backup_vault_now");
export const restoreVaultPick = () => call<null>("restore_vault_pick");
export const restoreVaultApply = () => call<null>("restore_vault_apply");
export const restoreVaultDismiss = () => call<null>("restore_vault_dismiss");
// copy_to_clipboard is invoked by copyToClipboard (vault/clipboard.ts) itself.
export const copyToClipboardCommand = (text: string, clearAfterSeconds: number) =>
  call<null>("copy_to_clipboard", { text, clearAfterSeconds });
