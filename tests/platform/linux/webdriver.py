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
    def __init__(self, binary, args=(), env=None, timeout=2 * DEADLINE):
        self.timeout = timeout  # of one request to the driver
        port = _free_port()
        self._driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=env,
        )
        self._base = f"http://127.0.0.1:{port}"
        self._wait_for_driver()
        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": os.fspath(binary), "args": list(args)},
                }
            }
        }
        try:
            self.id = self._request("POST", "/session", capabilities)["sessionId"]
            # Asynchronous scripts wait for the page's own events; their
            # in-page fallbacks, which give up after DEADLINE, come first.
            self._session("POST", "/timeouts", {"script": 2 * DEADLINE * 1000})
        except Exception:
            self.close()
            raise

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
        """The process id of the program the driver started."""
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
