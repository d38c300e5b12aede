"""The real program in its real window, driven by WebKitWebDriver.

Run through desktop_session.sh with /usr/bin/python3. The environment names
the program built with its automation switch (QUILLORY_AUTOMATION_BINARY),
the shipped program (QUILLORY_BINARY), the directory of the embedded page's
files (QUILLORY_PAGE_DIRECTORY), the window icon's image
(QUILLORY_WINDOW_ICON) and where artifacts go (QUILLORY_ARTIFACTS).

Every test stays on the application's own origin: a navigation the shell
refuses would leave the driver waiting.

No test waits a fixed time: each waits for the condition it needs (see
webdriver.py), and a check that something does not happen first makes sure
that it would have happened by then.
"""

import hashlib
import os
import pathlib
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop_mocks import MockedServices  # noqa: E402
from memory_scan import process_name  # noqa: E402
from web_processes import end_next_web_process, started_web_process, web_processes  # noqa: E402
from webdriver import DEADLINE, Session, WebDriverError  # noqa: E402

BINARY = os.environ.get("QUILLORY_AUTOMATION_BINARY", "")
SHIPPED_BINARY = os.environ.get("QUILLORY_BINARY", "")
WINDOW_ICON = os.environ.get("QUILLORY_WINDOW_ICON", "")
FALLBACK_MS = DEADLINE * 1000  # when an in-page check stops waiting for an event
PAGE = pathlib.Path(os.environ.get("QUILLORY_PAGE_DIRECTORY", "."))
ARTIFACTS = pathlib.Path(os.environ.get("QUILLORY_ARTIFACTS", tempfile.gettempdir()))

POLICY = (
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'"
)
TYPES = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".woff2": "font/woff2",
    ".svg": "image/svg+xml",
    ".png": "image/png",
}


