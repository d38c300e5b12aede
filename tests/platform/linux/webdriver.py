"""A small W3C WebDriver client for WebKitWebDriver, on the standard library.

Session(binary, args) starts WebKitWebDriver on a free local port and opens a
session whose browser is `binary` (the program built with its automation
switch). The program's own web view is the session's only browsing context.

Every wait polls its condition and returns as soon as it holds; the deadlines
(DEADLINE seconds) are far beyond what a step takes on a loaded machine, so
only a fault reaches them.

After a lock the program replaces its page by a fresh one in a web view of
its own: the driver's browsing context changes, and `wait_for_fresh_page`
follows it there. Until then commands go to the old page; once it has gone,
they fail with "no such window".

The driver ends its session when the web process of the page it drives
ends. A test that ends one starts the program itself, with the driver
attached to it (Session(..., attach=True)), and opens a new session on the
same program afterwards (`reconnect`).
"""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


DEADLINE = 60


class WebDriverError(Exception):
    pass


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    def __init__(self, binary, args=(), env=None, timeout=2 * DEADLINE, attach=False):
        """The driver starts `binary` with `args`; with `attach`, this starts
        it (its remote inspector on a free local port) and the driver
        attaches to it, so that the program outlives the driver's session."""
        self.timeout = timeout  # of one request to the driver
        self._program = None
        port = _free_port()
        driver = ["WebKitWebDriver", f"--port={port}"]
        options = {"binary": os.fspath(binary), "args": list(args)}
        if attach:
            inspector = f"127.0.0.1:{_free_port()}"
            self._program = subprocess.Popen(
                [os.fspath(binary), *args], env=dict(env or os.environ, WEBKIT_INSPECTOR_SERVER=inspector)
            )
            # The driver keeps a session whose page's process ended as
            # active; a new one replaces it.
            driver += [f"--target={inspector}", "--replace-on-new-session"]
            options = {}
        self._driver = subprocess.Popen(driver, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self._base = f"http://127.0.0.1:{port}"
        self._capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}
        try:
            self._wait_for_driver()
            self._open()
        except Exception:
            self.close()
            raise

    def _open(self):
        """A new session. An attached driver is refused until the program's
        inspector listens, and after a session has ended until the program
        has let it go: both are tried again until the deadline."""
        deadline = time.monotonic() + DEADLINE
        while True:
            try:
                self.id = self._request("POST", "/session", self._capabilities)["sessionId"]
                break
            except WebDriverError:
                if self._program is None or time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        # Asynchronous scripts wait for the page's own events; their
        # in-page fallbacks, which give up after DEADLINE, come first.
        self._session("POST", "/timeouts", {"script": 2 * DEADLINE * 1000})

    def reconnect(self):
        """A new session on the same (attached) program, driving its page
        now, once the old session has ended."""
        assert self._program is not None, "only an attached session can reconnect"
        self._open()
        self.wait_until("return document.readyState === 'complete' && typeof window.__shell === 'object'")

    # ---- plumbing ----

    def _wait_for_driver(self):
        deadline = time.monotonic() + DEADLINE
        while True:
            try:
                self._request("GET", "/status")
                return
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            self._base + path, data=data, method=method, headers={"Content-Type": "application/json"}
        )
        try:
            with urllib.request.urlopen(request, timeout=self.timeout) as response:
                reply = json.loads(response.read())
        except urllib.error.HTTPError as error:
            reply = json.loads(error.read())
        value = reply.get("value")
        if isinstance(value, dict) and "error" in value:
            raise WebDriverError(f"{value['error']}: {value.get('message', '')}")
        return value

    def _session(self, method, path, body=None):
        return self._request(method, f"/session/{self.id}{path}", body)

    def _stop_driver(self):
        if self._driver.poll() is None:
            self._driver.terminate()
            try:
                self._driver.wait(10)
            except subprocess.TimeoutExpired:
                self._driver.kill()

    # ---- commands ----

    def execute(self, script, *args):
        """Runs `script` as a function body in the page and returns its value."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Like execute; the script ends by calling arguments[arguments.length - 1](value)."""
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls window.__shell.invoke; returns ("resolved", value) or ("rejected", reason)."""
        return tuple(
            self.execute_async(
                "const done = arguments[arguments.length - 1];"
                "window.__shell.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1])"
                "  .then(v => done(['resolved', v]), e => done(['rejected', e]));",
                command,
                args,
            )
        )

    def browser_pid(self):
        """The process id of the program the driver started (or attached to)."""
        if self._program is not None:
            return self._program.pid
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == self._driver.pid:
                return int(entry)
        raise WebDriverError("the driver has started no program")

    def page_handle(self):
        """The driver's handle of the page it drives now."""
        return self._session("GET", "/window")

    def wait_for_fresh_page(self, old_handle, timeout=DEADLINE):
        """Waits until the page `old_handle` has been replaced by a fresh one,
        drives that one, and waits until it has loaded with its bridge."""
        deadline = time.monotonic() + timeout
        while True:
            handles = self._session("GET", "/window/handles")
            if old_handle not in handles and len(handles) == 1:
                self._session("POST", "/window", {"handle": handles[0]})
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"the page was not replaced: {handles}")
            time.sleep(0.05)
        self.wait_until(
            "return document.readyState === 'complete' && typeof window.__shell === 'object'",
            max(1, deadline - time.monotonic()),
        )

    def url(self):
        return self._session("GET", "/url")

    def refresh(self):
        """Reloads the page as the page's own reload does. The program answers
        a reload with a fresh page in a new browsing context (see
        wait_for_fresh_page); the driver's refresh command would wait for the
        old one to load again, in vain."""
        self.execute("location.reload()")

    def window_rect(self):
        return self._session("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self._session("POST", "/window/rect", rect)

    def screenshot_png(self):
        """A picture of the page as it is drawn. The driver takes it at the
        page's next paint, and a page at rest paints nothing when the web
        view draws without compositing: while the request runs, the page
        repaints every 50 ms a change that draws nothing (a transparent
        outline of the root element, switched between two widths)."""
        self.execute(
            "const root = document.documentElement;"
            "let wide = false;"
            "window.__driverRepaint = setInterval(() => {"
            "  wide = !wide; root.style.outline = `${wide ? 1 : 0}px solid transparent`;"
            "}, 50);"
        )
        try:
            return base64.b64decode(self._session("GET", "/screenshot"))
        finally:
            self.execute(
                "clearInterval(window.__driverRepaint);"
                "delete window.__driverRepaint;"
                "document.documentElement.style.removeProperty('outline');"
            )

    def wait_until(self, script, timeout=DEADLINE, *args):
        """Polls `script` in the page until it returns a true value; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for: {script}")
            time.sleep(0.05)

    def close(self):
        try:
            if hasattr(self, "id"):
                self._request("DELETE", f"/session/{self.id}")
        except (WebDriverError, urllib.error.URLError, ConnectionError, TimeoutError):
            pass  # the program ends with its window; the reply may not come back
        finally:
            self._stop_driver()
            if self._program is not None and self._program.poll() is None:
                self._program.terminate()
                try:
                    self._program.wait(10)
                except subprocess.TimeoutExpired:
                    self._program.kill()
                    self._program.wait()
