"""The real program's window closed while a file panel is open: the program
ends, and its file panel helper with it, whatever the panel waits for.

The panel is the lock screen's Restore panel, opened by a click on its
"Restore from backup..." link (where the window at its first size shows it);
the window is closed as a window manager's close button closes it
(WM_DELETE_WINDOW).

- PortalThatNeverAnswers: GTK_USE_PORTAL=1 and a portal of the test's own
  (fake_portal.py, on the test's session bus) that takes the OpenFile call
  and never answers it, with a Request whose Response never comes or with
  no reply at all: the program waits for its helper, which waits for the
  portal.
- GtksOwnPanel: GTK's own panel, in the program's process.

Run through desktop_session.sh with /usr/bin/python3; the environment names
the program (QUILLORY_BINARY: the shipped program, or the automation build
without switches) and a quillory-invoke (QUILLORY_INVOKE_BINARY), which makes
the vault that brings up the lock screen:

    desktop_session.sh /usr/bin/python3 panel_window_close_test.py [GROUP]

With --measure, it counts instead the runs in which the program or its
helper still runs 5 s after the close, for a portal that takes the call and
never answers (portal, the default) or for GTK's own panel (own):

    desktop_session.sh /usr/bin/python3 panel_window_close_test.py --measure 3 [portal|own]
"""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_portal import NO_REPLY, NO_RESPONSE  # noqa: E402
from memory_scan import children_named  # noqa: E402
from shell_window_test import quillory_window, send_close_request  # noqa: E402
from webdriver import DEADLINE  # noqa: E402

BINARY = os.environ.get("QUILLORY_BINARY", "")
INVOKE = os.environ.get("QUILLORY_INVOKE_BINARY", "")
HELPER_COMMAND = "quillory-file-panel"[:15]  # as /proc/PID/stat shows it
FAKE_PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_portal.py")
RESTORE_LINK = (550, 510)  # in the window, at its first size
PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the one that a process of the program left behind
    goes to: a helper the program did not reap stays visible here, as a
    zombie, instead of being reaped by init."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def has_left(pid):
    """Whether the process has left /proc: ended and reaped, not a zombie."""
    return not os.path.exists(f"/proc/{pid}")


def wait_for(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} before the deadline")
        time.sleep(0.05)


class Lines:
    """The lines a pipe gives, read on a thread of their own."""

    def __init__(self, pipe):
        self.lines = []
        self._pipe = pipe
        self._reader = threading.Thread(target=lambda: self.lines.extend(pipe), daemon=True)
        self._reader.start()

    def text(self):
        return "".join(self.lines)

    def finish(self):
        """Once every writer has ended: the rest, and the pipe closed."""
        self._reader.join(timeout=DEADLINE)
        if not self._reader.is_alive():
            self._pipe.close()


