#!/usr/bin/python3
"""Stress run of the page's renewal after a lock, in the real window: fresh
pages whose web processes are killed while they load. It prints figures and
asserts nothing; it is not run by ctest.

    cmake -S . -B build/window-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
          -DQUILLORY_AUTOMATION=ON -DQUILLORY_TESTS=OFF
    cmake --build build/window-bench --target quillory-automation
    bench/window_renewal_bench.py [--runs N] [--kills K] [--delay LOW HIGH]
                                  [--invoke path/to/quillory-invoke] [path/to/quillory-automation]

Each run makes a vault with two entries of fresh random passwords (with
quillory-invoke, from a test build: build/test unless --invoke says
otherwise), starts the program on it in a desktop of its own
(tests/platform/linux/desktop_session.sh), unlocks it by typing the master
password into the window, and clicks Lock. Each of the next K web processes
of the program (default 2: the fresh page and its next try) is killed a
random time between LOW and HIGH seconds (default 0.2 and 0.8) after it
has started up (runs 8 threads: it has reported to WebKit), or with
--after appearance, after it appears. Then, 8 s and 20 s after the last
kill, it reports:

- whether the web process of the page that held the vault still runs;
- the copies of the vault's passwords (master and entries, UTF-8 and
  UTF-16LE) in the resident memory of every process of the program
  (tests/platform/linux/memory_scan.py);
- whether the program still runs, and how it ended if not (WebKit ends a
  program whose web process dies before it has reported to it, by SIGTRAP).

With --after appearance --delay 0.02 0.14 it measures how often such
early kills end the program.
"""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import threading
import time

from window_bench_support import DEFAULT_BINARY, ROOT, run_in_desktop_session

sys.path.insert(0, os.fspath(ROOT / "tests" / "platform" / "linux"))
from lock_memory_test import type_keys  # noqa: E402
from web_processes import WEB_PROCESS_STARTED_THREADS, thread_count, web_processes  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ENTER = "\ue007"
KEY_DEADLINE = 120
CHECKS_AFTER_LAST_KILL = (8, 20)


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--kills", type=int, default=2)
    parser.add_argument("--delay", type=float, nargs=2, default=(0.2, 0.8), metavar=("LOW", "HIGH"))
    parser.add_argument("--after", choices=("appearance", "start-up"), default="start-up")
    parser.add_argument("--invoke", default=os.fspath(ROOT / "build" / "test" / "src" / "commands" / "invoke"
                                                      / "quillory-invoke"))
    parser.add_argument("binary", nargs="?")
    return parser.parse_args()


def unlock_by_typing(s, master, entries):
    s.wait_until("return document.querySelector('input[name=master-password]') !== null", KEY_DEADLINE)
    field = s._session("POST", "/element", {"using": "css selector", "value": "input[name=master-password]"})
    s._session("POST", f"/element/{field[ELEMENT]}/click", {})
    type_keys(s, master + ENTER)
    s.wait_until("return document.querySelectorAll('.entry-list .entry-row').length === arguments[0]",
                 KEY_DEADLINE, entries)


def kill_next_web_processes(program, known, count, delay, from_start_up, killed):
    """Kills each of the next `count` web processes not in `known` a random
    time in `delay` after it appears (`from_start_up`: after it has started
    up); records (pid, that time, how long it took to start up) in
    `killed`."""
    known = set(known)
    while len(killed) < count and program_running(program):
        fresh = web_processes(program) - known
        if not fresh:
            time.sleep(0.005)
            continue
        pid = min(fresh)
        known.add(pid)
        appeared = time.monotonic()
        start_up = None
        if from_start_up:
            while program_running(program) and 0 < thread_count(pid) < WEB_PROCESS_STARTED_THREADS:
                time.sleep(0.005)
            start_up = time.monotonic() - appeared
            appeared += start_up
        wait = random.uniform(*delay)
        time.sleep(max(0.0, appeared + wait - time.monotonic()))
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        killed.append((pid, wait, start_up))


def program_running(program):
    return os.path.exists(f"/proc/{program}") and open(f"/proc/{program}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"


def one_run(options, number):
    from lock_memory_test import make_vault, random_text
    from memory_scan import process_tree, scan
    from webdriver import Session

    master = "Mp-" + random_text(21)
    passwords = ["Ep-" + random_text(21), "Ep-" + random_text(12) + "-\u0416\u20ac\u3042-" + random_text(6)]
    texts = {"master": master, "entry 0": passwords[0], "entry 1": passwords[1]}
    home = tempfile.mkdtemp(prefix="quillory-renewal-bench-")
    try:
        make_vault(home, master, passwords)
        env = dict(os.environ, HOME=home, ASAN_OPTIONS="detect_leaks=0")
        env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        s = Session(os.environ["QUILLORY_AUTOMATION_BINARY"], ["--automation", "--test-commands"], env=env,
                    attach=True)
        try:
            program = s.browser_pid()
            unlock_by_typing(s, master, len(passwords))
            unlocked_page = web_processes(program)
            button = s.execute(
                "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock') ?? null")
            killed = []
            killer = threading.Thread(target=kill_next_web_processes,
                                      args=(program, unlocked_page, options.kills, options.delay,
                                            options.after == "start-up", killed))
            killer.start()
            clicked = time.monotonic()
            s._session("POST", f"/element/{button[ELEMENT]}/click", {})
            killer.join()
            last_kill = time.monotonic()
            start_ups = [start_up for _, _, start_up in killed if start_up is not None]
            figures = [f"run {number}: kills at " + ", ".join(f"{wait:.2f}" for _, wait, _ in killed)
                       + f" s after each {options.after}, the last {last_kill - clicked:.1f} s after the click"
                       + ("; start-ups took " + ", ".join(f"{t:.2f}" for t in start_ups) + " s" if start_ups else "")]
            for after in CHECKS_AFTER_LAST_KILL:
                time.sleep(max(0.0, last_kill + after - time.monotonic()))
                if not program_running(program):
                    status = s._program.wait()
                    ended = f"signal {-status}" if status < 0 else f"status {status}"
                    figures.append(f"{after:2d} s: the program ended ({ended})")
                    break
                old_alive = bool(web_processes(program) & unlocked_page)
                hits = scan(process_tree(program), texts)
                in_program = sum(1 for hit in hits if hit.pid == program)
                figures.append(f"{after:2d} s: unlocked page's web process {'RUNS' if old_alive else 'gone'}, "
                               f"{len(hits)} copies ({in_program} in the program's own process)")
            print("\n    ".join(figures), flush=True)
        finally:
            s.close()
    finally:
        shutil.rmtree(home, True)


def measure():

    options = arguments()
    os.environ["QUILLORY_INVOKE_BINARY"] = options.invoke
    print(f"program: {os.environ['QUILLORY_AUTOMATION_BINARY']}; {options.kills} kills, "
          f"{options.delay[0]:.2f}-{options.delay[1]:.2f} s after each web process's {options.after}", flush=True)
    for number in range(1, options.runs + 1):
        one_run(options, number)


if __name__ == "__main__":
    options = arguments()
    run_in_desktop_session(__file__, measure, binary=options.binary or DEFAULT_BINARY, arguments=sys.argv[1:])
