/**
 * What the end-to-end tests inject before the page's own script, in place of
 * the native bridge's document-start user script: a frozen `window.__shell`
 * backed by the fake shell, then a frozen `Object.prototype`, as the shell
 * does. `window.__fakeShell` lets a test drive the fake (emit events, script
 * failures). The fake's starting state comes from `window.__fakeShellOptions`
 * when an earlier init script set it.
 */
import { FakeShell, type FakeShellOptions } from "../src/testing/fakeShell";

interface BridgeWindow {
  __fakeShellOptions?: FakeShellOptions;
  __fakeShell?: FakeShell;
}

const host = window as unknown as BridgeWindow;
const fake = new FakeShell(host.__fakeShellOptions ?? {});
const bridge = Object.freeze({
  invoke: (cmd: string, args: Record<string, unknown>) => fake.invoke(cmd, args),
  listen: (event: string, handler: (payload: unknown) => void) => fake.listen(event, handler),
  windowIsFocused: () => fake.windowIsFocused(),
  onFocusChanged: (handler: (focused: boolean) => void) => fake.onFocusChanged(handler),
  // Chromium cannot replace the page in a new process: the page stays, as
  // under a shell that refuses it.
  renewPage: () => Promise.reject("pages are not renewed here"),
  pageShown: () => fake.pageShown(),
  handover: fake.handover,
  __emit: (event: string, payload: unknown) => fake.emit(event, payload),
});
Object.defineProperty(window, "__shell", { value: bridge, enumerable: false, writable: false });
Object.defineProperty(window, "__fakeShell", { value: fake, enumerable: false, writable: false });
Object.freeze(Object.prototype);
