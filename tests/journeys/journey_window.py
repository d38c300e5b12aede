"""The real Quillory window as a user meets it, for the end-to-end journeys.

Window starts the program built with its automation switch (and its test
commands) on a fresh HOME, under WebKitWebDriver (tests/platform/linux/
webdriver.py), and offers what a journey does with it:

- finding controls the way assistive technology does: by role and
  accessible name. The page is searched with a small accessible-name
  computation in JavaScript, and the one element found is then checked
  against the role and the label that WebKit's own accessibility tree
  computes (WebDriver's computedrole and computedlabel), so a control whose
  name a screen reader would not announce is not found;
- clicking with the driver's pointer, typing and pressing keys with its
  keyboard (real events, so the page's own key handling runs);
- screenshots of each screen, kept under $QUILLORY_ARTIFACTS/journeys/,
  each after a check that every control on it has an accessible name;
- the files of the data directory, and the clipboard read back with xclip.

Every wait polls a condition against one generous deadline (DEADLINE of
webdriver.py); nothing waits a fixed time. Page errors, unhandled
rejections and policy violations are recorded from the first load and on
every page after it, for the journeys to assert that there were none.

Every lock that reaches the lock screen, and every reload, replaces the page
by a fresh one (a new browsing context for the driver):
`wait_fresh_lock_screen` follows it there, keeping what the old page
recorded.

Run under tests/platform/linux/desktop_session.sh with /usr/bin/python3.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "linux"))
from webdriver import DEADLINE, Session, WebDriverError  # noqa: E402

BINARY = os.environ.get("QUILLORY_AUTOMATION_BINARY", "")
ARTIFACTS = pathlib.Path(os.environ.get("QUILLORY_ARTIFACTS", tempfile.gettempdir())) / "journeys"

# Unlock and create derive a key at 256 MiB and 3 passes: seconds under the
# sanitizers on a loaded machine. Waits that follow one get this deadline.
KEY_DEADLINE = 4 * DEADLINE

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

KEYS = {
    "Backspace": "\ue003",
    "Tab": "\ue004",
    "Enter": "\ue007",
    "Shift": "\ue008",
    "Control": "\ue009",
    "Escape": "\ue00c",
    "Space": "\ue00d",
    "End": "\ue010",
    "Home": "\ue011",
    "ArrowLeft": "\ue012",
    "ArrowUp": "\ue013",
    "ArrowRight": "\ue014",
    "ArrowDown": "\ue015",
}

# The accessible-name computation in the page: role candidates by the HTML
# element's implicit role or its role attribute, names by aria-labelledby,
# aria-label, the control's labels, the content (for the roles named from
# it), then title and placeholder. Elements hidden from assistive
# technology (aria-hidden, inert, not rendered) are no candidates.
FINDER = r"""
const [role, wanted, within] = arguments;
const implicitRoles = {
  button: "button, input[type=button], input[type=submit], input[type=reset]",
  link: "a[href]",
  textbox: "input:not([type]), input[type=text], input[type=email], input[type=password], input[type=url], input[type=tel], textarea",
  searchbox: "input[type=search]",
  checkbox: "input[type=checkbox]",
  combobox: "select:not([multiple])",
  slider: "input[type=range]",
  heading: "h1, h2, h3, h4, h5, h6",
  navigation: "nav",
  main: "main",
  complementary: "aside",
  region: "section[aria-label], section[aria-labelledby]",
  form: "form[aria-label], form[aria-labelledby]",
  group: "fieldset, details",
  list: "ul, ol",
  listitem: "li",
  article: "article",
  summary: "summary",
};
const namedFromContent = new Set(["button", "link", "heading", "tab", "menuitem", "listitem", "checkbox", "cell", "summary"]);
const hidden = (el) => el.closest("[aria-hidden=true], [inert]") !== null || el.getClientRects().length === 0 ||
  getComputedStyle(el).visibility === "hidden";
