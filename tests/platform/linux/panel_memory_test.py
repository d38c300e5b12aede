"""While GTK's own file panel of the real program is on screen (shown in
the program's process: no sandbox, no GTK_USE_PORTAL), the program's memory
is not its user's: /proc/PID/mem belongs to root, so no other process of
the user can open it.

Run under portal_session.sh, which, started as root, runs everything as the
user nobody (the program is started without its GTK_USE_PORTAL):

    QUILLORY_SESSION_VARIABLES=QUILLORY_AUTOMATION_BINARY \
      portal_session.sh python3 panel_memory_test.py GtksOwnPanel

(it stages this script, the modules beside it and the program where
nobody can reach them).

The portal's panel is checked on the panels themselves
(portal_file_panel_test.cpp): under GTK_USE_PORTAL=1 the program does not
take a WebDriver session, and the real program's portal panel is measured
by panel_memory_measure.sh.

QUILLORY_AUTOMATION_BINARY: the program with its automation switch (no
test commands: its panels are the real ones).
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from memory_scan import children_named  # noqa: E402
from webdriver import DEADLINE, Session  # noqa: E402

BINARY = os.environ.get("QUILLORY_AUTOMATION_BINARY", "")
HELPER = "quillory-file-panel"

# Opens a panel without waiting for it: its answer is kept for later.
OPEN_PANEL = """
window.__panelAnswer = undefined;
window.__shell.invoke(arguments[0]).then(
  (value) => { window.__panelAnswer = ["resolved", value]; },
  (reason) => { window.__panelAnswer = ["rejected", String(reason)]; });
"""


def window_titled(title):
    """The X window with this title, once one is shown."""
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.1)
    raise AssertionError(f"no window titled {title!r} was shown")


def close_with_escape(window):
    """Gives the panel the keyboard and presses Escape, until it has gone."""
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        shown = subprocess.run(["xdotool", "getwindowname", window], capture_output=True).returncode == 0
        if not shown:
            return
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"], capture_output=True)
        time.sleep(0.2)
    raise AssertionError("the panel did not close on Escape")


def memory_owner(pid):
    """Who owns /proc/PID/mem (the user whose processes may open it), by name."""
    return subprocess.run(["stat", "-c", "%U", f"/proc/{pid}/mem"], capture_output=True, text=True, check=True).stdout.strip()


class PanelMemory:
    portal = False

    def setUp(self):
        env = dict(os.environ)
        if not self.portal:
            env.pop("GTK_USE_PORTAL", None)
        env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        env["HOME"] = tempfile.mkdtemp(prefix="quillory-home-")
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.session = Session(BINARY, ["--automation"], env=env)
        self.addCleanup(self.session.close)
        self.session.wait_until("return document.readyState === 'complete' && typeof window.__shell === 'object'")
        self.pid = self.session.browser_pid()

    def test_the_restore_panel_leaves_the_program_s_memory_to_root(self):
        self.assertEqual(memory_owner(self.pid), "root", "the program is dumpable before any panel")
        self.session.execute(OPEN_PANEL, "restore_vault_pick")
        panel = window_titled("Restore vault")
        # The panel stays on screen until every check of it has been made.
        owner = memory_owner(self.pid)
        helpers = children_named(self.pid, HELPER)
        print(f"while the panel is open: /proc/{self.pid}/mem belongs to {owner}; helpers: {helpers}")
        close_with_escape(panel)
        self.session.wait_until("return window.__panelAnswer !== undefined")
        answer = self.session.execute("return window.__panelAnswer")

        self.assertEqual(owner, "root")
        self.assertEqual(len(helpers), 1 if self.portal else 0, "the panel came from the wrong process")
        self.assertEqual(answer[0], "rejected", "a cancelled panel restores nothing")
        self.assertEqual(memory_owner(self.pid), "root")


class GtksOwnPanel(PanelMemory, unittest.TestCase):
    portal = False


if __name__ == "__main__":
    unittest.main(verbosity=2)
