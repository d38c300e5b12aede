#!/usr/bin/python3
"""Benchmark of the entry list in the real window (WebKitGTK, the real native
side, a real vault file of 10,000 entries). It prints figures and asserts no
timing.

    cmake -S . -B build/window-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
          -DQUILLORY_AUTOMATION=ON -DQUILLORY_TESTS=OFF
    cmake --build build/window-bench --target quillory-automation
    bench/window_list_bench.py [path/to/quillory-automation]

The program (default: build/window-bench/src/lib/quillory-automation) runs on
a fresh HOME in a desktop of its own (tests/platform/linux/desktop_session.sh,
which the script starts itself under when it is not in one), driven by
WebKitWebDriver. The vault is made by the program itself: created on the
page, then 10,000 entries stored through its save command, so the file is
written, sealed and read back by the project's own code.

Measured in the page with performance.now(), so the driver's own round trips
are not in the figures:

- unlock click to list painted: from the click on Unlock to the first frame
  painted after the entry list's rows are in the document (key derivation,
  reading and opening vault.json, the reply over the bridge, the page's
  render). Reduced motion is on, so the lock screen hands the vault over at
  once instead of after its logo animation, as in the page's own benchmark.
- unlock command: the `unlock` command alone, called from the page and timed
  to its answer, with the 10,000 entries and with an empty vault (the key
  derivation's fixed cost); the difference between the first figure and
  this one is the page's part.
- keystroke to list painted: from a key pressed in the search field to the
  first frame painted after the list has been updated, typing "mail" letter
  by letter and deleting it again, several rounds.
- scroll to rows painted: from setting the list's scroll position to the
  first frame painted with rows across the view there: a page down at a
  time from the top, then jumps to places spread over the whole list.

Prints the median, the spread and the number of runs of each.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_bench_support import (  # noqa: E402
    ENTRY_COUNT,
    PASSWORD,
    run_in_desktop_session,
    store_bench_vault,
    summary,
    time_unlock_command,
)

UNLOCK_RUNS = 15
COMMAND_RUNS = 10
TYPING_ROUNDS = 6
SCROLL_PAGES = 40
SCROLL_JUMPS = [0.9, 0.1, 0.55, 0.3, 1.0, 0.0, 0.75, 0.2, 0.65, 0.45]
QUERY = "mail"


# Keeps, as a promise in the page, the time of the first frame painted after
# the list's rows are in the document: a frame is requested once they are,
# and a message posted from its callback runs after that frame's paint. Set
# before the click, collected after it (the driver runs one script at a time).
WATCH_ROWS_PAINTED = """
window.__benchPainted = new Promise((done) => {
  const painted = () => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(performance.now());
    channel.port2.postMessage(null);
  });
  const observer = new MutationObserver(() => {
    if (document.querySelector(".entry-list .entry-row")) { observer.disconnect(); painted(); }
  });
  observer.observe(document.body, { childList: true, subtree: true });
});
"""

# Records the time of each click on the Unlock button (capture phase at the
# window: before the page's own handlers run).
RECORD_UNLOCK_CLICKS = """
if (window.__benchClicks) return;
const clicks = [];
Object.defineProperty(window, "__benchClicks", { value: clicks });
window.addEventListener("click", (event) => {
  const button = event.target.closest?.("button");
  if (button && button.textContent.trim() === "Unlock") clicks.push(performance.now());
}, true);
"""

# For every key pressed in the search field, the time to the next painted
# frame after the page has handled the input (its handler sits at the root,
# this one at the document runs after it).
RECORD_KEYSTROKES = """
const times = [];
Object.defineProperty(window, "__benchKeystrokes", { value: times });
const search = document.querySelector("input.search");
let pressedAt = 0;
search.addEventListener("keydown", () => { pressedAt = performance.now(); }, true);
document.addEventListener("input", () => {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => times.push(performance.now() - pressedAt);
    channel.port2.postMessage(null);
  });
});
"""

# Scrolls the list pane to each position in turn (fractions of the whole
# scroll range) and times each to the first painted frame whose rows reach
# across the view, from its middle to near its bottom (above the pane's own
# padding).
# A position never covered within 300 frames ends the run with an error.
TIME_SCROLLING = """
const [positions, done] = [arguments[0], arguments[arguments.length - 1]];
const pane = document.querySelector("section.list-pane");
const painted = () => new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(null);
}));
// The rendered rows reach from above the middle to below 90% of the view's
// height (a point between two rows counts: the gap between them is no hole).
const covered = () => {
  const rows = pane.querySelectorAll(".entry-row");
  if (rows.length === 0) return false;
  const view = pane.getBoundingClientRect();
  return rows[0].getBoundingClientRect().top <= view.top + view.height * 0.5
    && rows[rows.length - 1].getBoundingClientRect().bottom > view.top + view.height * 0.9;
};
(async () => {
  const took = [];
  for (const at of positions) {
    await painted();
    const started = performance.now();
    const range = pane.scrollHeight - pane.clientHeight;
    pane.scrollTop = at === "page" ? pane.scrollTop + pane.clientHeight : range * at;
    let shown = await painted();
    for (let frames = 1; !covered(); frames += 1) {
      if (frames === 300) throw new Error(`no rows across the view at ${at}, scrollTop ${pane.scrollTop}`);
      shown = await painted();
    }
    took.push(shown - started);
  }
  return took;
})().then(done, (error) => done(String(error)));
"""


def measure():
    from journey_window import KEY_DEADLINE, Window, wait_for

    w = Window("window-bench", reduced_motion=True)
    try:
        w.s.set_window_rect(width=1280, height=800)
        empty_command_ms = []
        store_bench_vault(w, lambda: empty_command_ms.extend(time_unlock_command(w, 0, COMMAND_RUNS)))

        w.wait_locked()
        unlock_ms, rows = [], 0
        for _ in range(UNLOCK_RUNS):
            w.js(RECORD_UNLOCK_CLICKS)  # each lock brings a fresh page
            w.type("textbox", "Master password", PASSWORD)
            clicks_before = len(w.js("return window.__benchClicks"))
            w.js(WATCH_ROWS_PAINTED)
            w.click("button", "Unlock")
            painted_at = w.s.execute_async(
                "const done = arguments[arguments.length - 1]; window.__benchPainted.then(done);"
            )
            clicks = w.js("return window.__benchClicks")
            if len(clicks) != clicks_before + 1:
                raise AssertionError(f"expected one click on Unlock, saw {len(clicks) - clicks_before}")
            unlock_ms.append(painted_at - clicks[-1])
            rows = w.js("return document.querySelectorAll('.entry-list .entry-row').length")
            w.lock_by_button()
        print(f"rows rendered of {ENTRY_COUNT}: {rows}")

        command_ms = time_unlock_command(w, ENTRY_COUNT, COMMAND_RUNS)

        w.unlock(PASSWORD)
        w.find("region", "Entries", timeout=KEY_DEADLINE)
        w.js(RECORD_KEYSTROKES)
        w.click("searchbox", "Search entries")
        pressed = 0
        for _ in range(TYPING_ROUNDS):
            for key in list(QUERY) + ["Backspace"] * len(QUERY):
                w.press(key)
                pressed += 1
                # The next key once this one's frame is painted.
                wait_for(lambda: len(w.js("return window.__benchKeystrokes")) >= pressed, "the list to follow a key")
        keystroke_ms = w.js("return window.__benchKeystrokes")
        shown = w.js("return document.querySelectorAll('.entry-list .entry-row').length")
        scroll_ms = w.s.execute_async(TIME_SCROLLING, ["page"] * SCROLL_PAGES + SCROLL_JUMPS)
        if not isinstance(scroll_ms, list):
            raise AssertionError(f"scrolling failed: {scroll_ms}")
        problems = w.problems()

        print()
        summary("unlock click to list painted", unlock_ms)
        summary("  the unlock command alone", command_ms)
        summary("  the unlock command, empty vault", empty_command_ms)
        summary("keystroke to list painted", keystroke_ms)
        summary("scroll to rows painted", scroll_ms)
        print(f"rows shown after the typing: {shown}; page problems: {problems or 'none'}")
    finally:
        w.close()


if __name__ == "__main__":
    run_in_desktop_session(__file__, measure)
