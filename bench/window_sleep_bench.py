#!/usr/bin/python3
"""How long the program holds off a system sleep, in the real window, and
whether the page that was on screen has gone by then. It prints figures and
asserts nothing; it is not run by ctest.

    cmake -S . -B build/window-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
          -DQUILLORY_AUTOMATION=ON -DQUILLORY_TESTS=OFF
    cmake --build build/window-bench --target quillory-automation
    bench/window_sleep_bench.py [--runs N] [--stopped] [path/to/quillory-automation]

Each run starts the program on a fresh HOME (its first screen) in a desktop
of its own (tests/platform/linux/desktop_session.sh) beside a mock logind
(tests/platform/linux/desktop_mocks.py), waits for the program's sleep
delay, announces a sleep (PrepareForSleep true) and reports when the delay
was let go, whether the web process of the page that was on screen still
ran then, and when that process had gone (left /proc). logind waits 5 s at
most (InhibitDelayMaxSec). With --stopped, that web process is stopped
(SIGSTOP) before the sleep is announced, as a page that hangs for good.
"""

import argparse
import os
import signal
import sys
import tempfile
import time

from window_bench_support import DEFAULT_BINARY, ROOT, run_in_desktop_session

sys.path.insert(0, os.fspath(ROOT / "tests" / "platform" / "linux"))
from web_processes import web_processes  # noqa: E402

OURS = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")
POLL_SECONDS = 0.01
GIVE_UP_SECONDS = 10


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--stopped", action="store_true", help="stop the page's web process before the sleep")
    parser.add_argument("binary", nargs="?")
    return parser.parse_args()


def one_run(services, number, stopped):
    from webdriver import Session

    env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="quillory-sleep-bench-"), ASAN_OPTIONS="detect_leaks=0")
    s = Session(os.environ["QUILLORY_AUTOMATION_BINARY"], ["--automation", "--test-commands"], env=env)
    try:
        s.wait_until("return document.readyState === 'complete' && typeof window.__shell === 'object'")
        program = s.browser_pid()
        services.wait_for_inhibitors(lambda held: OURS in held)
        on_screen = web_processes(program)
        if stopped:
            for pid in on_screen:
                os.kill(pid, signal.SIGSTOP)
        announced = time.monotonic()
        services.prepare_for_sleep(True)
        released = gone = None
        ran_at_release = False
        while time.monotonic() - announced < GIVE_UP_SECONDS and (released is None or gone is None):
            if released is None and OURS not in services.inhibitors():
                released = time.monotonic() - announced
                ran_at_release = bool(web_processes(program) & on_screen)
            if gone is None and not web_processes(program) & on_screen:
                gone = time.monotonic() - announced
            time.sleep(POLL_SECONDS)
        shown = lambda t: "never" if t is None else f"{t:.2f} s"  # noqa: E731
        print(f"run {number}: delay let go after {shown(released)} (the page's web process "
              f"{'still ran' if ran_at_release else 'had gone'}), the page's web process gone after {shown(gone)}",
              flush=True)
        services.prepare_for_sleep(False)
    finally:
        if stopped:
            for pid in on_screen & web_processes(program):
                os.kill(pid, signal.SIGKILL)  # left behind: the driver would wait for it
        s.close()


def measure():
    from desktop_mocks import MockedServices

    options = arguments()
    stopped = "; the page's web process stopped" if options.stopped else ""
    print(f"program: {os.environ['QUILLORY_AUTOMATION_BINARY']}; polled every {POLL_SECONDS * 1000:.0f} ms"
          f"{stopped}", flush=True)
    services = MockedServices()
    try:
        for number in range(1, options.runs + 1):
            one_run(services, number, options.stopped)
    finally:
        services.stop()


if __name__ == "__main__":
    options = arguments()
    run_in_desktop_session(__file__, measure, binary=options.binary or DEFAULT_BINARY, arguments=sys.argv[1:])
