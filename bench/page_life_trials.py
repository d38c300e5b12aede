#!/usr/bin/python3
"""A page's life in the real window, tried over and over: pages that navigate
themselves, the page cache, a navigation beside a renewal, and pages that end
before a sleep.

Each trial drives the program built with its automation switch through
WebKitWebDriver under Xvfb (a mock logind and screensaver on private buses)
and counts what is left:

  navigate  the vault is unlocked by typing; the unlocked page then navigates
            itself by script to another address of the app
            (`location.assign`, or with --how replace `location.replace`).
            Counted 3 s later: whether the web process that held the vault
            is gone (a fresh one in its place), whether the native session
            is locked, and the copies of the master password and of both
            entry passwords (UTF-8 and UTF-16LE) in each process of the
            program (memory_scan.py; run as root).
  back      as navigate, then `history.back()` in the page on screen.
            Counted 3 s later: whether the vault's entry list is on screen,
            whether the native session is locked, and the copies as above.
  locknav   one program for all trials: the vault is unlocked by typing, the
            Lock button clicked, and 50 to 400 ms later the old page
            navigates itself by script; its web process is then stopped
            (SIGSTOP), as a hung process would be. Counted: the seconds until
            every web process but the fresh page's has left (or that some
            are still there 10 s later), and after all trials, the web
            processes of the program left over and how many of them hold a
            password of the vault.
  twopages  two pages end before a sleep: the page on screen asks for its
            renewal, and once the fresh copy's web process has started up it
            is stopped (SIGSTOP) so that the copy never paints; then a sleep
            is announced (the mock logind's PrepareForSleep). With --stop
            old, the old page's web process is stopped instead. Measured:
            when the program let go of its sleep delay, and when each of the
            two web processes left; counted: runs in which the delay went
            while one of them still ran.

Run from the repository's root, under a display and a session bus of its own:

  tests/platform/linux/desktop_session.sh /usr/bin/python3 bench/page_life_trials.py \\
      --program build/window-bench/src/lib/quillory-automation \\
      --invoke build/test/src/commands/invoke/quillory-invoke navigate --trials 5

(the Release automation build, as the README's window benchmarks make it;
quillory-invoke from the test build makes the vaults). It prints figures and
asserts nothing; it is not run by ctest.
"""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "platform", "linux"))
import lock_memory_test  # noqa: E402
from desktop_mocks import MockedServices  # noqa: E402
from memory_scan import process_name, process_tree, scan  # noqa: E402
from web_processes import started_web_process, web_processes  # noqa: E402
from webdriver import Session, WebDriverError  # noqa: E402

ELEMENT = lock_memory_test.ELEMENT
ENTER = lock_memory_test.ENTER
DEADLINE = 120
OTHER_ADDRESS = "quillory://app/index.html?nav=1"
SETTLE_SECONDS = 3
LEFT_BOUND_SECONDS = 10
SLEEP_DELAY = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")


class Program:
    """One program on a vault of its own with a master password and two
    entry passwords, its window driven like a user's. Attached (see
    webdriver.Session), so that the driver survives web processes that are
    stopped and killed."""

    def __init__(self, binary, invoke):
        self.master = "Mp-" + lock_memory_test.random_text(21)
        self.entries = ["Ep-" + lock_memory_test.random_text(21),
                        "Ep-" + lock_memory_test.random_text(12) + "-\u0416\u20ac\u3042-" + lock_memory_test.random_text(6)]
        self.home = tempfile.mkdtemp(prefix="quillory-page-life-")
        lock_memory_test.INVOKE = invoke
        lock_memory_test.make_vault(self.home, self.master, self.entries)
        env = dict(os.environ, HOME=self.home, ASAN_OPTIONS="detect_leaks=0")
        self.s = Session(binary, ["--automation", "--test-commands"], env=env, attach=True)
        self.pid = self.s.browser_pid()

    def close(self):
        self.s.close()
        shutil.rmtree(self.home, True)

    def secrets(self):
        texts = {"master": self.master}
        for index, password in enumerate(self.entries):
            texts[f"entry{index}"] = password
        return texts

    def drive_the_page_on_screen(self):
        """Drives the window's only page once there is one, loaded with its bridge."""
        deadline = time.monotonic() + DEADLINE
        while True:
            try:
                handles = self.s._session("GET", "/window/handles")
                if len(handles) == 1:
                    self.s._session("POST", "/window", {"handle": handles[0]})
                    if self.s.execute("return document.readyState === 'complete' && typeof window.__shell === 'object'"):
                        return
            except WebDriverError:
                pass  # the page driven went meanwhile, or the session ended with a process
            if time.monotonic() > deadline:
                raise AssertionError("no page on screen")
            time.sleep(0.05)

    def unlock_by_typing(self):
        self.drive_the_page_on_screen()
        lock_memory_test.wait_for_lock_screen(self.s)
        field = lock_memory_test.element(self.s, "input[name=master-password]")
        self.s._session("POST", f"/element/{field[ELEMENT]}/click", {})
        lock_memory_test.type_keys(self.s, self.master + ENTER)
        self.s.wait_until(
            "return document.querySelectorAll('.entry-list .entry-row').length === arguments[0]", DEADLINE,
            len(self.entries))

    def natively_locked(self):
        self.drive_the_page_on_screen()
        return self.s.invoke("test_time_write_vault") == ("rejected", "test_time_write_vault: locked")

    def copies(self):
        """Copies of each secret in each process of the program: {process: {label: count}}."""
        found = {}
        for hit in scan(process_tree(self.pid), self.secrets()):
            key = f"{hit.process}[{hit.pid}]"
            found.setdefault(key, {}).setdefault(hit.label, 0)
            found[key][hit.label] += 1
        return found