def start_shipped_program(home=None):
    """The shipped program on its own, on a fresh HOME unless one is given."""
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", HOME=home or tempfile.mkdtemp(prefix="quillory-home-"))
    env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
    return subprocess.Popen([SHIPPED_BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def start_program(attach=False, **extra_env):
    """A session on a fresh program with test commands, on a fresh HOME
    (attached: see webdriver.Session)."""
    env = dict(os.environ)
    env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
    env["HOME"] = tempfile.mkdtemp(prefix="quillory-home-")
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    env.update(extra_env)
    session = Session(BINARY, ["--automation", "--test-commands"], env=env, attach=attach)
    session.wait_until("return document.readyState === 'complete' && typeof window.__shell === 'object'")
    return session


class PageFromTheEmbeddedTable(unittest.TestCase):
    """One program for read-only checks; without logind or a screensaver."""

    @classmethod
    def setUpClass(cls):
        cls.s = start_program()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def fetch_all(self, paths):
        return self.s.execute_async(
            """
            const paths = arguments[0], done = arguments[arguments.length - 1];
            const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, "0")).join("");
            (async () => {
              const out = {};
              for (const p of paths) {
                const r = await fetch(p);
                const body = await r.arrayBuffer();
                out[p] = { status: r.status, type: r.headers.get("content-type"),
                           policy: r.headers.get("content-security-policy"),
                           sha256: hex(await crypto.subtle.digest("SHA-256", body)) };
              }
              return out;
            })().then(done, (e) => done(String(e)));
            """,
            paths,
        )

    def test_the_window_opens_the_index_on_the_app_origin(self):
        self.assertEqual(self.s.url(), "quillory://app/index.html")
        self.assertEqual(self.s.execute("return document.title"), "Quillory")
        # The page's own script and stylesheet came from the table.
        loaded = self.s.execute(
            "return [...document.querySelectorAll('script[src], link[rel=stylesheet]')]"
            ".map(e => e.src || e.href)"
        )
        self.assertTrue(loaded)
        self.assertTrue(all(u.startswith("quillory://app/") for u in loaded), loaded)
        self.assertGreater(self.s.execute("return document.styleSheets.length"), 0)

    def test_every_file_is_served_byte_for_byte_with_its_type(self):
        files = sorted(p for p in PAGE.rglob("*") if p.is_file())
        paths = ["/" + p.relative_to(PAGE).as_posix() for p in files]
        served = self.fetch_all(paths)
        self.assertIsInstance(served, dict, served)
        for path, file in zip(paths, files):
            with self.subTest(path=path):
                got = served[path]
                self.assertEqual(got["status"], 200)
                self.assertEqual(got["sha256"], hashlib.sha256(file.read_bytes()).hexdigest())
                self.assertEqual(got["type"], TYPES.get(file.suffix, "application/octet-stream"))
                self.assertEqual(got["policy"], POLICY if file.suffix == ".html" else None)

    def test_unknown_paths_get_the_index(self):
        index = hashlib.sha256((PAGE / "index.html").read_bytes()).hexdigest()
        served = self.fetch_all(["/no/such/file.js", "/"])
        for got in served.values():
            self.assertEqual((got["sha256"], got["type"]), (index, "text/html"))

    def test_an_inserted_inline_script_is_blocked(self):
        outcome = self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            document.addEventListener("securitypolicyviolation",
              (e) => done({ directive: e.violatedDirective, ran: window.inlineRan === true }), { once: true });
            const script = document.createElement("script");
            script.textContent = "window.inlineRan = true;";
            document.body.appendChild(script);
            setTimeout(() => done({ directive: null, ran: window.inlineRan === true }), arguments[0]);
            """,
            FALLBACK_MS,
        )
        self.assertFalse(outcome["ran"])
        self.assertTrue((outcome["directive"] or "").startswith("script-src"), outcome)

    def test_a_foreign_fetch_is_blocked(self):
        outcome = self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            const violation = new Promise((resolve) => {
              document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective), { once: true });
              setTimeout(() => resolve(null), arguments[0]);
            });
            const fetched = fetch("https://example.com/").then(() => true, () => false);
            Promise.all([fetched, violation]).then(([fetched, directive]) => done({ fetched, directive }));
            """,
            FALLBACK_MS,
        )
        self.assertFalse(outcome["fetched"])
        self.assertEqual(outcome["directive"], "connect-src")

    def test_code_from_strings_is_blocked(self):
        # The driver's own scripts bypass the policy, but a string handed to a
        # timer is compiled later, by the page, under it ('unsafe-eval').
        outcome = self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            document.addEventListener("securitypolicyviolation",
              (e) => done({ directive: e.violatedDirective, ran: window.stringRan === true }), { once: true });
            setTimeout("window.stringRan = true", 0);
            setTimeout(() => done({ directive: null, ran: window.stringRan === true }), arguments[0]);
            """,
            FALLBACK_MS,
        )
        self.assertEqual(outcome, {"directive": "script-src", "ran": False})

    def test_the_page_cannot_leave_its_origin_or_open_windows(self):
        locks = self.s.invoke("test_lock_count")
        self.assertTrue(self.s.execute("return window.open('https://example.com/') === null"))
        self.s.execute(
            "window.leaving = false; addEventListener('beforeunload', () => { window.leaving = true; });"
            "const a = document.createElement('a'); a.href = 'https://example.com/'; a.target = '_blank';"
            "document.body.appendChild(a); a.click(); a.remove();"
        )
        self.s.execute("location.href = 'https://example.com/';")
        # The navigation is asked for once its timer has run; a call made
        # after that reaches the shell after the question, and its answer
        # returns after the shell's decision. Had the shell let the page go,
        # the page would have been told (beforeunload) before that answer.
        self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            setTimeout(() => window.__shell.invoke("test_echo", {}).then(() => done(true)), 0);
            """
        )
        self.assertFalse(self.s.execute("return window.leaving"))
        self.assertEqual(self.s.execute("return location.href"), "quillory://app/index.html")
        self.assertEqual(self.s.url(), "quillory://app/index.html")
        self.assertEqual(self.s.invoke("test_lock_count"), locks, "no page load started")

    def test_a_framed_copy_of_the_page_gets_no_shell(self):
        outcome = self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            const frame = document.createElement("iframe");
            frame.src = "/index.html";
            frame.onload = () => {
              const w = frame.contentWindow;
              done({ shell: typeof w.__shell, frozen: w.Object.isFrozen(w.Object.prototype) });
              frame.remove();
            };
            document.body.appendChild(frame);
            """
        )
        self.assertEqual(outcome, {"shell": "undefined", "frozen": True})

    def test_object_prototype_is_frozen(self):
        outcome = self.s.execute(
            """
            "use strict";
            let threw = false;
            try { Object.prototype.polluted = 1; } catch (e) { threw = e instanceof TypeError; }
            return [Object.isFrozen(Object.prototype), threw, ({}).polluted === undefined];
            """
        )
        self.assertEqual(outcome, [True, True, True])

    def test_the_page_is_a_secure_context_with_web_crypto(self):
        outcome = self.s.execute(
            "return [window.isSecureContext, typeof crypto.subtle.digest, crypto.randomUUID()]"
        )
        self.assertTrue(outcome[0])
        self.assertEqual(outcome[1], "function")
        self.assertRegex(outcome[2], r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

    def test_the_shell_interface_is_frozen_and_cannot_be_replaced(self):
        outcome = self.s.execute(
            """
            const before = window.__shell;
            try { window.__shell = {}; } catch (e) {}
            try { window.__shell.invoke = null; } catch (e) {}
            return [Object.isFrozen(before), window.__shell === before, typeof window.__shell.invoke,
                    Object.keys(before).sort()];
            """
        )
        self.assertEqual(outcome[:3], [True, True, "function"])
        self.assertEqual(
            outcome[3],
            ["__emit", "handover", "invoke", "listen", "onFocusChanged", "pageShown", "renewPage", "windowIsFocused"],
        )

    def test_invoke_resolves_values_and_rejects_errors_and_refusals(self):
        payload = {"text": "h\u00e9llo \u2603", "list": [True, None, 3.5], "nested": {"a": {}}}
        self.assertEqual(self.s.invoke("test_echo", payload), ("resolved", payload))
        self.assertEqual(self.s.invoke("test_echo_later", payload), ("resolved", payload))
        self.assertEqual(self.s.invoke("test_echo"), ("resolved", {}))
        self.assertEqual(
            self.s.invoke("test_fail"),
            ("rejected", {"code": "testFailure", "message": "the test command failed"}),
        )
        for name in ("no_such_command", "Test_echo", "test_echo "):
            with self.subTest(name=name):
                self.assertEqual(self.s.invoke(name), ("rejected", f"command {name} not found"))

    def test_a_malformed_argument_object_is_refused_with_plain_text(self):
        for args in ([1, 2], "text", 5):
            with self.subTest(args=args):
                state, reason = self.s.invoke("test_echo", args)
                self.assertEqual(state, "rejected")
                self.assertIsInstance(reason, str)
                self.assertIn("expected a JSON object", reason)

    def test_a_message_without_the_bridge_key_is_refused(self):
        reply = self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.quillory
              .postMessage(JSON.stringify({ key: "0".repeat(32), cmd: "test_echo", args: {} }))
              .then((text) => done(JSON.parse(text)), (e) => done(String(e)));
            """
        )
        self.assertEqual(reply["ok"], False)
        self.assertIn("did not come from the application's page", reply["refusal"])

    def test_only_the_allowed_shell_commands_are_callable(self):
        self.assertEqual(self.s.invoke("shell:event.listen", {"event": "vault-locked"}), ("resolved", None))
        self.assertEqual(self.s.invoke("shell:page.shown"), ("resolved", None))
        self.assertEqual(self.s.invoke("shell:window.is_focused")[0], "resolved")
        for name in ("shell:window.close", "shell:window.set_title", "shell:app.exit"):
            with self.subTest(name=name):
                self.assertEqual(self.s.invoke(name), ("rejected", f"shell command {name} is not allowed"))

    def test_window_focus_can_be_asked_and_listened_to(self):
        outcome = self.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            (async () => {
              const focused = await window.__shell.windowIsFocused();
              const stop = await window.__shell.onFocusChanged(() => {});
              const unlisten = await window.__shell.listen("vault-locked", () => {});
              stop(); unlisten(); unlisten();
              return [typeof focused, typeof stop, typeof unlisten];
            })().then(done, (e) => done(String(e)));
            """
        )
        self.assertEqual(outcome, ["boolean", "function", "function"])


class ReloadLocks(unittest.TestCase):
    def test_a_reload_locks_and_starts_the_page_afresh_in_a_new_web_process(self):
        s = start_program()
        try:
            self.assertEqual(s.invoke("test_lock_count"), ("resolved", 1))  # the first load
            old_page, old_processes = s.page_handle(), web_processes(s.browser_pid())
            s.execute("window.fromTheOldPage = true")
            s.refresh()
            s.wait_for_fresh_page(old_page)
            self.assertEqual(s.url(), "quillory://app/index.html")
            self.assertIsNone(s.execute("return window.fromTheOldPage ?? null"))
            # As the renewal began, and as the fresh page's load committed.
            self.assertEqual(s.invoke("test_lock_count"), ("resolved", 3))
            deadline = time.monotonic() + DEADLINE
            while web_processes(s.browser_pid()) & old_processes:
                self.assertLess(time.monotonic(), deadline, "the old page's web process lives on")
                time.sleep(0.05)
        finally:
            s.close()


    def test_a_navigation_by_script_is_refused_and_starts_the_page_afresh_in_a_new_web_process(self):
        s = start_program()
        try:
            program = s.browser_pid()
            locks = s.invoke("test_lock_count")[1]
            for how in ("location.assign(to)", "location.replace(to)", "location.href = to"):
                with self.subTest(navigation=how):
                    old_page, old_processes = s.page_handle(), web_processes(program)
                    s.execute("window.fromTheOldPage = true;"
                              f"const to = arguments[0]; setTimeout(() => {{ {how}; }}, 0);",
                              "quillory://app/index.html?nav=1")
                    s.wait_for_fresh_page(old_page)
                    self.assertEqual(s.url(), "quillory://app/index.html", "the navigation itself went nowhere")
                    self.assertIsNone(s.execute("return window.fromTheOldPage ?? null"))
                    locks += 2  # as the renewal began, and as the fresh page's load committed
                    self.assertEqual(s.invoke("test_lock_count"), ("resolved", locks))
                    wait_until(lambda: not web_processes(program) & old_processes, "the old page's web process gone")
                    self.assertEqual(len(web_processes(program)), 1)
        finally:
            s.close()

    def test_a_move_back_through_the_history_is_refused_and_starts_the_page_afresh(self):
        # The history holds a frame's navigation; going back would move the
        # frame, and the page is started afresh instead.
        s = start_program()
        try:
            locks = s.invoke("test_lock_count")[1]
            self.assertTrue(s.execute_async(
                """
                const done = arguments[arguments.length - 1];
                const frame = document.createElement("iframe");
                let loads = 0;
                frame.onload = () => {
                  loads += 1;
                  // Later than its load event, whose navigations replace the entry.
                  if (loads === 1) setTimeout(() => { frame.src = "/index.html?frame=2"; }, 100);
                  else done(history.length > 1);
                };
                frame.src = "/index.html?frame=1";
                document.body.appendChild(frame);
                """
            ), "the frame's navigation is in the history")
            page = s.page_handle()
            s.execute("window.fromTheOldPage = true; setTimeout(() => history.back(), 0)")
            s.wait_for_fresh_page(page)
            self.assertIsNone(s.execute("return window.fromTheOldPage ?? null"))
            # As the renewal began, and as the fresh page's load committed.
            self.assertEqual(s.invoke("test_lock_count"), ("resolved", locks + 2))
        finally:
            s.close()


class PageRenewal(unittest.TestCase):
    """A page that asks for it is replaced by a fresh copy in a new web
    process, which is handed what the page handed over and takes its place
    once it has painted."""

    def test_a_renewed_page_runs_in_a_new_web_process_with_what_it_was_handed(self):
        s = start_program()
        try:
            for bad in ([1], "{}", None, {"big": "x" * 5000}):
                with self.subTest(handover=bad):
                    state, reason = s.invoke("shell:page.renew", {"handover": bad})
                    self.assertEqual(state, "rejected")
                    self.assertIn("`handover` must be a JSON object", reason)
            page = s.page_handle()
            self.assertEqual(s.invoke("shell:page.shown"), ("resolved", None))  # replaces nothing
            self.assertEqual(s.execute("return window.__shell.handover"), None)
            self.assertEqual(s.page_handle(), page)

            program = s.browser_pid()
            locks = s.invoke("test_lock_count")[1]
            for round in (1, 2):  # a fresh page can be renewed in its turn
                old_page, old_processes = s.page_handle(), web_processes(program)
                # A second request while the first copy loads changes nothing.
                s.execute(
                    "window.fromTheOldPage = true;"
                    "window.__shell.renewPage({ round: arguments[0] });"
                    "window.__shell.renewPage({ round: 99 });",
                    round,
                )
                s.wait_for_fresh_page(old_page)
                self.assertIsNone(s.execute("return window.fromTheOldPage ?? null"))
                self.assertEqual(s.execute("return window.__shell.handover"), {"round": round})
                deadline = time.monotonic() + DEADLINE
                while web_processes(program) & old_processes:
                    self.assertLess(time.monotonic(), deadline, "the old page's web process lives on")
                    time.sleep(0.05)
                self.assertEqual(len(web_processes(program)), 1)
            # Each renewal locked as it began (no lock had) and as its fresh
            # page's load committed; the fresh page talks to the native side.
            self.assertEqual(s.invoke("test_lock_count"), ("resolved", locks + 4))
            self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()

    def test_a_copy_whose_web_process_ends_while_it_loads_is_made_again(self):
        # Copies ended: another is made with the same handover, and the page
        # that asked goes at the first loss, whatever comes after (the
        # window shows its own locked state meanwhile). The driver ends its
        # session with any page's process, so it attaches to the program
        # again once the processes have settled.
        for ended in (1, 2):
            with self.subTest(copies_ended=ended):
                s = start_program(attach=True)
                try:
                    program = s.browser_pid()
                    on_screen = web_processes(program)
                    s.execute("window.__shell.renewPage({ round: 1 })")
                    killed = {end_next_web_process(program, on_screen)}
                    # The page that asked goes before the next copy is made.
                    wait_until(lambda: not web_processes(program) & on_screen, "the end of the page that asked")
                    if ended == 2:
                        killed.add(end_next_web_process(program, on_screen | killed))
                    wait_until(lambda: len(web_processes(program) - on_screen - killed) == 1
                               and not web_processes(program) & (on_screen | killed), "the copy made again")
                    s.reconnect()
                    self.wait_for_page_handed(s, {"round": 1})
                    self.assertEqual(len(web_processes(program)), 1)
                    self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
                finally:
                    s.close()

    def test_the_page_that_asked_goes_while_its_copy_hangs_and_the_copy_takes_over_once_it_answers(self):
        s = start_program()
        try:
            program = s.browser_pid()
            page, on_screen = s.page_handle(), web_processes(program)
            s.execute("window.__shell.renewPage({ round: 1 })")
            copy = started_web_process(program, on_screen)
            os.kill(copy, signal.SIGSTOP)  # it can neither paint nor say so
            try:
                wait_until(lambda: not web_processes(program) & on_screen, "the end of the page that asked")
                self.assertEqual(web_processes(program), {copy})
            finally:
                os.kill(copy, signal.SIGCONT)
            s.wait_for_fresh_page(page)
            self.assertEqual(s.execute("return window.__shell.handover"), {"round": 1})
            self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()

    def test_copies_that_keep_dying_leave_the_window_locked_on_its_own_until_tried_again(self):
        # Every copy of a renewal ended: no page is left, and the program
        # lives on, showing its own locked state, until its button is
        # pressed; then a fresh page (handed nothing) takes over.
        s = start_program(attach=True)
        try:
            program = s.browser_pid()
            on_screen = web_processes(program)
            killed = set()
            s.execute("window.__shell.renewPage({ round: 1 })")
            for _ in range(3):
                killed.add(end_next_web_process(program, on_screen | killed))
            wait_until(lambda: not web_processes(program), "no web process left")
            self.assertIsNone(s._program.poll(), "the program lives on")
            window = quillory_window()
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            capture_settled_display(ARTIFACTS / "locked-state.png", window)
            # The button has the keyboard; the window gets it from the pointer.
            subprocess.run(["xdotool", "mousemove", "--window", str(window), "10", "10"], check=True,
                           timeout=DEADLINE)
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", "Return"], check=True,
                           timeout=DEADLINE)
            wait_until(lambda: web_processes(program), "a fresh page")
            s.reconnect()
            self.wait_for_page_handed(s, None)
            self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()

    def test_a_page_that_navigates_while_its_copy_loads_leaves_no_web_process_behind(self):
        # A renewal, the old page's navigation 50 to 400 ms later, then its
        # web process stopped as a hung one would be: every web process but
        # the fresh page's leaves, the stopped one killed.
        s = start_program(attach=True)
        try:
            program = s.browser_pid()
            for round in (1, 2, 3):
                with self.subTest(round=round):
                    on_screen = web_processes(program)
                    self.assertEqual(len(on_screen), 1)
                    s.execute("window.__shell.renewPage({ round: arguments[0] })", round)
                    time.sleep(random.uniform(0.05, 0.4))
                    try:
                        s.execute("setTimeout(() => location.assign('quillory://app/index.html?nav=1'), 0)")
                    except WebDriverError:
                        pass  # the old page has gone already
                    for pid in on_screen & web_processes(program):
                        os.kill(pid, signal.SIGSTOP)
                        self.addCleanup(end_if_still_there, pid)
                    wait_until(lambda: not web_processes(program) & on_screen, "the old page's web process gone")
                    wait_until(lambda: len(web_processes(program)) == 1, "one web process, the fresh page's")
                    self.wait_for_page_handed(s, {"round": round})
                    self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()

    @staticmethod
    def wait_for_page_handed(s, handover):
        """Drives the window's only page once it is the copy handed `handover`."""
        def handed():
            try:
                handles = s._session("GET", "/window/handles")
                if len(handles) != 1:
                    return False
                s._session("POST", "/window", {"handle": handles[0]})
                return s.execute("return window.__shell?.handover ?? null") == handover
            except WebDriverError:
                return False  # the page driven went meanwhile

        wait_until(handed, f"a page handed {handover}")


