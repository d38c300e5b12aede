"""What the benchmarks of the real window share: running inside a desktop
session of their own, the 10,000-entry vault they store through the program,
the unlock command's round trips, and how figures are printed."""

import os
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SESSION = ROOT / "tests" / "platform" / "linux" / "desktop_session.sh"
DEFAULT_BINARY = ROOT / "build" / "window-bench" / "src" / "lib" / "quillory-automation"
INSIDE = "QUILLORY_WINDOW_BENCH_INSIDE"

ENTRY_COUNT = 10_000
PASSWORD = "correct horse battery staple"
WORDS = ["mail", "bank", "shop", "cloud", "forum", "router", "news", "games", "travel", "work"]


# Holds the unlocked vault in the page, as the page's own state holds it.
KEEP_VAULT = """
const done = arguments[arguments.length - 1];
window.__shell.invoke("unlock", { masterPassword: arguments[0] })
  .then((vault) => { window.__benchVault = vault; done(vault.entries.length); }, (e) => done(String(e)));
"""

# One more password changed in entry `arguments[0]`, then the save timed from
# invoke to answer.
TIME_SAVE = """
const done = arguments[arguments.length - 1];
const vault = window.__benchVault;
const entry = vault.entries[arguments[0]];
entry.password = entry.password + "x";
const started = performance.now();
window.__shell.invoke("save_vault", { vault })
  .then((reply) => done([performance.now() - started, reply]), (e) => done(String(e)));
"""


def run_in_desktop_session(script, measure, binary=None, arguments=()):
    """Runs `measure` inside a desktop session of its own: `script` (the
    benchmark's file) starts itself again under one, with `arguments`,
    unless it is in one. The program is `binary`, else the first argument,
    else DEFAULT_BINARY."""
    if os.environ.get(INSIDE) == "1":
        sys.path.insert(0, os.fspath(ROOT / "tests" / "journeys"))
        measure()
        return
    if binary is None:
        binary = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BINARY
    binary = pathlib.Path(binary).resolve()
    if not binary.is_file():
        sys.exit(f"no program at {binary}: build it first (see the top of {script})")
    env = dict(os.environ, **{INSIDE: "1"}, QUILLORY_AUTOMATION_BINARY=os.fspath(binary))
    env.setdefault("QUILLORY_ARTIFACTS", os.fspath(ROOT / "build" / "window-bench" / "artifacts"))
    command = [os.fspath(SESSION), "/usr/bin/python3", os.path.abspath(script), *arguments]
    sys.exit(subprocess.call(command, env=env))


def bench_entries(template_time, work_id, home_id, count=ENTRY_COUNT):
    """The same shape of vault as the page's own list benchmark."""
    entries = []
    for index in range(count):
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


def store_bench_vault(w, while_empty=None, count=ENTRY_COUNT):
    """Creates a vault on the page and stores `count` entries (10,000 unless
    told) in it through the save command; answers the vault as saved, the
    program left locked. `while_empty` runs while the vault is still empty
    and locked."""
    w.create_vault(PASSWORD)
    w.lock_by_button()
    if while_empty is not None:
        while_empty()
    vault = w.invoke("unlock", {"masterPassword": PASSWORD})
    categories = {category["name"]: category["id"] for category in vault["categories"]}
    ids = list(categories.values())
    work_id = categories.get("Work", ids[0])
    home_id = categories.get("Personal", ids[-1])
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    vault["entries"] = bench_entries(stamp, work_id, home_id, count)
    w.invoke("save_vault", {"vault": vault})
    w.invoke("lock")
    print(f"vault.json with {count} entries: {w.vault_file().stat().st_size} bytes")
    return vault


TIME_UNLOCK_COMMAND = """
const done = arguments[arguments.length - 1];
const started = performance.now();
window.__shell.invoke("unlock", { masterPassword: arguments[0] })
  .then((vault) => done([performance.now() - started, vault.entries.length]), (e) => done(String(e)));
"""


def time_unlock_command(w, entry_count, runs):
    """The unlock command's round trips from the page, locked again after each."""
    took_ms = []
    for _ in range(runs):
        took = w.s.execute_async(TIME_UNLOCK_COMMAND, PASSWORD)
        if not isinstance(took, list) or took[1] != entry_count:
            raise AssertionError(f"unlock answered {took!r}")
        took_ms.append(took[0])
        w.invoke("lock")
    return took_ms


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def summary(name, values):
    ordered = sorted(values)
    p90 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.9))]
    print(
        f"{name:34} median {median(values):8.1f} ms   min {ordered[0]:8.1f}   p90 {p90:8.1f}   "
        f"max {ordered[-1]:8.1f}   runs {len(ordered)}"
    )