def shown_copies(copies):
    if not copies:
        return "0 copies"
    return "; ".join(f"{process}: " + ", ".join(f"{label} {count}" for label, count in sorted(labels.items()))
                     for process, labels in sorted(copies.items()))


def navigate_by_script(program, how):
    program.s.execute(f"setTimeout(() => location.{how}(arguments[0]), 0)", OTHER_ADDRESS)


def trial_navigate(args, services, back=False):
    how = args.how
    fresh_process = locked = on_screen = clean = 0
    for trial in range(args.trials):
        program = Program(args.program, args.invoke)
        try:
            program.unlock_by_typing()
            before = web_processes(program.pid)
            navigate_by_script(program, how)
            time.sleep(SETTLE_SECONDS)
            vault_shown = False
            if back:
                program.drive_the_page_on_screen()
                program.s.execute("history.back()")
                time.sleep(SETTLE_SECONDS)
                program.drive_the_page_on_screen()
                vault_shown = program.s.execute("return document.querySelector('.entry-list') !== null")
            now = web_processes(program.pid)
            fresh = bool(now) and not (now & before)
            copies = program.copies()
            is_locked = program.natively_locked()
            fresh_process += fresh
            locked += is_locked
            on_screen += vault_shown
            clean += not copies
            print(f"trial {trial + 1}: {'a fresh web process' if fresh else 'THE SAME web process'} "
                  f"({sorted(before)} -> {sorted(now)}), natively {'locked' if is_locked else 'UNLOCKED'}"
                  + (f", the vault {'ON SCREEN' if vault_shown else 'not on screen'}" if back else "")
                  + f"; {shown_copies(copies)}", flush=True)
        finally:
            program.close()
    name = "back" if back else f"navigate ({how})"
    print(f"{name}: a fresh web process after {fresh_process} of {args.trials}; natively locked after {locked}; "
          + (f"the vault on screen after {on_screen}; " if back else "")
          + f"no secret in any process after {clean}")