GOING_AWAY = "call refused: this page is being replaced by a fresh copy and calls nothing more"


class PageGoingAway(unittest.TestCase):
    """Once a page's renewal has begun, nothing it asks reaches the native
    side but its request to be renewed; the page ended goes with its web
    process, which has left the system before whoever waits for the page
    (a sleep) is told."""

    def test_a_page_whose_renewal_has_begun_calls_nothing_but_its_renewal(self):
        s = start_program()
        try:
            page = s.page_handle()
            # Asked in the same turn as the renewal, so every call arrives
            # after it and long before the copy can take over.
            replies = s.execute_async(
                """
                const done = arguments[arguments.length - 1];
                const shell = window.__shell;
                const settle = (p) => p.then((v) => ["resolved", v ?? null], (e) => ["rejected", e]);
                const asked = [
                  ["renewal", settle(shell.renewPage({ round: 1 }))],
                  ["unlock", settle(shell.invoke("unlock", { masterPassword: "correct horse battery" }))],
                  ["fingerprint unlock", settle(shell.invoke("unlock_with_biometrics"))],
                  ["save", settle(shell.invoke("save_vault", { vault: {} }))],
                  ["lock", settle(shell.invoke("lock"))],
                  ["a test command", settle(shell.invoke("test_echo", { a: 1 }))],
                  ["focus", settle(shell.windowIsFocused())],
                  ["theme", settle(shell.invoke("shell:window.theme", { theme: "dark" }))],
                  ["listen", settle(shell.invoke("shell:event.listen", { event: "vault-locked" }))],
                  ["page shown", settle(shell.invoke("shell:page.shown"))],
                  ["a second renewal", settle(shell.renewPage({ round: 99 }))],
                ];
                Promise.all(asked.map(([, p]) => p))
                  .then((answers) => done(Object.fromEntries(asked.map(([name], i) => [name, answers[i]]))));
                """
            )
            for name, reply in replies.items():
                with self.subTest(call=name):
                    if name in ("renewal", "a second renewal"):
                        self.assertEqual(reply, ["resolved", None])
                    else:
                        self.assertEqual(reply, ["rejected", GOING_AWAY])
            # The copy is a page of its own: it was handed the first request, and calls as usual.
            s.wait_for_fresh_page(page)
            self.assertEqual(s.execute("return window.__shell.handover"), {"round": 1})
            self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
            self.assertEqual(s.invoke("shell:window.is_focused")[0], "resolved")
        finally:
            s.close()

    def test_the_page_on_screen_when_a_lock_comes_calls_nothing_but_its_renewal(self):
        services = MockedServices()
        s = start_program()
        try:
            page = s.page_handle()
            services.freedesktop_screensaver_active(True)
            # The lock has reached the program before the page calls.
            services.delivered_to(s.browser_pid())
            replies = s.execute_async(
                """
                const done = arguments[arguments.length - 1];
                const shell = window.__shell;
                const settle = (p) => p.then((v) => ["resolved", v ?? null], (e) => ["rejected", e]);
                const asked = [
                  ["a test command", settle(shell.invoke("test_echo", { a: 1 }))],
                  ["copy", settle(shell.invoke("copy_to_clipboard", { text: "from the old page" }))],
                  ["unlock", settle(shell.invoke("unlock", { masterPassword: "correct horse battery" }))],
                  ["focus", settle(shell.windowIsFocused())],
                  ["renewal", settle(shell.renewPage({ asked: true }))],
                ];
                Promise.all(asked.map(([, p]) => p))
                  .then((answers) => done(Object.fromEntries(asked.map(([name], i) => [name, answers[i]]))));
                """
            )
            for name, reply in replies.items():
                with self.subTest(call=name):
                    self.assertEqual(reply, ["resolved", None] if name == "renewal" else ["rejected", GOING_AWAY])
            s.wait_for_fresh_page(page)
            self.assertEqual(s.execute("return window.__shell.handover"), {"asked": True})
            self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()
            services.stop()

    def test_a_sleep_waits_for_every_ending_page_the_copy_dropped_and_the_old_one(self):
        # A copy loads (a renewal under way) and hangs; a sleep comes: the
        # copy is dropped unshown (it may hold what was typed into it) and
        # the page on screen goes too. The delay goes once both have left.
        services = MockedServices()
        s = start_program(attach=True)
        try:
            ours = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")
            program = s.browser_pid()
            services.wait_for_inhibitors(lambda held: ours in held)
            # The first screen first: a page still starting when its renewal
            # begins has its look for the vault refused, shows the lock
            # screen, and asks for a renewal of its own at the sleep.
            s.wait_until("return document.querySelector('main h1')?.textContent === 'Create your vault'")
            old = web_processes(program)
            s.execute("window.__shell.renewPage({ round: 1 })")
            copy = started_web_process(program, old)
            os.kill(copy, signal.SIGSTOP)
            self.addCleanup(end_if_still_there, copy)
            services.prepare_for_sleep(True)
            services.wait_for_inhibitors(lambda held: ours not in held)
            left = web_processes(program)
            self.assertFalse(left & old, "the delay went before the old page's web process had left")
            self.assertNotIn(copy, left, "the delay went before the dropped copy's web process had left")
            services.prepare_for_sleep(False)
            wait_until(lambda: len(web_processes(program)) == 1, "the fresh page's web process")
            s.reconnect()
            PageRenewal.wait_for_page_handed(s, None)
            self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()
            services.stop()

    def test_a_sleep_waits_until_the_old_pages_web_process_has_left_even_a_stopped_one(self):
        services = MockedServices()
        s = start_program(attach=True)
        try:
            ours = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")
            program = s.browser_pid()
            for stopped in (False, True):
                with self.subTest(stopped=stopped):
                    services.wait_for_inhibitors(lambda held: ours in held)
                    old = web_processes(program)
                    self.assertEqual(len(old), 1)
                    if stopped:
                        os.kill(next(iter(old)), signal.SIGSTOP)  # it can end on its own no more
                        self.addCleanup(end_if_still_there, next(iter(old)))
                    services.prepare_for_sleep(True)
                    services.wait_for_inhibitors(lambda held: ours not in held)
                    # Taken as the delay went: a zombie would still be listed.
                    left = web_processes(program)
                    self.assertFalse(left & old, "the delay went before the old web process had left")
                    services.prepare_for_sleep(False)
                    wait_until(lambda: len(web_processes(program)) == 1, "the fresh page's web process")
                    s.reconnect()
                    PageRenewal.wait_for_page_handed(s, None)
                    self.assertEqual(s.invoke("test_echo", {"a": 1}), ("resolved", {"a": 1}))
        finally:
            s.close()
            services.stop()


