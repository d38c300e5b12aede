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

export function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const shell = currentShell();
  if (!shell) return Promise.reject(noShellRefusal);
  try {
    return shell.invoke(cmd, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const shell = currentShell();
  if (!shell) return Promise.reject(noShellRefusal);
  try {
    return shell.listen(event, handler);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function windowIsFocused(): Promise<boolean> {
  const shell = currentShell();
  if (!shell) return Promise.reject(noShellRefusal);
  try {
    return shell.windowIsFocused();
  } catch (error) {
    return Promise.reject(error);
  }
}

export function onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
  const shell = currentShell();
  if (!shell) return Promise.reject(noShellRefusal);
  try {
    return shell.onFocusChanged(handler);
  } catch (error) {
    return Promise.reject(error);
  }
}