def trial_back(args, services):
    trial_navigate(args, services, back=True)


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def trial_locknav(args, services):
    program = Program(args.program, args.invoke)
    not_gone = 0
    took = []
    try:
        for trial in range(args.trials):
            program.unlock_by_typing()
            unlocked_page = web_processes(program.pid)
            button = program.s.execute(
                "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock') ?? null")
            program.s._session("POST", f"/element/{button[ELEMENT]}/click", {})
            time.sleep(random.uniform(0.05, 0.4))
            try:
                navigate_by_script(program, "assign")
            except WebDriverError:
                pass  # the old page went already
            time.sleep(0.05)
            stopped = unlocked_page & web_processes(program.pid)
            for pid in stopped:
                os.kill(pid, signal.SIGSTOP)
            started = time.monotonic()
            program.drive_the_page_on_screen()
            lock_memory_test.wait_for_lock_screen(program.s)
            # Every web process but the page on screen's has left, or not.
            gone_after = None
            while time.monotonic() - started < LEFT_BOUND_SECONDS:
                if len(web_processes(program.pid)) == 1:
                    gone_after = time.monotonic() - started
                    break
                time.sleep(0.05)
            left = web_processes(program.pid)
            if gone_after is None:
                not_gone += 1
            else:
                took.append(gone_after)
            print(f"trial {trial + 1}: stopped {sorted(stopped)}; "
                  + (f"every other web process gone {gone_after:.2f} s after the stop" if gone_after is not None
                     else f"{len(left)} web processes {sorted(left)} still there {LEFT_BOUND_SECONDS} s later "
                          f"({', '.join(f'{pid}:{process_state(pid)}' for pid in sorted(left))})"), flush=True)
        time.sleep(SETTLE_SECONDS)
        left = web_processes(program.pid)
        stopped_left = {pid for pid in left if process_state(pid) == "T"}
        holding = {hit.pid for hit in scan(stopped_left, program.secrets())}
        print(f"locknav: every old web process gone within {LEFT_BOUND_SECONDS} s after {len(took)} of "
              f"{args.trials} trials" + (f" (at most {max(took):.2f} s)" if took else "")
              + f"; at the end {len(left)} web processes, {len(stopped_left)} of them stopped, "
              f"{len(holding)} stopped ones holding a password of the vault")
    finally:
        for pid in web_processes(program.pid):
            if process_state(pid) == "T":
                os.kill(pid, signal.SIGKILL)
        program.close()


def trial_twopages(args, services):
    early = 0
    for trial in range(args.trials):
        env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="quillory-page-life-"), ASAN_OPTIONS="detect_leaks=0")
        s = Session(args.program, ["--automation", "--test-commands"], env=env, attach=True)
        stopped = set()
        try:
            s.wait_until("return document.readyState === 'complete' && typeof window.__shell === 'object'", DEADLINE)
            program = s.browser_pid()
            services.wait_for_inhibitors(lambda held: SLEEP_DELAY in held)
            old = web_processes(program)
            s.execute("window.__shell.renewPage({})")
            copy = started_web_process(program, old)
            stopped = {copy} if args.stop == "copy" else set(old)
            for pid in stopped:
                os.kill(pid, signal.SIGSTOP)
            watched = {"old page": old, "copy": {copy}}
            announced = time.monotonic()
            services.prepare_for_sleep(True)
            released = None
            running_at_release = []
            left_at = {}
            while time.monotonic() - announced < LEFT_BOUND_SECONDS and (released is None or len(left_at) < 2):
                now = web_processes(program)
                if released is None and SLEEP_DELAY not in services.inhibitors():
                    released = time.monotonic() - announced
                    running_at_release = [name for name, pids in watched.items() if pids & now]
                for name, pids in watched.items():
                    if name not in left_at and not pids & now:
                        left_at[name] = time.monotonic() - announced
                time.sleep(0.01)
            early += bool(running_at_release)
            shown = lambda t: "never" if t is None else f"{t:.2f} s"  # noqa: E731
            print(f"run {trial + 1} ({args.stop} stopped): delay let go after {shown(released)}"
                  + (f" while the {' and the '.join(running_at_release)} still ran" if running_at_release else "")
                  + "; " + ", ".join(f"the {name}'s web process gone after {shown(left_at.get(name))}"
                                     for name in watched), flush=True)
            services.prepare_for_sleep(False)
        finally:
            for pid in stopped:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            s.close()
            shutil.rmtree(env["HOME"], True)
    print(f"twopages ({args.stop} stopped): the delay went while a page's web process still ran in {early} of "
          f"{args.trials} runs")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="quillory-automation (Release build)")
    parser.add_argument("--invoke", required=True, help="quillory-invoke, to make the vaults")
    parser.add_argument("case", choices=["navigate", "back", "locknav", "twopages"])
    parser.add_argument("--trials", type=int, default=None)
    parser.add_argument("--how", choices=["assign", "replace"], default="assign", help="navigate: how the page goes")
    parser.add_argument("--stop", choices=["copy", "old"], default="copy", help="twopages: which page is stopped")
    args = parser.parse_args()
    if args.trials is None:
        args.trials = {"navigate": 5, "back": 5, "locknav": 4, "twopages": 6}[args.case]
    services = MockedServices()
    try:
        {"navigate": trial_navigate, "back": trial_back, "locknav": trial_locknav,
         "twopages": trial_twopages}[args.case](args, services)
    finally:
        services.stop()


if __name__ == "__main__":
    main()