const controlValue = (el) => {
  if (el instanceof HTMLSelectElement) return el.selectedOptions[0]?.textContent ?? "";
  if (el instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit"].includes(el.type)) return el.value;
  if (el instanceof HTMLTextAreaElement) return el.value;
  return null;
};
const textOf = (node, self) => {
  let out = "";
  for (const child of node.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) { out += child.data; continue; }
    if (child.nodeType !== Node.ELEMENT_NODE || child === self) continue;
    if (child.getAttribute("aria-hidden") === "true" || getComputedStyle(child).display === "none") continue;
    const value = controlValue(child);
    if (value !== null) { out += " " + value + " "; continue; }
    const label = child.getAttribute("aria-label");
    if (label && label.trim()) { out += " " + label + " "; continue; }
    const block = getComputedStyle(child).display !== "inline";
    out += (block ? " " : "") + textOf(child, self) + (block ? " " : "");
  }
  return out;
};
const tidy = (text) => text.replace(/\s+/g, " ").trim();
const nameOf = (el, role) => {
  const by = el.getAttribute("aria-labelledby");
  if (by) return tidy(by.split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean).map((ref) => textOf(ref, el)).join(" "));
  const label = el.getAttribute("aria-label");
  if (label && label.trim()) return tidy(label);
  if (el.labels && el.labels.length > 0) return tidy([...el.labels].map((l) => textOf(l, el)).join(" "));
  if (el instanceof HTMLFieldSetElement) { const legend = el.querySelector(":scope > legend"); if (legend) return tidy(textOf(legend)); }
  if (el instanceof HTMLDetailsElement) { const summary = el.querySelector(":scope > summary"); if (summary) return tidy(textOf(summary)); }
  if (namedFromContent.has(role)) { const text = tidy(textOf(el)); if (text) return text; }
  if (el instanceof HTMLInputElement && ["button", "submit", "reset"].includes(el.type)) return tidy(el.value);
  return tidy(el.getAttribute("title") || el.getAttribute("placeholder") || "");
};
const matches = (name) => typeof wanted === "string" ? name === wanted : new RegExp(wanted.pattern).test(name);
const root = within || document;
const selector = `[role~="${role}"]` + (implicitRoles[role] ? `, :is(${implicitRoles[role]}):not([role])` : "");
try {
  return [...root.querySelectorAll(selector)].filter((el) => !hidden(el) && matches(nameOf(el, role)));
} catch (error) {
  return "the finder failed: " + error + " " + error.stack;
}
"""


def as_wanted(name):
    """A name for FINDER: a text matched exactly, or a compiled pattern."""
    if isinstance(name, re.Pattern):
        return {"pattern": name.pattern}
    return name


class Window:
    """One program on a fresh HOME, driven through its window."""

    def __init__(self, journey, reduced_motion=True, home=None, extra_env=None):
        self.journey = journey
        self.shots = 0
        self.home = pathlib.Path(home or tempfile.mkdtemp(prefix="quillory-journey-"))
        self._own_home = home is None
        self.data = self.home / "Library" / "Application Support" / "Quillory"
        env = dict(os.environ)
        env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        env["HOME"] = os.fspath(self.home)
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        # GTK's animation setting is what WebKitGTK reports as
        # prefers-reduced-motion; the lock screen then hands the vault over
        # without its logo animation.
        config = self.home / ".config"
        (config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
        animations = "0" if reduced_motion else "1"
        (config / "gtk-3.0" / "settings.ini").write_text(f"[Settings]\ngtk-enable-animations={animations}\n")
        env["XDG_CONFIG_HOME"] = os.fspath(config)
        env.update(extra_env or {})
        self.s = Session(BINARY, ["--automation", "--test-commands"], env=env)
        self.earlier_problems = []  # recorded by pages that have been replaced
        self.wait_for_page()

    def close(self):
        self.s.close()
        if self._own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    # ---- the page ----

    def wait_for_page(self):
        """Waits for a loaded page and starts recording its errors."""
        self.s.wait_until("return document.readyState === 'complete' && typeof window.__shell === 'object'")
        self.page = self.s.page_handle()
        self.s.execute(
            """
            if (window.__journeyProblems) return;
            const problems = [];
            Object.defineProperty(window, "__journeyProblems", { value: problems });
            addEventListener("error", (e) => problems.push("error: " + e.message));
            addEventListener("unhandledrejection", (e) => problems.push("unhandled rejection: " + String(e.reason)));
            document.addEventListener("securitypolicyviolation", (e) => problems.push("policy: " + e.violatedDirective));
            """
        )

    def problems(self):
        return self.earlier_problems + self.page_problems()

    def page_problems(self):
        return self.s.execute("return window.__journeyProblems ? [...window.__journeyProblems] : ['no recorder']")

    def follow_fresh_page(self, timeout=KEY_DEADLINE):
        """Drives the page that replaces the current one, once it has
        loaded, and records its errors; the old page's are kept."""
        try:
            self.earlier_problems += self.page_problems()
        except WebDriverError:
            pass  # already gone: what it recorded since the last look is lost
        self.s.wait_for_fresh_page(self.page, timeout)
        self.wait_for_page()

    def js(self, script, *args):
        return self.s.execute(script, *args)

    def wait(self, script, timeout=DEADLINE, *args):
        return self.s.wait_until(script, timeout, *args)

    def reload(self):
        """Reloads the page; a fresh one replaces it."""
        self.s.refresh()
        self.follow_fresh_page()

    # ---- finding by role and name ----

    def find_all(self, role, name, within=None):
        found = self.s.execute(FINDER, role, as_wanted(name), within)
        if isinstance(found, str):
            raise AssertionError(found)
        return found

    def find(self, role, name, within=None, timeout=DEADLINE):
        """The one visible element with this role and accessible name, once
        there is exactly one; checked against WebKit's accessibility tree."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.find_all(role, name, within)
            if len(found) == 1:
                element = found[0]
                try:
                    self.check_accessible(element, role, name)
                    return element
                except WebDriverError:
                    pass  # replaced by a new render meanwhile: look again
            if time.monotonic() > deadline:
                raise AssertionError(f"found {len(found)} elements with role {role} and name {name!r}")
            time.sleep(0.05)

    def exists(self, role, name, within=None):
        return len(self.find_all(role, name, within)) > 0

    def check_accessible(self, element, role, name):
        element_id = element[ELEMENT]
        computed_role = self.s._session("GET", f"/element/{element_id}/computedrole")
        computed_label = self.s._session("GET", f"/element/{element_id}/computedlabel")
        wanted = name.pattern if isinstance(name, re.Pattern) else name
        # WebKit differs from the ARIA mapping in two harmless ways: a select
        # box is a pop-up button, and a control inside its label is named by
        # the label followed by the control's own value ("Theme Dark",
        # "Username admin").
        own_value = self.s.execute(
            "const e = arguments[0];"
            "if (e instanceof HTMLSelectElement) return e.selectedOptions[0]?.textContent ?? '';"
            "if (e instanceof HTMLTextAreaElement) return e.value;"
            "if (e instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit', 'reset'].includes(e.type))"
            "  return e.value;"
            "return null;",
            element,
        )
        if role == "summary" and computed_role == "":
            computed_role = "summary"  # WebKit has no ARIA role for a disclosure's summary
        labels = [computed_label]
        if own_value:
            labels.append(computed_label.removesuffix(" " + own_value))
            if role == "combobox" and computed_role == "button":
                computed_role = "combobox"
        # Letter case set by the stylesheet (text-transform) shows in the
        # computed label; it is presentation, not the name.
        if isinstance(name, re.Pattern):
            label_fits = any(re.search(name.pattern, label, re.IGNORECASE) for label in labels)
        else:
            label_fits = any(label.casefold() == name.casefold() for label in labels)
        if computed_role != role or not label_fits:
            raise AssertionError(
                f"WebKit exposes the control found as {role} {wanted!r} as {computed_role} {computed_label!r}"
            )

    # ---- pointer and keyboard ----

    def click(self, role, name, within=None, timeout=DEADLINE):
        element = self.find(role, name, within, timeout)
        self.click_element(element)
        return element

    def click_element(self, element):
        """Clicks the element with the pointer, again until the click has
        reached it.

        The driver clicks the point where the element was when it looked;
        the page may move before the click lands (a notice bar above the
        panes goes away after a few seconds and everything moves up), and a
        disabled control takes no click. Each attempt marks itself with a
        token that only a click event reaching the element records; the
        driver answers once the page has handled the pointer events, so a
        click with no token is one that went elsewhere, and none lands twice.
        """
        deadline = time.monotonic() + DEADLINE
        attempt, last_error = 0, None
        while True:
            attempt += 1
            token = f"click-{attempt}-{time.monotonic_ns()}"
            self.s.execute(
                "const [e, token] = arguments;"
                "e.addEventListener('click', () => { window.__journeyClick = token; }, { capture: true, once: true });",
                element,
                token,
            )
            try:
                self.s._session("POST", f"/element/{element[ELEMENT]}/click", {})
                if self.s.execute("return window.__journeyClick === arguments[0]", token):
                    return
            except WebDriverError as error:
                # Covered while a notice slides in, or not yet in view.
                if "stale" in str(error):
                    raise
                last_error = error
            if time.monotonic() > deadline:
                raise AssertionError(f"no click reached the element after {attempt} attempts ({last_error})")
            time.sleep(0.05)

    def type(self, role, name, text, within=None, replace=True):
        """Focuses the field and types `text` with the keyboard, after
        selecting and deleting what it held when `replace` is true."""
        element = self.find(role, name, within)
        self.click_element(element)
        if replace:
            self.chord("Control", "a")
            self.press("Backspace")
        self.keys(text)
        return element

    def keys(self, text):
        """Types `text` into whatever has the focus."""
        actions = []
        for character in text:
            actions += [{"type": "keyDown", "value": character}, {"type": "keyUp", "value": character}]
        self._perform(actions)

    def press(self, *names):
        """Presses and releases each named key in turn (KEYS)."""
        actions = []
        for name in names:
            key = KEYS.get(name, name)
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self._perform(actions)

    def chord(self, modifier, key):
        modifier, key = KEYS.get(modifier, modifier), KEYS.get(key, key)
        self._perform(
            [
                {"type": "keyDown", "value": modifier},
                {"type": "keyDown", "value": key},
                {"type": "keyUp", "value": key},
                {"type": "keyUp", "value": modifier},
            ]
        )

    def _perform(self, actions):
        self.s._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.s._session("DELETE", "/actions")

    def focused(self):
        """(role attribute or tag, accessible name) of the focused element."""
        return self.s.execute(
            "const e = document.activeElement;"
            "return [e.getAttribute('role') || e.tagName.toLowerCase(), e.getAttribute('aria-label') || e.textContent.trim()];"
        )

    def choose(self, label, option_text, within=None):
        """Chooses an option of the select box `label` (a combobox) by its text."""
        select = self.find("combobox", label, within)
        # The options of a closed select box are not rendered, and WebKit
        # names none of them: they are found by their text.
        option = self.s.execute(
            "return [...arguments[0].options].find(o => o.textContent === arguments[1]) ?? null", select, option_text
        )
        if option is None:
            raise AssertionError(f"{label!r} has no option {option_text!r}")
        self.s._session("POST", f"/element/{option[ELEMENT]}/click", {})
        self.wait("return arguments[0].selectedOptions[0]?.textContent === arguments[1]", DEADLINE, select, option_text)

    # ---- what the page shows ----

    def text(self, element):
        return self.s.execute("return arguments[0].textContent", element)

    def wait_text(self, text, role="status", timeout=DEADLINE):
        """Waits for a live region (status or alert) saying `text`."""
        return self.wait(
            "return [...document.querySelectorAll(`[role=${arguments[0]}]`)].some(e => e.textContent.trim() === arguments[1])",
            timeout,
            role,
            text,
        )

    def find_text(self, text, within=None, timeout=DEADLINE):
        """The innermost visible element whose text is `text` (spaces
        collapsed), `within` itself included, once there is one."""
        return self.wait(
            """
            const [text, within] = arguments;
            const tidy = (t) => t.replace(/\\s+/g, " ").trim();
            const root = within || document.body;
            const all = [root, ...root.querySelectorAll("*")].filter(
              (e) => e.getClientRects().length > 0 && tidy(e.textContent) === text);
            return all.find((e) => !all.some((other) => other !== e && e.contains(other))) ?? null;
            """,
            timeout,
            text,
            within,
        )

    def row_titles(self):
        """The titles of the entry list's rows, in order."""
        return self.s.execute(
            "return [...document.querySelectorAll('.entry-list .entry-title-text')].map(e => e.textContent)"
        )

    def wait_rows(self, titles, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while True:
            shown = self.row_titles()
            if shown == titles:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"the list shows {shown}, not {titles}")
            time.sleep(0.05)

    def screenshot(self, screen):
        """Keeps a picture of the page as it is now, numbered in journey order,
        once its fonts are in and a frame has been drawn."""
        self.s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));"
        )
        self.check_controls_named(screen)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.shots += 1
        path = ARTIFACTS / f"{self.journey}-{self.shots:02d}-{screen}.png"
        path.write_bytes(self.s.screenshot_png())
        return path

    def check_controls_named(self, screen):
        """Every control a user can reach on the screen has a name in
        WebKit's accessibility tree: nothing is announced as just "button"."""
        controls = self.s.execute(
            """
            // WebKit gives the content of a closed disclosure boxes of its own,
            // though it draws none of it: such content is out of reach.
            const folded = (e) => {
              const details = e.closest("details:not([open])");
              return details !== null && !(e.closest("summary")?.parentElement === details);
            };
            const reachable = (e) => e.closest("[aria-hidden=true], [inert]") === null && !folded(e) &&
              e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
            return [...document.querySelectorAll(
              "button, a[href], input:not([type=hidden]), select, textarea, summary, " +
              "[role=button], [role=tab], [role=menuitem], [role=checkbox], [role=switch], [role=combobox]"
            )].filter(reachable);
            """
        )
        unnamed = []
        for element in controls:
            try:
                label = self.s._session("GET", f"/element/{element[ELEMENT]}/computedlabel")
            except WebDriverError:
                continue  # gone with a render meanwhile
            if not label.strip():
                unnamed.append(self.s.execute("return arguments[0].outerHTML.slice(0, 160)", element))
        if unnamed:
            raise AssertionError(f"controls without an accessible name on the {screen} screen: {unnamed}")

    # ---- the screens every journey passes ----

    def create_vault(self, password):
        self.wait("return document.querySelector('main.auth h1')?.textContent === 'Create your vault'", KEY_DEADLINE)
        self.screenshot("create")
        self.type("textbox", "Master password", password)
        self.type("textbox", "Confirm master password", password)
        self.click("button", "Create vault")
        self.wait_unlocked()

    def unlock(self, password, expect_open=True):
        """Types the master password and sends the form with Enter."""
        self.wait_locked()
        self.type("textbox", "Master password", password)
        self.press("Enter")
        if expect_open:
            self.wait_unlocked()

    def wait_unlocked(self):
        self.find("region", "Entries", timeout=KEY_DEADLINE)

    def wait_locked(self):
        # The lock screen's heading, in its main element of class "auth": the
        # unlocked view's main holds a hidden page heading of the same name.
        self.wait("return document.querySelector('main.auth h1')?.textContent === 'Quillory'", KEY_DEADLINE)

    def wait_fresh_lock_screen(self, timeout=KEY_DEADLINE):
        """Waits for the lock screen of the fresh page that follows a lock."""
        self.follow_fresh_page(timeout)
        self.wait_locked()

    def lock_by_button(self):
        self.click("button", "Lock")
        self.wait_fresh_lock_screen()

    def open_settings(self, tab="Settings"):
        """Opens the Settings panel; the Data tab is reached with the arrow
        key from the focused Settings tab."""
        self.click("button", "Settings")
        panel = self.find("region", "Settings")
        if tab == "Data":
            self.click("tab", "Settings")
            self.press("ArrowRight")
            self.wait(
                "const t = document.activeElement;"
                "return t.id === 'settings-tab-data' && t.getAttribute('aria-selected') === 'true'"
            )
        return panel

    def close_overlay(self):
        self.click("button", "Close")
        self.find_text("Select an entry.")

    def rest_motion(self):
        """The mascot's rest motion as it stands: the transforms of the
        figure (breathing) and of its eyes (blinking)."""
        return self.s.execute(
            "const figure = document.querySelector('.quillory-mascot > svg');"
            "const eyes = document.querySelector('.quillory-mascot [data-part=eyes]');"
            "return [figure.style.transform, eyes.style.transform];"
        )

    def wait_rest_motion(self):
        """Waits for the mascot's rest motion to take its next step."""
        before = self.rest_motion()
        return wait_for(lambda: self.rest_motion() != before, "the mascot to move at rest")

    # ---- the native side's files and the desktop ----

    def web_processes(self):
        """The process ids of the program's web processes."""
        from memory_scan import process_name, process_tree

        return {p for p in process_tree(self.s.browser_pid()) if process_name(p).startswith("WebKitWebProces")}

    def window_id(self):
        """The X id of the program's visible window."""
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.s.browser_pid())],
            capture_output=True,
            text=True,
            timeout=DEADLINE,
        ).stdout.split()
        if len(found) != 1:
            raise AssertionError(f"expected one visible window of the program, found {found}")
        return found[0]

    def press_through_display(self, key):
        """Presses `key` (an X key name) as a user does: through the display,
        into the window given the focus. The program's window sees this
        input; the driver's input reaches the page alone."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window_id(), "key", key], check=True,
                       timeout=DEADLINE)

    def minimise(self):
        """Unmaps the window, as a window manager does with a window it
        minimises (Xvfb has none); waits for the page to see itself hidden."""
        self._minimised = self.window_id()
        subprocess.run(["xdotool", "windowunmap", "--sync", self._minimised], check=True, timeout=DEADLINE)
        self.wait("return document.visibilityState === 'hidden'")

    def show_again(self):
        """Maps the window that minimise() unmapped; waits for the page to see itself shown."""
        subprocess.run(["xdotool", "windowmap", "--sync", self._minimised], check=True, timeout=DEADLINE)
        self.wait("return document.visibilityState === 'visible'")

    def vault_file(self):
        return self.data / "vault.json"

    def vault_version(self):
        """Tells one written vault.json from the next: each save renames a
        new file into place."""
        info = self.vault_file().stat()
        return (info.st_ino, info.st_mtime_ns, info.st_size)

    def wait_saved(self, before, timeout=DEADLINE):
        """Waits until vault.json is no longer the file `before` names."""
        return wait_for(lambda: self.vault_version() != before, "the vault to be saved", timeout)

    def invoke(self, command, args=None):
        state, value = self.s.invoke(command, args)
        if state != "resolved":
            raise AssertionError(f"{command} was rejected: {value}")
        return value

    def queue_file_choice(self, path):
        """The next file panel answers `path` (None: cancelled)."""
        self.invoke("test_queue_file_choice", {"path": None if path is None else os.fspath(path)})


def clipboard_text():
    """The clipboard's text, or None when nobody offers any.

    A request that reaches the owner just as it gives the clipboard up is
    never answered (GTK ignores requests for a selection it no longer owns),
    and xclip has no timeout of its own: such a request is asked again.
    """
    deadline = time.monotonic() + DEADLINE
    while True:
        with tempfile.TemporaryFile() as out:
            try:
                done = subprocess.run(
                    ["xclip", "-selection", "clipboard", "-o"], stdout=out, stderr=subprocess.DEVNULL, timeout=5
                )
            except subprocess.TimeoutExpired:
                if time.monotonic() > deadline:
                    raise
                continue
            out.seek(0)
            text = out.read().decode()
        return text if done.returncode == 0 else None


def wait_for(condition, what, timeout=DEADLINE):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)
