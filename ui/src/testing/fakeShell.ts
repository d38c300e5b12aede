/**
 * A stateful stand-in for `window.__shell` (contract in ../shell.ts): an
 * in-memory vault file and session that answer all eighteen commands with
 * the native side's codes and messages, plus the controls a test needs:
 *
 * - `failNext(cmd, reason)` / `failAlways(cmd, reason)`: reject with an
 *   AppError object or a plain-text refusal instead of running the command;
 * - `delay(cmd, ms)`: answer after a timer (fake timers drive it);
 * - `pause(name)` / `release(name)`: hold calls until the test lets them go;
 *   the command runs when released (so an unlock released after a lock
 *   installs its session after it, as the native side does). `name` is a
 *   command, or "listen", "windowIsFocused" or "onFocusChanged";
 *   `stopHolding(name)` answers new calls again while the held ones wait;
 * - `unanswered()`: how many calls it is still to answer on its own (held
 *   calls wait for the test and are not counted), for `whenShellIdle`;
 * - `emit(event, payload)` and `setFocused(focused)`;
 * - `calls`: every invoke in order, with its arguments.
 *
 * It runs in Node, in jsdom and, bundled, in the browser for the end-to-end
 * tests (where Object.prototype is frozen: no prototype writes here).
 */
import { commandTable, type CommandName } from "../commands";
import type { Shell } from "../shell";
import type { AppError, BiometricsStatus, ImportPreview, SaveResult, Vault } from "../types";
import { defaultVault } from "./fixtures";

type Reason = AppError | string;

export interface FakeShellOptions {
  /** The vault file's content; absent or null: no vault yet. */
  vault?: Vault | null;
  /** The master password of that vault. */
  password?: string;
  focused?: boolean;
  biometrics?: Partial<BiometricsStatus>;
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

const errors = Object.freeze({
  passwordTooShort: {
    code: "passwordTooShort",
    message: "master password must be at least 12 characters",
  },
  authFailed: { code: "authFailed", message: "could not unlock the vault" },
  alreadyExists: { code: "alreadyExists", message: "a vault already exists" },
  notFound: { code: "notFound", message: "no vault file" },
  locked: { code: "locked", message: "vault is locked" },
  invalidData: { code: "invalidData", message: "vault data is invalid" },
  noClass: { code: "noClass", message: "choose at least one character type" },
  length: { code: "length", message: "length must be from 8 to 128" },
  clipboardTooLong: { code: "clipboardTooLong", message: "clipboard text is too long" },
  clipboardSeconds: { code: "clipboardSeconds", message: "clipboard clear time is not allowed" },
  importCancelled: { code: "importCancelled", message: "no file was chosen" },
  importNotPicked: { code: "importNotPicked", message: "no CSV file is waiting to be deleted" },
  backupCancelled: { code: "backupCancelled", message: "no file was chosen" },
  restoreCancelled: { code: "restoreCancelled", message: "no file was chosen" },
  restoreNotPicked: { code: "restoreNotPicked", message: "no backup is waiting to be restored" },
  biometricsUnavailable: { code: "biometricsUnavailable", message: "Touch ID is not available" },
  biometricsNotEnabled: { code: "biometricsNotEnabled", message: "Touch ID is not enabled" },
  biometricsRequiresPassword: {
    code: "biometricsRequiresPassword",
    message: "unlock with the master password",
  },
  biometricsLockedOut: {
    code: "biometricsLockedOut",
    message: "too many Touch ID attempts; use the master password",
  },
} satisfies Record<string, AppError>);

const generatorAlphabet = Object.freeze({
  lower: "abcdefghijklmnopqrstuvwxyz",
  upper: "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  digits: "0123456789",
  symbols: "!@#$%^&*()-_=+[]{};:,.?/",
});

function copy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function codePoints(text: string): number {
  return [...text].length;
}

/** The shell's plain-text refusal for a missing or malformed argument. */
function refusal(cmd: string, key: string): string {
  return `invalid args \`${key}\` for command \`${cmd}\``;
}

interface Held {
  run: () => void;
}

export class FakeShell implements Shell {
  /** The vault file; null while there is none. */
  storedVault: Vault | null;
  password: string;
  /** Whether a session is installed (the vault is unlocked natively). */
  unlocked = false;
  focused: boolean;
  biometrics: BiometricsStatus;
  /** What the next save answers for backupWarning. */
  backupWarning = false;
  /** The preview that import_csv_pick answers; null: the user cancels. */
  importPreview: ImportPreview | null = null;
  /** The vault and password that restore_vault_pick offers; null: cancel. */
  restoreCandidate: { vault: Vault; password: string } | null = null;
  pendingImport = false;
  pendingRestore: { vault: Vault; password: string } | null = null;
  clipboard: { text: string; clearAfterSeconds: number } | null = null;
  readonly calls: FakeCall[] = [];