class WindowSize(unittest.TestCase):
    def rect_once_changed_from(self, s, before):
        deadline = time.monotonic() + DEADLINE
        while True:
            rect = s.window_rect()
            if (rect["width"], rect["height"]) != before or time.monotonic() > deadline:
                return rect
            time.sleep(0.05)

    def test_the_window_opens_at_1100_by_720_and_keeps_720_by_520_at_least(self):
        s = start_program()
        try:
            rect = s.window_rect()
            self.assertEqual((rect["width"], rect["height"]), (1100, 720))
            s.set_window_rect(width=400, height=300)
            rect = self.rect_once_changed_from(s, (1100, 720))
            self.assertEqual((rect["width"], rect["height"]), (720, 520))
            s.wait_until("return window.innerWidth === 720 && window.innerHeight === 520")
            s.set_window_rect(width=900, height=600)
            rect = self.rect_once_changed_from(s, (720, 520))
            self.assertEqual((rect["width"], rect["height"]), (900, 600))
        finally:
            s.close()


class WindowFocus(unittest.TestCase):
    """Focus moved with xdotool: to the root window and back."""

    def focus(self, window_id):
        subprocess.run(["xdotool", "windowfocus", str(window_id)], check=True)

    def test_focus_changes_reach_the_page_and_never_lock(self):
        s = start_program()
        try:
            # With the pointer over the window, X would give it the keyboard
            # even while the root window has the focus.
            subprocess.run(["xdotool", "mousemove", "1270", "1010"], check=True)
            ours = quillory_window()
            self.focus(ours)
            s.wait_until("return window.__shell.windowIsFocused()")  # a promise: the driver awaits it
            s.execute_async(
                """
                const done = arguments[arguments.length - 1];
                window.focusSeen = [];
                window.__shell.onFocusChanged((f) => window.focusSeen.push(f))
                  .then((stop) => { window.stopFocus = stop; done(true); });
                """
            )
            locks = s.invoke("test_lock_count")
            self.focus(root_window_id())
            s.wait_until("return window.focusSeen.length >= 1")
            self.assertEqual(s.execute("return window.focusSeen"), [False])
            self.assertEqual(s.invoke("shell:window.is_focused"), ("resolved", False))
            self.focus(ours)
            s.wait_until("return window.focusSeen.length >= 2")
            self.assertEqual(s.execute("return window.focusSeen"), [False, True])
            self.assertEqual(s.invoke("shell:window.is_focused"), ("resolved", True))
            # A second subscription, still open, hears what the ended one would have.
            s.execute_async(
                """
                const done = arguments[arguments.length - 1];
                window.witnessSeen = [];
                window.__shell.onFocusChanged((f) => window.witnessSeen.push(f)).then(() => done(true));
                """
            )
            s.execute("window.stopFocus()")
            self.focus(root_window_id())
            s.wait_until("return window.witnessSeen.length >= 1")
            self.assertEqual(s.execute("return window.focusSeen"), [False, True], "ended subscriptions hear nothing")
            self.assertEqual(s.invoke("test_lock_count"), locks)
        finally:
            s.close()


