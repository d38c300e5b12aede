/**
 * `whenShellIdle` waits until the page has nothing more to hear from the fake
 * shell and nothing more to ask it: every call that the fake answers by
 * itself has been answered, React has rendered what those answers changed
 * and run its effects, and a whole turn of the event loop went by without a
 * new call. Calls that a test holds (`pause`) do not count: they wait for
 * the test.
 *
 * A test that checks that something did not happen waits for this instead
 * of a fixed time: whatever the page would do in answer to the shell has
 * been done by then. Work that the page starts from a timer of its own is
 * not covered; such a test waits for a marker of its own.
 *
 * It gives up after `maxTurns` turns without reaching idle (a page that
 * keeps calling, or an answer delayed on a fake clock), with an error.
 */
import { act } from "@testing-library/react";
import { FakeShell } from "./fakeShell";

/** Waits for `fake`, by default the fake installed as the page's shell. */
export async function whenShellIdle(fake?: FakeShell, maxTurns = 1_000): Promise<void> {
  const shell = fake ?? window.__shell;
  if (!(shell instanceof FakeShell)) throw new Error("no fake shell is installed");
  for (let turn = 0; turn < maxTurns; turn++) {
    const calls = shell.calls.length;
    const unanswered = shell.unanswered();
    // Leaving act renders what the turn's answers changed and runs the effects.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    if (unanswered === 0 && shell.unanswered() === 0 && shell.calls.length === calls) return;
  }
  throw new Error(`the page and the fake shell were still busy after ${maxTurns} turns`);
}