  private readonly failures = new Map<string, { reason: Reason; always: boolean }>();
  private readonly delays = new Map<string, number>();
  private readonly paused = new Set<string>();
  private readonly held = new Map<string, Held[]>();
  private scheduled = 0;
  private readonly eventHandlers = new Map<string, Set<(payload: unknown) => void>>();
  private readonly focusHandlers = new Set<(focused: boolean) => void>();

  constructor(options: FakeShellOptions = {}) {
    this.storedVault = options.vault ? copy(options.vault) : null;
    this.password = options.password ?? "correct horse battery";
    this.focused = options.focused ?? true;
    this.biometrics = {
      available: false,
      enabled: false,
      allowedAfterBoot: false,
      reauthRequired: true,
      lockedOut: false,
      storeMode: null,
      ...options.biometrics,
    };
  }

  // ---- controls -------------------------------------------------------

  failNext(name: string, reason: Reason): void {
    this.failures.set(name, { reason, always: false });
  }

  failAlways(name: string, reason: Reason): void {
    this.failures.set(name, { reason, always: true });
  }

  clearFailure(name: string): void {
    this.failures.delete(name);
  }

  delay(name: string, ms: number): void {
    this.delays.set(name, ms);
  }

  pause(name: string): void {
    this.paused.add(name);
  }

  /** How many calls of `name` wait for `release`. */
  heldCount(name: string): number {
    return this.held.get(name)?.length ?? 0;
  }

  /** Lets held calls of `name` go (the first `count`, or all), and stops holding new ones. */
  release(name: string, count = Infinity): void {
    const queue = this.held.get(name) ?? [];
    const released = queue.splice(0, count);
    if (queue.length === 0) this.paused.delete(name);
    for (const call of released) call.run();
  }

  /** New calls of `name` are answered again; those already held wait for `release`. */
  stopHolding(name: string): void {
    this.paused.delete(name);
  }