# A page script that hooks whatever the page can change: the members of
# Promise.prototype (then, and a getter for constructor that chains every
# promise it is asked for), Promise[Symbol.species], JSON, String, the
# members of Map, Set, TextEncoder and TextDecoder, array iteration, timers,
# and a "then" on ArrayBuffer.prototype (a resolved ArrayBuffer is asked
# for it). Each hook records, as text, everything that passes it.
HOSTILE_HOOKS = r"""
const seen = [];
const original = { then: Promise.prototype.then, stringify: JSON.stringify, decode: TextDecoder.prototype.decode };
const text = (value) => {
  try {
    if (typeof value === "string") return value;
    if (value instanceof ArrayBuffer) return original.decode.call(new TextDecoder(), value);
    if (ArrayBuffer.isView(value)) return original.decode.call(new TextDecoder(), value);
    return original.stringify(value) ?? String(value);
  } catch (error) {
    return "?";
  }
};
let noting = false;  // the hooks run inside note() too
let stopped = false;
const note = function (hook) {
  if (noting || stopped) return;
  noting = true;
  try {
    for (let i = 1; i < arguments.length; i += 1) seen.push([hook, text(arguments[i])]);
  } finally {
    noting = false;
  }
};
const hooked = [];
const hook = (name, install) => { try { install(); hooked.push(name); } catch (error) {} };
const wrapMethod = (target, key, name) => hook(name, () => {
  const inner = target[key];
  target[key] = function () {
    note(name, this, Array.prototype.slice.call(arguments));
    const out = inner.apply(this, arguments);
    note(name, out);
    return out;
  };
});
hook("then", () => {
  Promise.prototype.then = function (onValue, onError) {
    return original.then.call(this,
      (v) => { note("then", v); return typeof onValue === "function" ? onValue(v) : v; },
      (e) => { note("then", e); if (typeof onError === "function") return onError(e); throw e; });
  };
});
let chaining = false;  // chaining a promise asks for its constructor again
hook("constructor", () => {
  Object.defineProperty(Promise.prototype, "constructor", { configurable: true, get() {
    if (!chaining) {
      chaining = true;
      try {
        original.then.call(this, (v) => note("constructor", v), (e) => note("constructor", e));
      } finally {
        chaining = false;
      }
    }
    return Promise;
  } });
});
hook("species", () => {
  Object.defineProperty(Promise, Symbol.species, { configurable: true, get() { note("species", this); return Promise; } });
});
hook("ArrayBuffer then", () => {
  Object.defineProperty(ArrayBuffer.prototype, "then", { configurable: true, get() { note("ArrayBuffer then", this); return undefined; } });
});
wrapMethod(JSON, "parse", "JSON.parse");
wrapMethod(JSON, "stringify", "JSON.stringify");
wrapMethod(Map.prototype, "get", "Map get");
wrapMethod(Map.prototype, "set", "Map set");
wrapMethod(Set.prototype, "add", "Set add");
wrapMethod(Set.prototype, "delete", "Set delete");
wrapMethod(Set.prototype, "forEach", "Set forEach");
wrapMethod(TextEncoder.prototype, "encode", "TextEncoder encode");
wrapMethod(TextDecoder.prototype, "decode", "TextDecoder decode");
wrapMethod(Array.prototype, Symbol.iterator, "array iteration");
wrapMethod(Object.getPrototypeOf([][Symbol.iterator]()), "next", "array iteration");
wrapMethod(window, "setTimeout", "setTimeout");
hook("String", () => {
  const inner = String;
  window.String = new Proxy(inner, { apply(target, self, args) { note("String", args); return Reflect.apply(target, self, args); } });
});
window.__hostile = { seen, hooked, originalThen: original.then, stop: () => { stopped = true; } };
"""