class ProgramWithAPanel:
    """The program on its lock screen, on a HOME of its own, with its Restore
    panel open; `portal` names how the fake portal answers (None: no portal,
    GTK's own panel)."""

    def __init__(self, portal):
        self.home = tempfile.mkdtemp(prefix="quillory-home-")
        self.env = dict(os.environ, HOME=self.home, ASAN_OPTIONS="detect_leaks=0")
        self.env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        self.env.pop("GTK_USE_PORTAL", None)
        self.portal = None
        self.portal_calls = None
        self.program = None
        self.errors = None
        self.helper = None
        try:
            self._start(portal)
        except BaseException:
            self.end()
            raise

    def _start(self, portal):
        made = subprocess.run(
            [INVOKE], input='{"cmd":"create_vault","args":{"masterPassword":"correct horse battery staple"}}',
            env=self.env, capture_output=True, text=True,
        )
        if made.returncode != 0:
            raise AssertionError(f"quillory-invoke could not make the vault: {made.stderr}")
        if portal is not None:
            self.portal = subprocess.Popen(
                [sys.executable, FAKE_PORTAL, portal], stdout=subprocess.PIPE, text=True, env=self.env
            )
            if self.portal.stdout.readline().strip() != "ready":
                raise AssertionError("the fake portal did not start")
            self.portal_calls = Lines(self.portal.stdout)
            self.env["GTK_USE_PORTAL"] = "1"
        self.program = subprocess.Popen(
            [BINARY], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True
        )
        self.errors = Lines(self.program.stderr)
        self.window = quillory_window(self.program)
        # The lock screen comes with the page; its link answers once it has.
        deadline = time.monotonic() + DEADLINE
        while not self._panel_open():
            if time.monotonic() > deadline:
                raise AssertionError(f"no panel opened; the program said:\n{self.errors.text()}")
            subprocess.run(
                ["xdotool", "mousemove", "--window", str(self.window), *map(str, RESTORE_LINK), "click", "1"],
                capture_output=True,
            )
            time.sleep(0.5)
        if self.portal is not None:
            wait_for(lambda: children_named(self.program.pid, HELPER_COMMAND), "file panel helper")
            self.helper = children_named(self.program.pid, HELPER_COMMAND)[0]

    def _panel_open(self):
        if self.portal is not None:
            return "called OpenFile\n" in self.portal_calls.lines
        found = subprocess.run(["xdotool", "search", "--name", "^Restore vault$"], capture_output=True, text=True)
        return bool(found.stdout.split())

    def close_window(self):
        send_close_request(self.window)

    def ended_within(self, seconds):
        try:
            self.program.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def end(self):
        """Ends whatever is left: the program, a helper it left behind (ours
        to reap, see adopt_orphans), the portal."""
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        if self.helper is not None and not has_left(self.helper):
            try:
                os.kill(self.helper, 9)
                os.waitpid(self.helper, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        if self.portal is not None:
            self.portal.terminate()
            self.portal.wait()
        for lines in (self.errors, self.portal_calls):
            if lines is not None:
                lines.finish()
        shutil.rmtree(self.home, ignore_errors=True)


class PanelWindowClose:
    def expect_the_close_ends_everything(self, portal):
        run = ProgramWithAPanel(portal)
        try:
            run.close_window()
            ended = run.ended_within(DEADLINE)
            self.assertTrue(ended, "the program still ran after its window was closed")
            self.assertEqual(run.program.returncode, 0, run.errors.text())
            if run.helper is not None:
                self.assertTrue(has_left(run.helper), "the file panel helper outlived the program, or was not reaped")
        finally:
            run.end()


class PortalThatNeverAnswers(PanelWindowClose, unittest.TestCase):
    def test_closing_the_window_ends_the_program_and_its_helper(self):
        for portal in (NO_RESPONSE, NO_REPLY):
            with self.subTest(portal=portal):
                self.expect_the_close_ends_everything(portal)


class GtksOwnPanel(PanelWindowClose, unittest.TestCase):
    def test_closing_the_window_ends_the_program(self):
        self.expect_the_close_ends_everything(None)


def measure(runs, panel):
    """Prints, for each run, whether the program and its helper still run 5 s
    after the window was closed, and how many runs left either running."""
    left_running = 0
    for number in range(1, runs + 1):
        run = ProgramWithAPanel(NO_RESPONSE if panel == "portal" else None)
        try:
            run.close_window()
            time.sleep(5)
            program = run.program.poll() is None
            helper = run.helper is not None and not has_left(run.helper)
            left_running += program or helper
            print(f"run {number}: 5 s after the close, program running: {program}, helper running: {helper}")
        finally:
            run.end()
    shown = "a panel that never answers" if panel == "portal" else "GTK's own panel"
    print(f"{shown} and a closed window: program and helper still running 5 s after the close: "
          f"{left_running} of {runs}")


if __name__ == "__main__":
    adopt_orphans()
    if sys.argv[1:2] == ["--measure"]:
        measure(int(sys.argv[2]) if len(sys.argv) > 2 else 3, sys.argv[3] if len(sys.argv) > 3 else "portal")
    else:
        unittest.main(verbosity=2)