  /** Calls (and subscriptions) that are to be answered without the test's help and are not yet. */
  unanswered(): number {
    return this.scheduled;
  }

  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.eventHandlers.get(event) ?? [])]) handler(payload);
  }

  /** The bridge's own entry for events, as the native side calls it. */
  __emit(event: string, payload: unknown): void {
    this.emit(event, payload);
  }

  setFocused(focused: boolean): void {
    this.focused = focused;
    for (const handler of [...this.focusHandlers]) handler(focused);
  }

  listenerCount(event: string): number {
    return this.eventHandlers.get(event)?.size ?? 0;
  }

  focusListenerCount(): number {
    return this.focusHandlers.size;
  }

  callsOf(cmd: string): FakeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** A lock made by the system: the session ends and the page hears "vault-locked". */
  systemLock(): void {
    this.lockState();
    this.emit("vault-locked", null);
  }

  // ---- the shell ------------------------------------------------------

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: copy(args ?? {}) });
    return this.answer(cmd, () => this.runCommand(cmd, args ?? {}));
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    return this.answer("listen", () => {
      const handlers = this.eventHandlers.get(event) ?? new Set();
      this.eventHandlers.set(event, handlers);
      // A fresh function per subscription, so one handler can subscribe twice.
      const subscription = (payload: unknown) => handler(payload);
      handlers.add(subscription);
      return () => {
        handlers.delete(subscription);
      };
    });
  }

  windowIsFocused(): Promise<boolean> {
    return this.answer("windowIsFocused", () => this.focused);
  }

  onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
    return this.answer("onFocusChanged", () => {
      const subscription = (focused: boolean) => handler(focused);
      this.focusHandlers.add(subscription);
      return () => {
        this.focusHandlers.delete(subscription);
      };
    });
  }

  // ---- inside ---------------------------------------------------------

  /** Runs `work` after the scripted failure, delay or hold of `name`. */
  private answer<T>(name: string, work: () => T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const run = () => {
        const failure = this.failures.get(name);
        if (failure) {
          if (!failure.always) this.failures.delete(name);
          reject(copy(failure.reason));
          return;
        }
        try {
          resolve(work());
        } catch (reason) {
          // Errors cross the bridge as JSON: each rejection gets its own object.
          reject(typeof reason === "object" ? copy(reason) : reason);
        }
      };
      const later = () => {
        this.scheduled += 1;
        const answerNow = () => {
          this.scheduled -= 1;
          run();
        };
        const ms = this.delays.get(name);
        if (ms !== undefined) setTimeout(answerNow, ms);
        else queueMicrotask(answerNow);
      };
      if (this.paused.has(name)) {
        const queue = this.held.get(name) ?? [];
        this.held.set(name, queue);
        queue.push({ run: later });
      } else {
        later();
      }
    });
  }

  private lockState(): void {
    this.unlocked = false;
    this.pendingImport = false;
    this.pendingRestore = null;
    this.clipboard = null;
  }

  private requireString(cmd: string, args: Record<string, unknown>, key: string): string {
    const value = args[key];
    if (typeof value !== "string") throw refusal(cmd, key);
    return value;
  }

  private optionalInteger(
    cmd: string,
    args: Record<string, unknown>,
    key: string,
    max: number,
  ): number | undefined {
    const value = args[key];
    if (value === undefined || value === null) return undefined;
    if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > max) {
      throw refusal(cmd, key);
    }
    return value;
  }

  private requireBoolean(cmd: string, args: Record<string, unknown>, key: string): boolean {
    const value = args[key];
    if (typeof value !== "boolean") throw refusal(cmd, key);
    return value;
  }

  private runCommand(cmd: string, args: Record<string, unknown>): unknown {
    if (!Object.hasOwn(commandTable, cmd)) throw `command ${cmd} not found`;
    switch (cmd as CommandName) {
      case "vault_exists":
        return this.storedVault !== null;
      case "create_vault": {
        const password = this.requireString(cmd, args, "masterPassword");
        if (this.storedVault) throw errors.alreadyExists;
        if (codePoints(password) < 12) throw errors.passwordTooShort;
        this.storedVault = defaultVault();
        this.password = password;
        this.unlocked = true;
        return copy(this.storedVault);
      }
      case "unlock": {
        const password = this.requireString(cmd, args, "masterPassword");
        if (!this.storedVault) throw errors.notFound;
        if (password !== this.password) throw errors.authFailed;
        this.unlocked = true;
        return copy(this.storedVault);
      }
      case "lock":
        this.lockState();
        return null;
      case "save_vault": {
        const vault = args.vault;
        if (typeof vault !== "object" || vault === null || Array.isArray(vault)) {
          throw refusal(cmd, "vault");
        }
        if (!this.unlocked) throw errors.locked;
        this.storedVault = { ...copy(vault as Vault), schemaVersion: 2 };
        const result: SaveResult = { backupWarning: this.backupWarning };
        return result;
      }
      case "change_master_password": {
        const oldPassword = this.requireString(cmd, args, "oldPassword");
        const newPassword = this.requireString(cmd, args, "newPassword");
        if (!this.unlocked) throw errors.locked;
        if (oldPassword !== this.password) throw errors.authFailed;
        if (codePoints(newPassword) < 12) throw errors.passwordTooShort;
        this.password = newPassword;
        return null;
      }
      case "biometrics_status":
        return { ...this.biometrics };
      case "enable_biometrics": {
        this.optionalInteger(cmd, args, "reauthDays", 65535);
        if (!this.biometrics.available) throw errors.biometricsUnavailable;
        if (!this.unlocked) throw errors.locked;
        this.biometrics = { ...this.biometrics, enabled: true, storeMode: "legacyLoginKeychain" };
        return "legacyLoginKeychain";
      }
      case "disable_biometrics":
        this.biometrics = { ...this.biometrics, enabled: false, storeMode: null };
        return null;
      case "unlock_with_biometrics": {
        const status = this.biometrics;
        if (!status.available) throw errors.biometricsUnavailable;
        if (!status.enabled) throw errors.biometricsNotEnabled;
        if (status.lockedOut) throw errors.biometricsLockedOut;
        if (!status.allowedAfterBoot || status.reauthRequired) {
          throw errors.biometricsRequiresPassword;
        }
        if (!this.storedVault) throw errors.notFound;
        this.unlocked = true;
        return copy(this.storedVault);
      }
      case "generate_password": {
        const length = this.optionalInteger(cmd, args, "length", 255) ?? 20;
        const classes = (["lower", "upper", "digits", "symbols"] as const).filter((key) =>
          this.requireBoolean(cmd, args, key),
        );
        this.requireBoolean(cmd, args, "excludeAmbiguous");
        if (length < 8 || length > 128) throw errors.length;
        if (classes.length === 0) throw errors.noClass;
        const alphabet = classes.map((key) => generatorAlphabet[key]).join("");
        const draws = crypto.getRandomValues(new Uint32Array(length));
        return Array.from(draws, (draw) => alphabet[draw % alphabet.length]).join("");
      }
      case "copy_to_clipboard": {
        const text = this.requireString(cmd, args, "text");
        const seconds = args.clearAfterSeconds;
        if (
          typeof seconds !== "number" ||
          !Number.isInteger(seconds) ||
          seconds < 0 ||
          seconds > 65535
        ) {
          throw refusal(cmd, "clearAfterSeconds");
        }
        if (new TextEncoder().encode(text).length > 4096) throw errors.clipboardTooLong;
        if (seconds < 5 || seconds > 300) throw errors.clipboardSeconds;
        this.clipboard = { text, clearAfterSeconds: seconds };
        return null;
      }
      case "import_csv_pick":
        if (!this.unlocked) throw errors.locked;
        if (!this.importPreview) throw errors.importCancelled;
        this.pendingImport = true;
        return copy(this.importPreview);
      case "import_csv_delete":
        if (!this.unlocked) throw errors.locked;
        if (!this.pendingImport) throw errors.importNotPicked;
        this.pendingImport = false;
        return null;
      case "backup_vault_now":
        if (!this.storedVault)
          throw { code: "backupFailed", message: "the backup could not be saved" };
        return null;
      case "restore_vault_pick":
        if (!this.restoreCandidate) throw errors.restoreCancelled;
        this.pendingRestore = this.restoreCandidate;
        return null;
      case "restore_vault_apply": {
        const candidate = this.pendingRestore;
        if (!candidate) throw errors.restoreNotPicked;
        this.lockState();
        this.storedVault = copy(candidate.vault);
        this.password = candidate.password;
        return null;
      }
      case "restore_vault_dismiss":
        this.pendingRestore = null;
        return null;
    }
  }
}

/** Installs a fake as `window.__shell` for a component test and returns it. */
export function installFakeShell(options: FakeShellOptions = {}): FakeShell {
  const fake = new FakeShell(options);
  window.__shell = fake;
  return fake;
}

export { errors as fakeErrors };