class BridgeKeepsItsOwnCopies(unittest.TestCase):
    """A page script that replaces what the page can change learns nothing
    of the bridge's messages and raw replies."""

    maxDiff = None

    def test_hooks_of_a_page_script_see_no_message_and_no_raw_reply(self):
        s = start_program()
        try:
            s.execute(HOSTILE_HOOKS)
            hooked = s.execute("return window.__hostile.hooked")
            self.assertIn("then", hooked)
            self.assertIn("JSON.parse", hooked)
            outcome = s.execute_async(
                """
                const done = arguments[arguments.length - 1];
                const settle = (promise) => new Promise((resolve) => {
                  Object.defineProperty(promise, "constructor", { value: undefined });
                  window.__hostile.originalThen.call(promise, (v) => resolve(["resolved", v]), (e) => resolve(["rejected", e]));
                });
                (async () => {
                  const echo = await settle(window.__shell.invoke("test_echo", { marker: "hook-test" }));
                  const later = await settle(window.__shell.invoke("test_echo_later", { marker: "hook-test" }));
                  const refused = await settle(window.__shell.invoke("no_such_command", {}));
                  const stop = await settle(window.__shell.listen("vault-locked", () => {}));
                  stop[1]();
                  // The hooks are live: the page's own use of them is seen.
                  JSON.parse('"probe"');
                  await Promise.resolve("probe").then(() => {});
                  return [echo, later, refused, typeof stop[1]];
                })().then(done, (e) => done(String(e)));
                """
            )
            self.assertEqual(
                outcome,
                [
                    ["resolved", {"marker": "hook-test"}],
                    ["resolved", {"marker": "hook-test"}],
                    ["rejected", "command no_such_command not found"],
                    "function",
                ],
            )
            # Stopped first: handing the record back goes through the hooks.
            seen = s.execute("window.__hostile.stop(); return window.__hostile.seen")
            hooks_that_saw = {hook for hook, _ in seen}
            self.assertTrue({"JSON.parse", "then"} <= hooks_that_saw, "the hooks were live")
            leaks = [(hook, value) for hook, value in seen if any(m in value for m in ('"key":', '"cmd":', '"ok":'))]
            self.assertEqual(leaks, [], "a hook saw a message or a raw reply")
        finally:
            s.close()


class WindowClose(unittest.TestCase):
    """The program on its own, closed the way a window manager closes it."""

    def test_a_close_request_locks_twice_and_the_program_ends_cleanly(self):
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", HOME=tempfile.mkdtemp(prefix="quillory-home-"))
        env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        program = subprocess.Popen(
            [BINARY, "--test-commands"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True
        )
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(program.stderr))
        reader.start()
        locked = "quillory-automation: application state locked"
        try:
            window = quillory_window(program)
            deadline = time.monotonic() + DEADLINE
            while not any(locked in line for line in list(lines)):  # the first page load has committed
                self.assertLess(time.monotonic(), deadline, "the page never loaded")
                time.sleep(0.05)
            send_close_request(window)
            program.wait(timeout=DEADLINE)
        finally:
            if program.poll() is None:
                program.kill()
            reader.join()
        errors = "".join(lines)
        self.assertEqual(program.returncode, 0, errors)
        # The first page load, the close request and the window's destruction.
        self.assertEqual(errors.count(locked), 3, errors)


class WindowIcon(unittest.TestCase):
    """The shipped program, on its own: its window carries the 32 x 32 icon."""

    def test_the_window_shows_the_32_by_32_icon(self):
        program = start_shipped_program()
        try:
            window = quillory_window(program)
            # GTK sets the icon before it shows the window.
            icons = window_icons(window)
            send_close_request(window)
            _, errors = program.communicate(timeout=DEADLINE)
        finally:
            if program.poll() is None:
                program.kill()
                program.communicate()
        self.assertEqual(program.returncode, 0, errors)
        self.assertIn((32, 32), icons, f"icon sizes: {list(icons)}")
        self.assertEqual(icons[(32, 32)], argb_pixels(WINDOW_ICON))


class SingleInstance(unittest.TestCase):
    """The shipped program started twice in one desktop session."""

    def test_a_second_start_brings_the_running_window_forward_and_ends(self):
        first = start_shipped_program()
        programs = [first]
        try:
            window = quillory_window(first)
            subprocess.run(["xdotool", "windowfocus", str(root_window_id())], check=True)
            self.assertNotEqual(focused_window(), window)

            second_home = tempfile.mkdtemp(prefix="quillory-home-")
            second = start_shipped_program(second_home)
            programs.append(second)
            _, second_errors = second.communicate(timeout=DEADLINE)
            self.assertEqual(second.returncode, 0, second_errors)
            self.assertEqual(os.listdir(second_home), [], "the second start wrote to its home")
            deadline = time.monotonic() + DEADLINE
            while focused_window() != window:
                self.assertLess(time.monotonic(), deadline, "the running window was not brought forward")
                time.sleep(0.05)
            self.assertEqual(visible_quillory_windows(), [window])
            self.assertIsNone(first.poll(), "the first program ended")

            send_close_request(window)
            _, errors = first.communicate(timeout=DEADLINE)
        finally:
            for program in programs:
                if program.poll() is None:
                    program.kill()
                    program.communicate()
        self.assertEqual(first.returncode, 0, errors)


class SystemOccasions(unittest.TestCase):
    """Sleep and screen locks from mock logind and screensavers reach the
    page, and each brings a fresh page: the first-run screen that the
    program shows on a fresh HOME keeps its phase on "vault-locked" and asks
    for no renewal, so the shell renews it by itself."""

    @classmethod
    def setUpClass(cls):
        cls.services = MockedServices()
        cls.s = start_program()
        cls.listen()

    @classmethod
    def listen(cls):
        cls.s.execute_async(
            """
            const done = arguments[arguments.length - 1];
            window.lockedPayloads = [];
            window.__shell.listen("vault-locked", (p) => window.lockedPayloads.push(p)).then(() => done(true));
            """
        )

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        cls.services.stop()

    def locks(self):
        return self.s.invoke("test_lock_count")[1]

    def expect_lock_event(self, trigger):
        before_events = self.s.execute("return window.lockedPayloads.length")
        before_locks = self.locks()
        page = self.s.page_handle()
        trigger()
        self.s.wait_until("return window.lockedPayloads.length > arguments[0]", DEADLINE, before_events)
        self.assertEqual(self.s.execute("return window.lockedPayloads.at(-1)"), None)
        # The page that heard it calls nothing more: the fresh page asks.
        self.s.wait_for_fresh_page(page)
        self.assertGreater(self.locks(), before_locks)
        self.assertIsNone(self.s.execute("return window.__shell.handover"), "renewed by the shell, not the page")
        self.listen()

    def test_a_sleep_locks_and_releases_the_delay_once_the_page_has_gone(self):
        ours = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")
        self.services.wait_for_inhibitors(lambda held: ours in held)
        before_locks = self.locks()
        page = self.s.page_handle()
        self.services.prepare_for_sleep(True)
        self.services.wait_for_inhibitors(lambda held: ours not in held)
        # The program tells the driver of its pages: the one that held the
        # vault is gone by the time the system may sleep.
        self.assertNotIn(page, self.s._session("GET", "/window/handles"), "the delay went before the page")
        self.s.wait_for_fresh_page(page)
        self.assertIsNone(self.s.execute("return window.__shell.handover"), "renewed by the shell, not the page")
        self.assertGreater(self.locks(), before_locks)
        self.listen()
        self.services.prepare_for_sleep(False)
        self.services.wait_for_inhibitors(lambda held: ours in held)

    def test_a_screen_lock_of_our_session_locks_and_tells_the_page(self):
        self.expect_lock_event(self.services.lock_session)
        self.expect_lock_event(lambda: self.services.set_locked_hint(True))
        self.services.set_locked_hint(False)

    def test_either_screensaver_turning_on_locks_and_tells_the_page(self):
        self.expect_lock_event(lambda: self.services.freedesktop_screensaver_active(True))
        self.expect_lock_event(lambda: self.services.gnome_screensaver_active(True))
        self.services.gnome_screensaver_active(False)

    def test_other_sessions_and_screensavers_turning_off_do_not_lock(self):
        before = self.locks()
        self.services.lock_session(self.services.other_session)
        self.services.freedesktop_screensaver_active(False)
        self.services.gnome_screensaver_active(False)
        # The signals have reached the program before the lock count is asked for.
        self.services.delivered_to(self.s.browser_pid())
        self.assertEqual(self.locks(), before)


