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
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SESSION = ROOT / "tests" / "platform" / "linux" / "desktop_session.sh"
DEFAULT_BINARY = ROOT / "build" / "window-bench" / "src" / "lib" / "quillory-automation"

ENTRY_COUNT = 10_000
UNLOCK_RUNS = 15
COMMAND_RUNS = 10
TYPING_ROUNDS = 6
SCROLL_PAGES = 40
SCROLL_JUMPS = [0.9, 0.1, 0.55, 0.3, 1.0, 0.0, 0.75, 0.2, 0.65, 0.45]
QUERY = "mail"
PASSWORD = "correct horse battery staple"
WORDS = ["mail", "bank", "shop", "cloud", "forum", "router", "news", "games", "travel", "work"]


def relaunch_in_desktop_session(script=__file__, binary=None, arguments=()):
    """Runs `script` (this one by default) again, with `arguments`, inside a
    desktop session of its own, for the program `binary` (default: the first
    argument, else DEFAULT_BINARY)."""
    if binary is None:
        binary = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BINARY
    binary = pathlib.Path(binary).resolve()
    if not binary.is_file():
        sys.exit(f"no program at {binary}: build it first (see the top of {script})")
    env = dict(os.environ, QUILLORY_WINDOW_BENCH_INSIDE="1", QUILLORY_AUTOMATION_BINARY=os.fspath(binary))
    env.setdefault("QUILLORY_ARTIFACTS", os.fspath(ROOT / "build" / "window-bench" / "artifacts"))
    command = [os.fspath(SESSION), "/usr/bin/python3", os.path.abspath(script), *arguments]
    sys.exit(subprocess.call(command, env=env))


def bench_entries(template_time, work_id, home_id):
    """The same shape of vault as the page's own list benchmark."""
    entries = []
    for index in range(ENTRY_COUNT):
        word = WORDS[index % len(WORDS)]
        entry = {
            "id": f"00000000-0000-4000-8000-{index:012d}",
            "title": f"{word.capitalize()} account {index}",
            "username": f"user{index}@example.com",
            "password": f"pw-{index}-{word}",
            "urls": [f"https://{word}{index % 97}.example.com/login"],
            "customFields": [],
            "tags": [WORDS[(index + 1) % len(WORDS)], f"group{index % 12}"],
            "categoryId": work_id if index % 3 == 0 else home_id,
            "projectIds": [],
            "passwordHistory": [],
            "favorite": index % 17 == 0,
            "createdAt": template_time,
            "updatedAt": template_time,
        }
        if index % 5 == 0:
            entry["notes"] = f"Shared with the {WORDS[(index + 3) % len(WORDS)]} team"
        entries.append(entry)
    return entries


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
# scroll range) and times each to the first painted frame that has rows at
# the middle of the view and near its bottom (above the pane's own padding).
# A position never covered within 300 frames ends the run with an error.
TIME_SCROLLING = """
const [positions, done] = [arguments[0], arguments[arguments.length - 1]];
const pane = document.querySelector("section.list-pane");
const painted = () => new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(null);
}));
const rowAt = (y) => [...pane.querySelectorAll(".entry-row")].some((row) => {
  const box = row.getBoundingClientRect();
  return box.top <= y && box.bottom > y;
});
const covered = () => {
  const view = pane.getBoundingClientRect();
  return rowAt(view.top + view.height * 0.5) && rowAt(view.top + view.height * 0.9);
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

TIME_UNLOCK_COMMAND = """
const done = arguments[arguments.length - 1];
const started = performance.now();
window.__shell.invoke("unlock", { masterPassword: arguments[0] })
  .then((vault) => done([performance.now() - started, vault.entries.length]), (e) => done(String(e)));
"""


def summary(name, values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    median = ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
    p90 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.9))]
    print(
        f"{name:34} median {median:8.1f} ms   min {ordered[0]:8.1f}   p90 {p90:8.1f}   "
        f"max {ordered[-1]:8.1f}   runs {len(ordered)}"
    )


def time_unlock_command(w, entry_count):
    """The unlock command's round trips from the page, locked again after each."""
    took_ms = []
    for _ in range(COMMAND_RUNS):
        took = w.s.execute_async(TIME_UNLOCK_COMMAND, PASSWORD)
        if not isinstance(took, list) or took[1] != entry_count:
            raise AssertionError(f"unlock answered {took!r}")
        took_ms.append(took[0])
        w.invoke("lock")
    return took_ms


def measure():
    sys.path.insert(0, os.fspath(ROOT / "tests" / "journeys"))
    from journey_window import KEY_DEADLINE, Window, wait_for

    w = Window("window-bench", reduced_motion=True)
    try:
        w.s.set_window_rect(width=1280, height=800)
        w.create_vault(PASSWORD)
        w.lock_by_button()

        empty_command_ms = time_unlock_command(w, 0)
        vault = w.invoke("unlock", {"masterPassword": PASSWORD})
        categories = {category["name"]: category["id"] for category in vault["categories"]}
        ids = list(categories.values())
        work_id = categories.get("Work", ids[0])
        home_id = categories.get("Personal", ids[-1])
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
        vault["entries"] = bench_entries(stamp, work_id, home_id)
        w.invoke("save_vault", {"vault": vault})
        w.invoke("lock")
        print(f"vault.json with {ENTRY_COUNT} entries: {w.vault_file().stat().st_size} bytes")

        w.wait_locked()
        w.js(RECORD_UNLOCK_CLICKS)
        unlock_ms, rows = [], 0
        for _ in range(UNLOCK_RUNS):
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

        command_ms = time_unlock_command(w, ENTRY_COUNT)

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
    if os.environ.get("QUILLORY_WINDOW_BENCH_INSIDE") != "1":
        relaunch_in_desktop_session()
    measure()
