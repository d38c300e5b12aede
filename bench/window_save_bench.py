#!/usr/bin/python3
"""Benchmark of a save in the real window (WebKitGTK, the real native side, a
real vault file of 10,000 entries), beside write_vault of the same vault in
the same run. It prints figures and asserts no timing.

    cmake -S . -B build/window-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
          -DQUILLORY_AUTOMATION=ON -DQUILLORY_TESTS=OFF
    cmake --build build/window-bench --target quillory-automation
    bench/window_save_bench.py [path/to/quillory-automation]

The program runs as for bench/window_list_bench.py (a fresh HOME, a desktop
of its own, WebKitWebDriver); the vault is made the same way, by the program
itself. Measured with performance.now() in the page, so the driver's own
round trips are not in the figures:

- save_vault: from __shell.invoke("save_vault", {vault}) to its answer, each
  save with one more entry password changed, as an edit in the page makes:
  the page's JSON.stringify of the message, its trip to the native side,
  reading it, the save's own work (history upkeep, validation, sealing, the
  durable write) and the answer's trip back.
- write_vault: the same vault written by write_vault alone in the same
  program, under the same session, each run right after a save
  (test_time_write_vault, timed around the write only).
- the page's JSON.stringify of the save's message alone, on the same vault.
- the unlock command with the 10,000 entries and with an empty vault; the
  empty vault's figure is nearly all key derivation, so the difference is the
  unlock without its key derivation.

Prints the median, the spread and the number of runs of each.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_bench_support import (  # noqa: E402
    KEEP_VAULT,
    TIME_SAVE,
    ENTRY_COUNT,
    PASSWORD,
    median,
    run_in_desktop_session,
    store_bench_vault,
    summary,
    time_unlock_command,
)

SAVE_RUNS = 15
COMMAND_RUNS = 10

# The bridge's JSON.stringify of a save's message, alone.
TIME_STRINGIFY = """
const started = performance.now();
const text = JSON.stringify({ key: "0".repeat(32), cmd: "save_vault", args: { vault: window.__benchVault } });
return [performance.now() - started, text.length];
"""


def measure():
    from journey_window import Window

    w = Window("window-save-bench", reduced_motion=True)
    try:
        empty_unlock_ms = []
        store_bench_vault(w, lambda: empty_unlock_ms.extend(time_unlock_command(w, 0, COMMAND_RUNS)))
        unlock_ms = time_unlock_command(w, ENTRY_COUNT, COMMAND_RUNS)

        kept = w.s.execute_async(KEEP_VAULT, PASSWORD)
        if kept != ENTRY_COUNT:
            raise AssertionError(f"unlock answered {kept!r}")
        save_ms, write_ms, stringify_ms, message_length = [], [], [], 0
        for run in range(SAVE_RUNS):
            took = w.s.execute_async(TIME_SAVE, (run * 613) % ENTRY_COUNT)
            if not isinstance(took, list) or took[1] != {"backupWarning": False}:
                raise AssertionError(f"save_vault answered {took!r}")
            save_ms.append(took[0])
            write_ms.append(w.invoke("test_time_write_vault"))
            took, message_length = w.js(TIME_STRINGIFY)
            stringify_ms.append(took)
        w.invoke("lock")
        problems = w.problems()

        print(f"save message: {message_length} characters")
        print()
        summary("save_vault, invoke to answer", save_ms)
        summary("  the page's JSON.stringify alone", stringify_ms)
        summary("write_vault of the same vault", write_ms)
        print(f"{'save_vault / write_vault':34} {median(save_ms) / median(write_ms):8.2f}   (target: at most 2)")
        print()
        summary("unlock command, 10,000 entries", unlock_ms)
        summary("unlock command, empty vault", empty_unlock_ms)
        print(f"{'unlock without key derivation':34} median {median(unlock_ms) - median(empty_unlock_ms):8.1f} ms")
        print(f"page problems: {problems or 'none'}")
    finally:
        w.close()


if __name__ == "__main__":
    run_in_desktop_session(__file__, measure)