class ContextMenus(unittest.TestCase):
    """Right clicks from xdotool. A text field gets a menu (what it holds is
    pinned by the context-menu tests); the page and password fields, hidden
    or shown, get none: no browser menu, whose Reload would lock the vault.

    After each click the page answers a round trip to the native side that
    it started once the click's contextmenu event was over. The engine asks
    the native side for the menu while handling that event, on the same
    channel, so by the round trip's answer a menu to show is already up (the
    text field's shows this) and stays up until it is dismissed."""

    def setUp(self):
        self.s = start_program()
        self.addCleanup(self.s.close)
        self.window = quillory_window()
        add_plain_field(self.s)
        self.s.execute(
            """
            window.menuClicks = 0;
            window.menuClicksAnswered = 0;
            addEventListener("contextmenu", () => {
              const click = ++window.menuClicks;
              setTimeout(() => window.__shell.invoke("test_echo", {}).then(() => { window.menuClicksAnswered = click; }));
            });
            """
        )

    def right_click(self, selector):
        """Right-clicks the middle of the element and waits for the round trip after it."""
        clicks = self.s.execute("return window.menuClicks")
        x, y = self.s.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]",
            selector,
        )
        subprocess.run(["xdotool", "mousemove", "--window", str(self.window), str(x), str(y), "click", "3"],
                       check=True, timeout=DEADLINE)
        self.s.wait_until(f"return window.menuClicksAnswered === {clicks + 1}")

    def dismiss_menus(self):
        """Escape closes a shown menu; the next click then reaches the page again."""
        if popup_menus():
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=DEADLINE)
            wait_until(lambda: not popup_menus(), "the menu to close")

    def test_only_a_text_field_gets_a_menu(self):
        locks = self.s.invoke("test_lock_count")
        self.right_click("#plain-field")
        self.assertEqual(len(popup_menus()), 1, "the text field's menu")
        self.dismiss_menus()

        password = "input[name=new-master-password]"
        for what, selector, prepare in [
            ("the page", "main h1", None),
            ("a password field", password, None),
            # What the Show button of a password does: the mark stays.
            ("a password shown as text", password, f"document.querySelector('{password}').type = 'text'"),
        ]:
            with self.subTest(what=what):
                if prepare:
                    self.s.execute(prepare)
                self.right_click(selector)
                try:
                    self.assertEqual(popup_menus(), [])
                finally:
                    self.dismiss_menus()
        self.assertEqual(self.s.invoke("test_lock_count"), locks)


TIME_OUT_SECONDS = 2  # the blink time-out of CaretBlinkTimeout's desktop


class CaretBlinkTimeout(unittest.TestCase):
    """The caret of a focused field stops blinking, shown, once the desktop's
    blink time-out has passed without input, and blinks again after a key.
    The desktop here blinks fast (GTK's settings file: a 200 ms blink, a 2 s
    time-out), and the input comes from xdotool, as a user's does. The caret
    is watched in the window as the display shows it."""

    def setUp(self):
        config = pathlib.Path(tempfile.mkdtemp(prefix="quillory-config-"))
        (config / "gtk-3.0").mkdir()
        (config / "gtk-3.0" / "settings.ini").write_text(
            "[Settings]\ngtk-cursor-blink=true\ngtk-cursor-blink-time=200\n"
            f"gtk-cursor-blink-timeout={TIME_OUT_SECONDS}\n"
        )
        self.s = start_program(XDG_CONFIG_HOME=os.fspath(config))
        self.addCleanup(self.s.close)
        self.window = quillory_window()
        self.area = add_plain_field(self.s)

    def field_pixels(self):
        """The field's pixels as the display shows them now."""
        import gi

        gi.require_version("Gdk", "3.0")
        gi.require_version("GdkX11", "3.0")
        from gi.repository import Gdk, GdkX11

        Gdk.init([])
        window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), self.window)
        x, y, width, height = self.area
        return bytes(Gdk.pixbuf_get_from_window(window, x, y, width, height).get_pixels())

    def blink_seen(self):
        """Two looks of the field (caret shown, caret hidden), once seen in turn."""
        looks = set()
        deadline = time.monotonic() + DEADLINE
        while len(looks) < 2:
            if time.monotonic() > deadline:
                raise AssertionError("the caret never blinked")
            looks.add(self.field_pixels())
            time.sleep(0.02)
        return looks

    def steady_look(self, seconds=1.5):
        """The field's look once it has stayed the same for `seconds`, many
        blinks of this desktop's caret."""
        deadline = time.monotonic() + DEADLINE
        look, since = self.field_pixels(), time.monotonic()
        while time.monotonic() - since < seconds:
            if time.monotonic() > deadline:
                raise AssertionError("the caret never stopped blinking")
            time.sleep(0.02)
            now = self.field_pixels()
            if now != look:
                look, since = now, time.monotonic()
        return look

    def resting_look(self, shown):
        """The look the caret rests in. On a loaded machine the window may
        miss a few blinks and hold the hidden look for a while: a steady look
        other than `shown` counts only if it is still the one at the deadline,
        so a caret that really rests hidden fails, and a stall does not."""
        deadline = time.monotonic() + DEADLINE
        while True:
            look = self.steady_look()
            if look == shown or time.monotonic() > deadline:
                return look

    def typed_text_painted(self, before):
        """Waits until the display shows a look of the field that none of
        `before` is: the page has its text before the window paints it."""
        deadline = time.monotonic() + DEADLINE
        while self.field_pixels() in before:
            if time.monotonic() > deadline:
                raise AssertionError("the typed text was never painted")
            time.sleep(0.02)

    def click_field(self):
        x, y, width, height = self.area
        subprocess.run(["xdotool", "mousemove", "--window", str(self.window), str(x + width // 2),
                        str(y + height // 2), "click", "1"], check=True, timeout=DEADLINE)
        self.s.wait_until("return document.activeElement?.id === 'plain-field'")

    def test_the_caret_rests_shown_after_the_time_out_and_blinks_again_after_a_key(self):
        self.click_field()
        looks = self.blink_seen()
        # The caret darkens the field where it is drawn: the darker look shows it.
        shown = min(looks, key=sum)
        self.assertEqual(self.resting_look(shown), shown, "the caret at rest is shown")

        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window), "type", "ab"], check=True,
                       timeout=DEADLINE)
        self.s.wait_until("return document.querySelector('#plain-field').value === 'ab'")
        self.typed_text_painted(looks)
        typed = self.blink_seen()
        self.assertTrue(typed.isdisjoint(looks), "the caret blinks after the typed text")
        typed_shown = min(typed, key=sum)
        self.assertEqual(self.resting_look(typed_shown), typed_shown, "and rests shown again")

        # A click at rest gives the caret its blink back as well.
        self.click_field()
        self.blink_seen()
        self.assertEqual(self.s.execute("return document.querySelector('#plain-field').value"), "ab")

    def test_the_caret_blinks_on_while_the_input_method_composes(self):
        self.click_field()
        composition = "document.querySelector('#plain-field').dispatchEvent(new CompositionEvent(arguments[0]))"
        self.s.execute(composition, "compositionstart")
        looks = self.blink_seen()
        # Well past the time-out, the caret still blinks.
        time.sleep(2 * TIME_OUT_SECONDS)
        self.assertEqual(self.blink_seen(), looks)
        self.s.execute(composition, "compositionend")
        self.assertEqual(self.steady_look(), min(looks, key=sum), "the caret rests once the composition ends")


class FirstScreen(unittest.TestCase):
    """The page's first screen: on a fresh HOME, the one that creates the
    vault; the unlock screen when the command layer cannot say (the page's
    answer to any failure)."""

    def test_a_screenshot_of_the_window_shows_the_first_screen(self):
        s = start_program()
        try:
            heading = s.wait_until(
                "const h = document.querySelector('main h1'); return h !== null && h.textContent"
            )
            # Its fonts are in and a frame with them has been drawn.
            s.execute_async(
                "const done = arguments[arguments.length - 1];"
                "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));"
            )
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            page = ARTIFACTS / "first-screen-page.png"
            page.write_bytes(s.screenshot_png())
            window = ARTIFACTS / "first-screen-window.png"
            ours = quillory_window()
            capture_settled_display(window, ours)
            for image in (page, window):
                self.assertEqual(image.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
                self.assertGreater(image.stat().st_size, 2000)
            exists = s.invoke("vault_exists")
            expected = "Create your vault" if exists == ("resolved", False) else "Quillory"
            self.assertEqual(heading, expected, f"vault_exists answered {exists}")
            print(f"screenshots: {page} {window} ({heading})")
        finally:
            s.close()


def add_plain_field(s):
    """Adds a plain text field, #plain-field, at the top left of the first
    screen once it is up, and gives its left, top, width and height."""
    s.wait_until("return document.querySelector('main h1')?.textContent === 'Create your vault'")
    return s.execute(
        """
        const field = document.createElement("input");
        field.id = "plain-field";
        field.style.cssText = "position: fixed; left: 16px; top: 16px; width: 240px; height: 32px";
        document.body.append(field);
        const r = field.getBoundingClientRect();
        return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
        """
    )


def quillory_window(program=None):
    """The X id of the visible Quillory window, once it is there. With the
    `program` (a Popen) that should show it, a program that ends first fails
    at once, with its exit status and error output.

    xdotool's search fails with BadWindow when a window it is looking at goes
    away meanwhile (WebKit maps and drops helper windows at start-up), so a
    failed search is tried again until the deadline.
    """
    deadline = time.monotonic() + DEADLINE
    while True:
        found = visible_quillory_windows()
        if found:
            return found[0]
        if program is not None and program.poll() is not None:
            errors = program.stderr.read() if program.stderr is not None else ""
            raise AssertionError(
                f"the program ended (status {program.returncode}) before its window appeared:\n{errors}"
            )
        if time.monotonic() > deadline:
            raise AssertionError("no visible Quillory window appeared")
        time.sleep(0.05)


def popup_menus():
    """The X ids of the popup menus shown on the display now."""
    listed = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, timeout=DEADLINE).stdout
    shown = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", listed, re.MULTILINE):
        # A window may go away between the listing and these questions.
        state = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, timeout=DEADLINE).stdout
        if "Map State: IsViewable" not in state:
            continue
        kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=DEADLINE).stdout
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in kind:
            shown.append(int(window, 16))
    return shown


