#!/usr/bin/python3
"""A lock beside work in flight, tried over and over in the real window.

Each trial drives the program built with its automation switch through
WebKitWebDriver under Xvfb, with a mock screensaver on a private session bus
(its ActiveChanged(true) is the screen lock), and counts what the lock left
behind:

  unlock    the master password is typed and sent, and the screen locks
            0.1 to 0.5 s later, during the unlock's key derivation. Counted:
            trials after which the native session is still unlocked once the
            fresh lock screen shows (the test command that writes the vault
            with the session's key still works).
  disk      every fsync of the program is delayed by --delay seconds (strace
            injection); a save is made (a favourite), then the screen locks.
            Measured: seconds from the lock to the fresh lock screen.
  restore   another process holds vault.lock; a restore is applied (it waits
            for the lock), then the screen locks, then the holder lets go.
            Counted: trials after which vault.json was replaced.
  oldpage   the vault is unlocked by typing; the unlocked page then calls
            `unlock` with the right password every 40 ms (as clicks on its
            lock screen during the renewal would) and its Lock button is
            clicked. Counted, 2 s after the fresh lock screen shows: trials
            after which the native session is unlocked, and the copies of
            the master password left in the program's processes.
            --busy N runs N processes that keep a processor busy beside it.
  fingerprint
            a mock fingerprint service whose reader is never touched; the
            vault is unlocked by typing, enabling fingerprint unlock opens
            a prompt, and once the reader verifies the screen locks.
            Measured, once the fresh lock screen shows: seconds until the
            reader was released (VerifyStop, then Release), or that it was
            still claimed 10 s later.

Run from the repository's root, under a display and a session bus of its own:

  tests/platform/linux/desktop_session.sh /usr/bin/python3 bench/lock_race_trials.py \\
      --program build/window-bench/src/lib/quillory-automation \\
      --invoke build/test/src/commands/invoke/quillory-invoke unlock --trials 24

(the Release automation build, as the README's window benchmarks make it;
quillory-invoke from the test build makes the vaults).
"""

import argparse
import fcntl
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "platform", "linux"))
import lock_memory_test  # noqa: E402
from desktop_mocks import MockedServices  # noqa: E402
from webdriver import Session  # noqa: E402

ELEMENT = lock_memory_test.ELEMENT
ENTER = lock_memory_test.ENTER
DEADLINE = 60


class Program:
    """One program on a vault of its own, its window driven like a user's."""

    def __init__(self, binary, home, master):
        self.home = home
        self.master = master
        env = dict(os.environ, HOME=home)
        self.s = Session(binary, ["--automation", "--test-commands"], env=env)

    def close(self):
        self.s.close()

    @property
    def data_dir(self):
        return os.path.join(self.home, "Library", "Application Support", "Quillory")

    def element(self, selector):
        return lock_memory_test.element(self.s, selector)

    def click(self, element):
        self.s._session("POST", f"/element/{element[ELEMENT]}/click", {})

    def wait_for_lock_screen(self):
        lock_memory_test.wait_for_lock_screen(self.s)

    def send_password(self):
        self.wait_for_lock_screen()
        self.click(self.element("input[name=master-password]"))
        lock_memory_test.type_keys(self.s, self.master + ENTER)

    def wait_until_unlocked(self):
        self.s.wait_until("return document.querySelector('.entry-list') !== null", DEADLINE)

    def screen_lock(self, services):
        """Locks the screen; answers the seconds until the fresh lock screen."""
        page = self.s.page_handle()
        started = time.monotonic()
        services.freedesktop_screensaver_active(True)
        self.s.wait_for_fresh_page(page, 4 * DEADLINE)
        self.wait_for_lock_screen()
        took = time.monotonic() - started
        services.freedesktop_screensaver_active(False)
        return took

    def natively_unlocked(self):
        return self.s.invoke("test_time_write_vault")[0] == "resolved"


def new_home(invoke, master):
    home = tempfile.mkdtemp(prefix="quillory-trials-")
    os.environ["QUILLORY_INVOKE_BINARY"] = invoke
    lock_memory_test.INVOKE = invoke
    lock_memory_test.make_vault(home, master, ["Ep-" + lock_memory_test.random_text(21)])
    return home


