/**
 * The page's only door to the native side: `window.__shell`.
 *
 * Contract (the native bridge implements exactly this; keep both in step):
 *
 * The shell installs `window.__shell` before any script of the page runs (a
 * user script at document start), freezes the object, and then freezes
 * `Object.prototype`. It has four functions:
 *
 * - `invoke(cmd, args)`: `cmd` is one of the eighteen command names, `args`
 *   one plain JSON object (`{}` for commands without arguments). Returns a
 *   promise that
 *     - resolves with the command's JSON value (`null`, a boolean, a string or
 *       an object) when the command succeeds;
 *     - rejects with the command's error object `{code, message}` (two
 *       strings) when the command fails;
 *     - rejects with a plain string when the shell itself refuses the call
 *       (unknown command, missing or malformed argument).
 *   Each call settles exactly once. Calls do not wait for each other; replies
 *   arrive in any order.
 * - `listen(event, handler)`: subscribes `handler(payload)` to a named event
 *   of the native side (the only one is "vault-locked", payload `null`).
 *   Returns a promise of the function that ends the subscription; calling it
 *   twice is harmless.
 * - `windowIsFocused()`: a promise of whether the window has focus now.
 * - `onFocusChanged(handler)`: subscribes `handler(focused)`, called with
 *   true when the window gains focus and false when it loses it. Returns a
 *   promise of the function that ends the subscription.
 * - `renewPage(handover)`: after a lock, replaces this page with a fresh copy
 *   in a new web process, so that everything this one held goes with its
 *   process. The copy loads under this page's picture and takes its place
 *   once it says `pageShown()`. `handover` (a small JSON object that must
 *   hold no secret) is what the copy finds as `handover`. Resolves once the
 *   shell has taken the request; rejects (a plain string) when it refuses it.
 * - `pageShown()`: this page has painted its first screen; a copy made by
 *   `renewPage` now takes the place of the page it replaces. Harmless on a
 *   page that replaces nothing.
 * - `handover`: what the page that asked for this one handed over, or null.
 *
 * Reply envelope on the native side: `{"ok":true,"value":…}`,
 * `{"ok":false,"error":{"code":…,"message":…}}` or
 * `{"ok":false,"refusal":"plain text"}`; the bridge turns it into the
 * resolve or reject above. Events are delivered by the native side calling
 * `window.__shell.__emit(event, payload)`; focus changes likewise reach the
 * `onFocusChanged` handlers.
 *
 * Everything of the page goes through the wrappers below (and the command
 * wrappers of commands.ts on top of them). The shell object is looked up at
 * each call, so tests can install a fake on `window.__shell`.
 */

/** What the page needs of the shell. */
export interface Shell {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  windowIsFocused(): Promise<boolean>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<() => void>;
  renewPage(handover: Record<string, unknown>): Promise<void>;
  pageShown(): Promise<void>;
  readonly handover: unknown;
}

declare global {
  interface Window {
    __shell?: Shell;
  }
}

/** The refusal given when the page runs without a shell (opened elsewhere). */
const noShellRefusal = "shell is unavailable";

function currentShell(): Shell | undefined {
  return typeof window === "undefined" ? undefined : window.__shell;
}

/** Runs `use` on the shell; a missing shell or a throw becomes a rejection. */
function withShell<T>(use: (shell: Shell) => Promise<T>): Promise<T> {
  const shell = currentShell();
  if (!shell) return Promise.reject(noShellRefusal);
  try {
    return use(shell);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  return withShell((shell) => shell.invoke(cmd, args));
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return withShell((shell) => shell.listen(event, handler));
}

export function windowIsFocused(): Promise<boolean> {
  return withShell((shell) => shell.windowIsFocused());
}

export function onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
  return withShell((shell) => shell.onFocusChanged(handler));
}

export function renewPage(handover: Record<string, unknown>): Promise<void> {
  return withShell((shell) => shell.renewPage(handover));
}

export function pageShown(): Promise<void> {
  return withShell((shell) => shell.pageShown());
}

/** What the page before this one handed over (see `renewPage`), or null. */
export function handover(): unknown {
  return currentShell()?.handover ?? null;
}