def end_if_still_there(pid):
    """Kills a process the test stopped, should the program have left it."""
    if not process_name(pid).startswith("WebKitWebProces"):
        return  # gone, and its id maybe taken
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def wait_until(condition, what, poll=0.05):
    """Waits until `condition()` gives a true value, and gives it."""
    deadline = time.monotonic() + DEADLINE
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(poll)


def visible_quillory_windows():
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Quillory$"],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        timeout=DEADLINE,
    ).stdout.split()
    return [int(w) for w in found]


def focused_window():
    """The X window that has the keyboard focus, or None."""
    got = subprocess.run(
        ["xdotool", "getwindowfocus", "-f"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=DEADLINE
    )
    text = got.stdout.strip()
    return int(text) if got.returncode == 0 and text else None


def send_close_request(window_id):
    """WM_DELETE_WINDOW, as a window manager's close button sends it."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [
            ("type", ctypes.c_int),
            ("serial", ctypes.c_ulong),
            ("send_event", ctypes.c_int),
            ("display", ctypes.c_void_p),
            ("window", ctypes.c_ulong),
            ("message_type", ctypes.c_ulong),
            ("format", ctypes.c_int),
            ("data", ctypes.c_long * 5),
        ]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def window_icons(window_id):
    """The window's _NET_WM_ICON: {(width, height): [ARGB pixel, ...]}."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
    ]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    try:
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = x11.XGetWindowProperty(
            display, window_id, x11.XInternAtom(display, b"_NET_WM_ICON", 0), 0, 1 << 20, 0, 0,
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
            ctypes.byref(remaining), ctypes.byref(data),
        )
        if status != 0 or not data.value:
            return {}
        # Format 32 arrives as one C long per value.
        values = [v & 0xFFFFFFFF for v in ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[: count.value]]
        x11.XFree(data)
    finally:
        x11.XCloseDisplay(display)
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons[(width, height)] = values[2 : 2 + width * height]
        values = values[2 + width * height :]
    return icons


def argb_pixels(png):
    """The image's pixels as _NET_WM_ICON holds them (not premultiplied ARGB)."""
    import gi

    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    image = GdkPixbuf.Pixbuf.new_from_file(png).add_alpha(False, 0, 0, 0)
    data, stride = image.get_pixels(), image.get_rowstride()
    pixels = []
    for y in range(image.get_height()):
        for x in range(image.get_width()):
            r, g, b, a = data[y * stride + 4 * x : y * stride + 4 * x + 4]
            pixels.append(a << 24 | r << 16 | g << 8 | b)
    return pixels


def root_window_id():
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11

    Gdk.init([])
    return GdkX11.X11Window.get_xid(Gdk.get_default_root_window())


def capture_settled_display(path, window_id):
    """The whole X display, as the user would see it, saved as PNG once the
    window has been drawn: not all one colour, and alike in two captures in a row."""
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11

    Gdk.init([])
    root = Gdk.get_default_root_window()
    window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), window_id)
    deadline = time.monotonic() + DEADLINE
    previous = None
    while True:
        pixels = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height()).get_pixels()
        drawn = len(set(pixels[i : i + 3] for i in range(0, len(pixels) - 2, 3 * 101))) > 1
        if drawn and pixels == previous:
            break
        if time.monotonic() > deadline:
            raise AssertionError("the window was never drawn")
        previous = pixels
        time.sleep(0.05)
    display = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    display.savev(os.fspath(path), "png", [], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
