"""The file panel helper (quillory-file-panel) against a portal of the
test's own on a private session bus: what it asks
org.freedesktop.portal.FileChooser for, and what it prints and how it exits
for each way the portal answers (or does not).

Run on a bus of its own, with the helper named by QUILLORY_FILE_PANEL_HELPER:

    desktop_session.sh --no-display file_panel_helper_test.py
"""

import os
import sys
import unittest

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_portal import LEAVE, FakePortal  # noqa: E402

HELPER = os.environ.get("QUILLORY_FILE_PANEL_HELPER", "")
JSON_PATTERN = (0, "*.[jJ][sS][oO][nN]")


def run_helper(*arguments):
    """Runs the helper while this process's main loop serves the fake
    portal; its exit status, standard output and standard error."""
    launcher = Gio.SubprocessLauncher.new(Gio.SubprocessFlags.STDOUT_PIPE | Gio.SubprocessFlags.STDERR_PIPE)
    process = launcher.spawnv([HELPER, *arguments])
    done = []
    process.communicate_utf8_async(None, None, lambda p, result: done.append(p.communicate_utf8_finish(result)))
    context = GLib.MainContext.default()
    while not done:
        context.iteration(True)
    _ok, printed, errors = done[0]
    return process.get_exit_status(), printed, errors


class FilePanelHelper(unittest.TestCase):
    def test_it_asks_for_the_panel_described_on_its_command_line(self):
        portal = FakePortal((1, {}))
        self.addCleanup(portal.leave)
        for arguments, method, parent, title, expected in (
            (
                ["open", "--title", "Restore vault", "--parent", "x11:3a0000c", "--filter", "JSON", "--extension", "json"],
                "OpenFile", "x11:3a0000c", "Restore vault",
                {"modal": True, "accept_label": "_Open", "filters": [("JSON", [JSON_PATTERN])],
                 "current_filter": ("JSON", [JSON_PATTERN])},
            ),
            (
                ["save", "--title", "Back up vault", "--name", "vault.json"],
                "SaveFile", "", "Back up vault",
                {"modal": True, "accept_label": "_Save", "current_name": "vault.json"},
            ),
        ):
            with self.subTest(method=method):
                portal.calls.clear()
                status, printed, errors = run_helper(*arguments)
                self.assertEqual((status, printed), (0, ""), errors)
                self.assertEqual(len(portal.calls), 1)
                called, called_parent, called_title, options = portal.calls[0]
                self.assertEqual((called, called_parent, called_title), (method, parent, title))
                self.assertTrue(options.pop("handle_token"))
                self.assertEqual(options, expected)

    def test_it_prints_the_chosen_path_or_nothing(self):
        uris = lambda *u: {"uris": GLib.Variant("as", list(u))}  # noqa: E731
        for name, answer, expected in (
            ("a chosen file", (0, uris("file:///home/u/my%20vault.json")), "/home/u/my vault.json\n"),
            ("the first of two", (0, uris("file:///a.json", "file:///b.json")), "/a.json\n"),
            ("a cancel", (1, {}), ""),
            ("ended otherwise", (2, {}), ""),
            ("success without a file", (0, {}), ""),
            ("a file that is not local", (0, uris("https://example.org/vault.json")), ""),
        ):
            with self.subTest(name):
                portal = FakePortal(answer)
                try:
                    status, printed, errors = run_helper("open", "--title", "Restore vault")
                finally:
                    portal.leave()
                self.assertEqual((status, printed), (0, expected), errors)

    def test_without_an_answer_from_a_portal_it_fails(self):
        status, printed, errors = run_helper("open", "--title", "Restore vault")
        self.assertEqual((status, printed), (1, ""), "no portal on the bus")
        self.assertIn("refused", errors)

        portal = FakePortal(LEAVE)  # leaves the bus once it has the call
        status, printed, errors = run_helper("open", "--title", "Restore vault")
        self.assertEqual((status, printed), (1, ""), "the portal ended")
        self.assertIn("ended without an answer", errors)
        self.assertEqual(len(portal.calls), 1)

    def test_a_command_line_it_does_not_read_is_refused_before_any_call(self):
        portal = FakePortal((1, {}))
        self.addCleanup(portal.leave)
        for arguments in (["pick", "--title", "T"], ["open"], ["open", "--title", "T", "--extension", "json"]):
            with self.subTest(arguments=arguments):
                status, printed, errors = run_helper(*arguments)
                self.assertEqual((status, printed), (2, ""))
                self.assertIn("usage:", errors)
        self.assertEqual(portal.calls, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