def trial_unlock(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    home = new_home(args.invoke, master)
    program = Program(args.program, home, master)
    left_unlocked = 0
    try:
        for trial in range(args.trials):
            program.send_password()
            time.sleep(random.uniform(0.1, 0.5))
            program.screen_lock(services)
            time.sleep(0.5)  # an unlock that ends late has ended by now (Release build, about 0.4 s)
            unlocked = program.natively_unlocked()
            left_unlocked += unlocked
            print(f"trial {trial + 1}: {'UNLOCKED after the lock' if unlocked else 'locked'}", flush=True)
            if unlocked:
                program.s.invoke("lock")
    finally:
        program.close()
        shutil.rmtree(home, True)
    print(f"unlock: {left_unlocked} of {args.trials} trials left the session unlocked after the lock")


def trial_oldpage(args, services):
    from memory_scan import process_tree, scan

    master = "Mp-" + lock_memory_test.random_text(21)
    home = new_home(args.invoke, master)
    program = Program(args.program, home, master)
    busy = [subprocess.Popen(["sha256sum", "/dev/zero"], stdout=subprocess.DEVNULL) for _ in range(args.busy)]
    left_unlocked = copies_left = 0
    try:
        for trial in range(args.trials):
            program.send_password()
            program.wait_until_unlocked()
            page = program.s.page_handle()
            program.s.execute(
                """
                const master = arguments[0];
                setInterval(() => window.__shell.invoke("unlock", { masterPassword: master }).catch(() => {}), 40);
                [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock').click();
                """,
                master,
            )
            program.s.wait_for_fresh_page(page, 4 * DEADLINE)
            program.wait_for_lock_screen()
            time.sleep(2)  # the old page's calls have all arrived (or been refused) by then
            unlocked = program.natively_unlocked()
            copies = len(scan(process_tree(program.s.browser_pid()), {"master password": master}))
            left_unlocked += unlocked
            copies_left += copies
            print(f"trial {trial + 1}: {'UNLOCKED after the lock' if unlocked else 'locked'}, "
                  f"{copies} copies of the master password", flush=True)
            if unlocked:
                program.s.invoke("lock")
    finally:
        for process in busy:
            process.kill()
            process.wait()
        program.close()
        shutil.rmtree(home, True)
    print(f"oldpage: {left_unlocked} of {args.trials} trials left the session unlocked after the lock; "
          f"{copies_left} copies of the master password in all (busy processes: {args.busy})")


def trial_fingerprint(args, services):
    import dbus

    mock = "org.freedesktop.DBus.Mock"
    master = "Mp-" + lock_memory_test.random_text(21)
    released_in = []
    for trial in range(args.trials):
        fprintd, _ = services.spawn_server_template(
            lock_memory_test.FPRINTD_MOCK, {"statuses": dbus.Array([], signature="v")}, stdout=subprocess.DEVNULL
        )
        home = new_home(args.invoke, master)
        program = Program(args.program, home, master)
        try:
            device = services._bus(True).get_object("net.reactivated.Fprint", "/net/reactivated/Fprint/Device/0")
            calls = lambda method: len(device.GetMethodCalls(method, dbus_interface=mock))  # noqa: E731
            program.send_password()
            program.wait_until_unlocked()
            program.s.execute("window.__shell.invoke('enable_biometrics', { reauthDays: 14 }).catch(() => {})")
            while calls("VerifyStart") < 1:
                time.sleep(0.02)
            program.screen_lock(services)
            shown = time.monotonic()
            while calls("Release") < 1 and time.monotonic() - shown < 10:
                time.sleep(0.01)
            released = calls("Release") >= 1
            took = time.monotonic() - shown
            released_in.append(took if released else None)
            print(f"trial {trial + 1}: the reader "
                  + (f"released {took:.2f} s after the fresh lock screen (VerifyStop seen: {calls('VerifyStop')})"
                     if released else "still claimed 10 s after the fresh lock screen"), flush=True)
        finally:
            program.close()
            fprintd.terminate()
            fprintd.wait()
            shutil.rmtree(home, True)
    freed = [t for t in released_in if t is not None]
    print(f"fingerprint: the reader was released after {len(freed)} of {args.trials} locks"
          + (f", at most {max(freed):.2f} s after the fresh lock screen" if freed else ""))


def delayed_fsync_wrapper(program, delay):
    """A script that starts the program under strace with every fsync delayed."""
    fd, path = tempfile.mkstemp(prefix="quillory-slow-disk-", suffix=".sh")
    with os.fdopen(fd, "w") as script:
        script.write(
            "#!/bin/sh\n"
            f"exec strace -f --seccomp-bpf -qq -o /dev/null -e trace=fsync,fdatasync "
            f"-e inject=fsync:delay_enter={int(delay * 1_000_000)} "
            f"-e inject=fdatasync:delay_enter={int(delay * 1_000_000)} {os.path.abspath(program)} \"$@\"\n"
        )
    os.chmod(path, stat.S_IRWXU)
    return path


def trial_disk(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    wrapper = delayed_fsync_wrapper(args.program, args.delay)
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        program = Program(wrapper, home, master)
        try:
            program.send_password()
            program.wait_until_unlocked()
            program.click(program.element(".entry-list .entry-row"))
            star = program.s.wait_until("return document.querySelector('button[aria-label=\"Add to favorites\"]')")
            program.click(star)
            time.sleep(1.0)  # the save is in its first delayed fsync by now
            took = program.screen_lock(services)
            print(f"trial {trial + 1}: fresh lock screen {took:.2f} s after the screen lock "
                  f"(every fsync delayed {args.delay:g} s)", flush=True)
        finally:
            program.close()
            shutil.rmtree(home, True)
    os.unlink(wrapper)


def trial_restore(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    replaced = 0
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        program = Program(args.program, home, master)
        try:
            live = os.path.join(program.data_dir, "vault.json")
            # Another vault as the candidate, so that a restore would be seen.
            other = new_home(args.invoke, master)
            candidate = os.path.join(home, "candidate.json")
            shutil.copyfile(os.path.join(other, "Library", "Application Support", "Quillory", "vault.json"), candidate)
            shutil.rmtree(other, True)
            with open(live, "rb") as f:
                before = f.read()
            program.wait_for_lock_screen()
            assert program.s.invoke("test_queue_file_choice", {"path": candidate}) == ("resolved", None)
            assert program.s.invoke("restore_vault_pick") == ("resolved", None)
            holder = open(os.path.join(program.data_dir, "vault.lock"), "a")
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            program.s.execute("window.__shell.invoke('restore_vault_apply').catch(() => {})")
            time.sleep(1.0)  # the restore waits for vault.lock
            program.screen_lock(services)
            holder.close()
            time.sleep(2.0)  # well past the restore's next try of the lock
            with open(live, "rb") as f:
                changed = f.read() != before
            replaced += changed
            print(f"trial {trial + 1}: vault.json {'REPLACED after the lock' if changed else 'unchanged'}", flush=True)
        finally:
            program.close()
            shutil.rmtree(home, True)
    print(f"restore: {replaced} of {args.trials} trials replaced vault.json after the lock")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="quillory-automation (Release build)")
    parser.add_argument("--invoke", required=True, help="quillory-invoke, to make the vaults")
    parser.add_argument("case", choices=["unlock", "disk", "restore", "oldpage", "fingerprint"])
    parser.add_argument("--trials", type=int, default=None)
    parser.add_argument("--delay", type=float, default=10.0, help="disk: seconds each fsync is delayed")
    parser.add_argument("--busy", type=int, default=0, help="oldpage: processes keeping a processor busy")
    args = parser.parse_args()
    if args.trials is None:
        args.trials = {"unlock": 24, "disk": 3, "restore": 3, "oldpage": 10, "fingerprint": 5}[args.case]
    services = MockedServices()
    try:
        {"unlock": trial_unlock, "disk": trial_disk, "restore": trial_restore, "oldpage": trial_oldpage,
         "fingerprint": trial_fingerprint}[args.case](args, services)
    finally:
        services.stop()


if __name__ == "__main__":
    main()
