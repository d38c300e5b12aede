"""The program's web processes as the tests and benchmarks of the real
window see them and end them."""

import os
import signal
import time

from memory_scan import process_name, process_tree
from webdriver import DEADLINE

# A web process that has started up (and reported to WebKit) runs this many
# threads at least. One killed earlier ends the whole program, in WebKit.
WEB_PROCESS_STARTED_THREADS = 8


def thread_count(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return int(status.read().split("Threads:")[1].split()[0])
    except (OSError, IndexError):
        return 0


def web_processes(program):
    return {pid for pid in process_tree(program) if process_name(pid).startswith("WebKitWebProces")}


def started_web_process(program, known):
    """The first web process of `program` not in `known` that has started
    up, once there is one; gives its id."""
    deadline = time.monotonic() + DEADLINE
    while True:
        fresh = web_processes(program) - known
        if fresh and thread_count(min(fresh)) >= WEB_PROCESS_STARTED_THREADS:
            return min(fresh)
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for a fresh web process")
        time.sleep(0.05)


def end_next_web_process(program, known):
    """Kills the first web process not in `known` once it has started up,
    long before its page can have painted; gives its id."""
    pid = started_web_process(program, known)
    os.kill(pid, signal.SIGKILL)
    return pid
