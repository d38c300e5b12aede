"""After a lock, no process of the program keeps a password of the vault.

The real program (built with its automation switch) is driven through its
window by WebKitWebDriver, as a user would: the master password is typed
with key events and the form sent with Enter. The vault, made beforehand by
quillory-invoke in a process of its own, holds entries with known
passwords; each run draws fresh ones, so nothing but this run can put them
in memory.

While the vault is unlocked, a scan of the resident memory of every process
of the program (the program, its web process and its network process; see
memory_scan.py) must find every one of those passwords, so the scan is
known to work. After the lock button (which brings a fresh page in a new web
process) and two seconds, the same scan must find none of them, in UTF-8 or
UTF-16LE. A failure lists every hit with its address, the memory region that
holds it and the bytes around it.

The same holds for a lock that comes while a save waits for another process
that holds the data directory's lock (this test process takes it with
flock): the lock screen comes while that process still holds the lock, the
window answers throughout, and once the lock is free the vault opens again
with one of the two contents.

LockBesideSlowWork and LockBesideAFingerprintPrompt lock the screen (a mock
screensaver turning on) while the program's own work is held where it is
slow: a save's flush to the disk (held by the test commands' seam), and the
fingerprint prompt of enabling fingerprint unlock (a mock fingerprint
service whose reader is never touched, stopped during the lock so that the
prompt cannot end). Each time the lock screen comes in a fresh page and the
window answers while that work is still held, and the session is gone; the
lock also ends the prompt, which releases the reader once the service
answers again.

SecretsAfterNavigation has the unlocked page navigate itself by script
(location.assign, location.replace): the page is started afresh as after a
reload, and two seconds later, and after history.back(), the same scan must
find no password.

FreshPagesThatDie kills the fresh page's web process after the lock
button, and its next try's: 8 s later the unlocked page's web process must
be gone and the same scan must find no password.

CrashedWebProcess kills the web process of the unlocked page instead: the
program must live on, with the session ended and a fresh lock screen in a
new web process, and the same scan must find no password. The driver
ends its session with the page's process, so this test starts the program
itself and attaches a new session afterwards (see webdriver.py).

Run through desktop_session.sh with /usr/bin/python3. The environment names
the program (QUILLORY_AUTOMATION_BINARY) and the command harness
(QUILLORY_INVOKE_BINARY).
"""

import fcntl
import json
import os
import secrets
import shutil
import signal
import string
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbus  # noqa: E402
from desktop_mocks import MockedServices  # noqa: E402
from memory_scan import process_name, process_tree, scan  # noqa: E402
from web_processes import end_next_web_process  # noqa: E402
from webdriver import DEADLINE, Session  # noqa: E402

BINARY = os.environ.get("QUILLORY_AUTOMATION_BINARY", "")
FPRINTD_MOCK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fprintd_mock.py")
INVOKE = os.environ.get("QUILLORY_INVOKE_BINARY", "")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ENTER = "\ue007"

# Unlock derives a key at 256 MiB and 3 passes: seconds under the sanitizers
# on a loaded machine.
KEY_DEADLINE = 4 * DEADLINE
SETTLE_SECONDS = 2  # between the lock and the scan, as the check is specified
# Between the loss of the last fresh page that dies and the checks: the
# unlocked page's web process is gone, and no copy is left, by then.
AFTER_LOSSES_SECONDS = 8


def random_text(length, alphabet=string.ascii_letters + string.digits):
    return "".join(secrets.choice(alphabet) for _ in range(length))


def make_vault(home, master_password, passwords):
    """Creates the vault with quillory-invoke and saves one entry for each
    of `passwords` into it."""
    env = dict(os.environ, HOME=home)

    def run(*calls):
        lines = "".join(json.dumps(c) + "\n" for c in calls)
        done = subprocess.run([INVOKE], input=lines, capture_output=True, text=True, env=env, timeout=KEY_DEADLINE)
        replies = [json.loads(line) for line in done.stdout.splitlines()]
        for reply in replies:
            if not reply.get("ok"):
                raise AssertionError(f"quillory-invoke answered {reply}: {done.stderr}")
        return replies

    vault = run({"cmd": "create_vault", "args": {"masterPassword": master_password}})[0]["value"]
    category = vault["categories"][0]["id"]
    vault["entries"] = [entry(index, category, password) for index, password in enumerate(passwords)]
    run({"cmd": "unlock", "args": {"masterPassword": master_password}}, {"cmd": "save_vault", "args": {"vault": vault}})


def entry(index, category_id, password):
    stamp = "2024-05-01T10:00:00.000Z"
    return {
        "id": f"00000000-0000-4000-8000-{index:012d}",
        "title": f"Account {index}",
        "username": f"user{index}@example.com",
        "password": password,
        "urls": [f"https://site{index}.example.com/"],
        "customFields": [],
        "tags": [],
        "categoryId": category_id,
        "projectIds": [],
        "passwordHistory": [],
        "favorite": False,
        "createdAt": stamp,
        "updatedAt": stamp,
    }


def element(session, selector):
    return session._session("POST", "/element", {"using": "css selector", "value": selector})


def type_keys(session, text):
    """Types `text` with key events, as a user at the keyboard."""
    actions = []
    for character in text:
        actions += [{"type": "keyDown", "value": character}, {"type": "keyUp", "value": character}]
    session._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    session._session("DELETE", "/actions")


def wait_for_lock_screen(session):
    session.wait_until(
        "return document.querySelector('main.auth h1')?.textContent === 'Quillory'"
        " && document.querySelector('input[name=master-password]') !== null",
        KEY_DEADLINE,
    )


class UnlockedVault(unittest.TestCase):
    """A vault with known passwords, opened in the real window by typing."""

    attach = False  # see webdriver.Session
    extra_env = {}  # for the program and its processes

    def setUp(self):
        # ASCII, as it is typed; an entry password with letters beyond Latin-1
        # is kept by the web engine in UTF-16, the others in 8-bit text.
        self.master = "Mp-" + random_text(21)
        self.entry_passwords = ["Ep-" + random_text(21), "Ep-" + random_text(12) + "-\u0416\u20ac\u3042-" + random_text(6)]
        self.home = tempfile.mkdtemp(prefix="quillory-memory-")
        self.addCleanup(shutil.rmtree, self.home, True)
        make_vault(self.home, self.master, self.entry_passwords)
        env = dict(os.environ, HOME=self.home, ASAN_OPTIONS="detect_leaks=0", **self.extra_env)
        env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        self.s = Session(BINARY, ["--automation", "--test-commands"], env=env, attach=self.attach)
        self.addCleanup(self.s.close)
        self.program = self.s.browser_pid()

    def secrets(self):
        texts = {"master password": self.master}
        for index, password in enumerate(self.entry_passwords):
            texts[f"entry password {index}"] = password
        return texts

    def element(self, selector):
        return element(self.s, selector)

    def type_keys(self, text):
        type_keys(self.s, text)

    def wait_for_lock_screen(self):
        wait_for_lock_screen(self.s)

    def unlock_by_typing(self):
        self.wait_for_lock_screen()
        field = self.element("input[name=master-password]")
        self.s._session("POST", f"/element/{field[ELEMENT]}/click", {})
        self.type_keys(self.master + ENTER)
        self.s.wait_until(
            "return document.querySelectorAll('.entry-list .entry-row').length === arguments[0]",
            KEY_DEADLINE,
            len(self.entry_passwords),
        )

    def lock_by_button(self):
        button = self.s.execute(
            "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock') ?? null"
        )
        self.assertIsNotNone(button, "no Lock button")
        page = self.s.page_handle()
        self.s._session("POST", f"/element/{button[ELEMENT]}/click", {})
        self.s.wait_for_fresh_page(page, KEY_DEADLINE)
        self.wait_for_lock_screen()

    def scan_program(self):
        return scan(process_tree(self.program), self.secrets(), context=48)

    def web_processes(self):
        return {pid for pid in process_tree(self.program) if process_name(pid).startswith("WebKitWebProces")}

    def assert_no_copies(self, hits, after):
        if hits:
            report = "\n".join(str(hit) for hit in hits)
            self.fail(f"{len(hits)} copies of a password after {after}:\n{report}")

    def hold_data_directory(self):
        """Takes vault.lock as another process would; the returned file holds it until closed."""
        path = os.path.join(self.home, "Library", "Application Support", "Quillory", "vault.lock")
        holder = open(path, "a")
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return holder


class SecretsAfterLock(UnlockedVault):
    def test_a_lock_leaves_no_password_in_any_process_of_the_program(self):
        self.unlock_by_typing()
        found = {hit.label for hit in self.scan_program()}
        self.assertEqual(found, set(self.secrets()), "the scan must find every password while unlocked")

        self.lock_by_button()
        time.sleep(SETTLE_SECONDS)
        self.assert_no_copies(self.scan_program(), "the lock")


    def test_a_lock_while_a_save_waits_for_another_process_is_not_held_up(self):
        self.unlock_by_typing()
        holder = self.hold_data_directory()
        self.addCleanup(holder.close)

        vault_file = os.path.join(self.home, "Library", "Application Support", "Quillory", "vault.json")
        with open(vault_file, "rb") as f:
            stored = f.read()

        # A save from the window: the first entry marked as a favourite.
        row = self.element(".entry-list .entry-row")
        self.s._session("POST", f"/element/{row[ELEMENT]}/click", {})
        star = self.s.wait_until("return document.querySelector('button[aria-label=\"Add to favorites\"]')")
        self.s._session("POST", f"/element/{star[ELEMENT]}/click", {})
        # The page shows the change and its save waits for vault.lock; the
        # window answers meanwhile.
        self.s.wait_until("return document.querySelector('button[aria-label=\"Remove from favorites\"]') !== null")
        for _ in range(5):
            self.assertEqual(self.s.execute("return 1 + 1"), 2)
            time.sleep(0.2)
        with open(vault_file, "rb") as f:
            self.assertEqual(f.read(), stored, "the save went ahead although vault.lock was held")

        started = time.monotonic()
        self.lock_by_button()
        took = time.monotonic() - started
        print(f"lock screen {took:.2f} s after the click, vault.lock still held", file=sys.stderr)
        self.assertEqual(self.s.execute("return 1 + 1"), 2, "the window answers at the lock screen")
        time.sleep(SETTLE_SECONDS)
        self.assert_no_copies(self.scan_program(), "the lock")

        # Once the other process lets go, the vault opens, with or without the
        # favourite: the save of the ended session was given up, so without.
        holder.close()
        self.unlock_by_typing()
        with open(vault_file, "rb") as f:
            self.assertEqual(f.read(), stored, "a save of the ended session was written")


class SecretsAfterNavigation(UnlockedVault):
    """An unlocked page that navigates itself by script to another address
    of the app is started afresh in a new web process, as a reload is: two
    seconds later no process of the program holds a password, and a move
    back through the history brings no vault back."""

    def navigate_and_expect_a_fresh_page(self, how):
        self.unlock_by_typing()
        found = {hit.label for hit in self.scan_program()}
        self.assertEqual(found, set(self.secrets()), "the scan must find every password while unlocked")
        unlocked = self.web_processes()
        page = self.s.page_handle()
        self.s.execute(f"setTimeout(() => location.{how}(arguments[0]), 0)", "quillory://app/index.html?nav=1")
        self.s.wait_for_fresh_page(page, KEY_DEADLINE)
        self.wait_for_lock_screen()
        time.sleep(SETTLE_SECONDS)
        self.assertFalse(self.web_processes() & unlocked, "the unlocked page's web process lives on")
        self.assert_no_copies(self.scan_program(), f"location.{how}")

        self.s.execute("history.back()")
        time.sleep(SETTLE_SECONDS)
        self.wait_for_lock_screen()
        self.assertIsNone(self.s.execute("return document.querySelector('.entry-list')"), "the vault came back")
        self.assert_no_copies(self.scan_program(), "history.back()")

    def test_location_assign(self):
        self.navigate_and_expect_a_fresh_page("assign")

    def test_location_replace(self):
        self.navigate_and_expect_a_fresh_page("replace")


class ScreenLockBesideSlowWork(UnlockedVault):
    """A screen lock does not wait for the program's slow work: the other
    side is held until the checks have passed."""

    fingerprint_reader = False

    def setUp(self):
        # Before the program starts: it finds the mock services through the
        # environment (a screensaver on the session bus, logind on the system
        # bus, and there, where asked for, a fingerprint service whose reader
        # is never touched).
        self.services = MockedServices()
        self.addCleanup(self.services.stop)
        if self.fingerprint_reader:
            self.fprintd, _ = self.services.spawn_server_template(
                FPRINTD_MOCK, {"statuses": dbus.Array([], signature="v")}, stdout=subprocess.DEVNULL
            )
            self.addCleanup(self.fprintd.terminate)
        super().setUp()

    def lock_the_screen_and_expect_a_fresh_lock_screen(self):
        page = self.s.page_handle()
        self.services.freedesktop_screensaver_active(True)
        self.s.wait_for_fresh_page(page, KEY_DEADLINE)
        self.wait_for_lock_screen()
        self.assertEqual(self.s.execute("return 1 + 1"), 2, "the window answers")
        self.assertEqual(
            self.s.invoke("test_time_write_vault"), ("rejected", "test_time_write_vault: locked"), "the session ended"
        )



class LockBesideSlowWork(ScreenLockBesideSlowWork):
    def held_flushes(self):
        return self.s.invoke("test_held_flushes")[1]

    def test_a_screen_lock_while_a_save_waits_for_the_disk_replaces_the_page_at_once(self):
        self.unlock_by_typing()
        self.assertEqual(self.s.invoke("test_hold_flushes", {"hold": True}), ("resolved", None))
        # A save from the window: the first entry marked as a favourite.
        row = self.element(".entry-list .entry-row")
        self.s._session("POST", f"/element/{row[ELEMENT]}/click", {})
        star = self.s.wait_until("return document.querySelector('button[aria-label=\"Add to favorites\"]')")
        self.s._session("POST", f"/element/{star[ELEMENT]}/click", {})
        deadline = time.monotonic() + KEY_DEADLINE
        while self.held_flushes() < 1:
            self.assertLess(time.monotonic(), deadline, "the save never reached the disk")
            time.sleep(0.05)

        self.lock_the_screen_and_expect_a_fresh_lock_screen()
        self.assertGreaterEqual(self.held_flushes(), 1, "the flush should still be held")

        # The write already under way finishes once the disk lets go; the
        # program keeps nothing of the vault.
        self.assertEqual(self.s.invoke("test_hold_flushes", {"hold": False}), ("resolved", None))
        deadline = time.monotonic() + KEY_DEADLINE
        while self.held_flushes() > 0:
            self.assertLess(time.monotonic(), deadline, "the flush was not let go")
            time.sleep(0.05)
        time.sleep(SETTLE_SECONDS)
        self.assert_no_copies(self.scan_program(), "the lock")



class LockBesideAFingerprintPrompt(ScreenLockBesideSlowWork):
    fingerprint_reader = True

    def test_a_screen_lock_while_enabling_waits_for_the_finger_replaces_the_page_at_once(self):
        self.unlock_by_typing()
        device = self.services._bus(True).get_object("net.reactivated.Fprint", "/net/reactivated/Fprint/Device/0")

        def verifications():
            calls = device.GetMethodCalls("VerifyStart", dbus_interface="org.freedesktop.DBus.Mock")
            stops = device.GetMethodCalls("VerifyStop", dbus_interface="org.freedesktop.DBus.Mock")
            return len(calls) - len(stops)

        self.s.execute("window.__shell.invoke('enable_biometrics', { reauthDays: 14 }).catch(() => {})")
        deadline = time.monotonic() + KEY_DEADLINE
        while verifications() < 1:
            self.assertLess(time.monotonic(), deadline, "the fingerprint prompt never opened")
            time.sleep(0.05)

        # The lock ends the prompt, and waits for none of it: the service is
        # held (stopped), so the prompt cannot stop its verification until
        # the fresh lock screen is up.
        os.kill(self.fprintd.pid, signal.SIGSTOP)
        try:
            self.lock_the_screen_and_expect_a_fresh_lock_screen()
        finally:
            os.kill(self.fprintd.pid, signal.SIGCONT)

        def released():
            return len(device.GetMethodCalls("Release", dbus_interface="org.freedesktop.DBus.Mock"))

        deadline = time.monotonic() + KEY_DEADLINE
        while verifications() > 0 or released() < 1:
            self.assertLess(time.monotonic(), deadline, "the lock left the reader claimed")
            time.sleep(0.05)


class CrashedWebProcess(UnlockedVault):
    attach = True

    def test_a_killed_web_process_leaves_a_fresh_lock_screen_and_no_session(self):
        self.unlock_by_typing()
        self.assertEqual(self.s.invoke("test_time_write_vault")[0], "resolved", "the session is open")
        found = {hit.label for hit in self.scan_program()}
        self.assertEqual(found, set(self.secrets()), "the scan must find every password while unlocked")
        crashed = self.web_processes()
        self.assertEqual(len(crashed), 1, crashed)
        os.kill(crashed.pop(), signal.SIGKILL)

        self.s.reconnect()
        self.wait_for_lock_screen()
        self.assertIsNone(self.s.execute("return document.querySelector('.entry-list')"))
        self.assertEqual(
            self.s.invoke("test_time_write_vault"), ("rejected", "test_time_write_vault: locked"), "the session ended"
        )
        self.assertIsNone(self.s._program.poll(), "the program lives on")
        self.assertEqual(len(self.web_processes()), 1)

        time.sleep(SETTLE_SECONDS)
        self.assert_no_copies(self.scan_program(), "the web process ended")


class FreshPagesThatDie(UnlockedVault):
    attach = True

    def test_a_fresh_page_killed_twice_leaves_neither_the_unlocked_page_nor_a_copy(self):
        self.unlock_by_typing()
        found = {hit.label for hit in self.scan_program()}
        self.assertEqual(found, set(self.secrets()), "the scan must find every password while unlocked")
        unlocked = self.web_processes()
        button = self.s.execute(
            "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock') ?? null"
        )
        self.s._session("POST", f"/element/{button[ELEMENT]}/click", {})
        # The fresh page, and its next try, each killed once started up.
        killed = {end_next_web_process(self.program, unlocked)}
        killed.add(end_next_web_process(self.program, unlocked | killed))

        time.sleep(AFTER_LOSSES_SECONDS)
        self.assertIsNone(self.s._program.poll(), "the program lives on")
        self.assertFalse(self.web_processes() & unlocked, "the unlocked page's web process lives on")
        self.assert_no_copies(self.scan_program(), "two fresh pages died")

        # A later try has taken the window: a lock screen, and no session.
        self.s.reconnect()
        self.wait_for_lock_screen()
        self.assertEqual(
            self.s.invoke("test_time_write_vault"), ("rejected", "test_time_write_vault: locked"), "the session ended"
        )


def built_with_address_sanitizer():
    needed = subprocess.run(["readelf", "-d", BINARY], stdout=subprocess.PIPE, text=True, check=True).stdout
    return "libasan" in needed


class UnderAPreloadedAllocator:
    """A vault unlocks and locks with an allocator preloaded into every
    process of the program, as hardened systems do (/etc/ld.so.preload).
    Freed memory is not wiped then: the copies the scan finds after the lock
    are reported, not counted as a failure."""

    def setUp(self):
        if built_with_address_sanitizer():
            self.skipTest("AddressSanitizer's allocator must come first")
        super().setUp()

    def test_a_vault_unlocks_and_locks(self):
        self.unlock_by_typing()
        self.lock_by_button()
        self.assertEqual(self.s.execute("return 1 + 1"), 2, "the window answers at the lock screen")
        time.sleep(SETTLE_SECONDS)
        hits = self.scan_program()
        print(f"{len(hits)} copies of a password after the lock under {self.extra_env['LD_PRELOAD']}", file=sys.stderr)


class UnderTcmalloc(UnderAPreloadedAllocator, UnlockedVault):
    extra_env = {"LD_PRELOAD": "libtcmalloc_minimal.so.4"}


class UnderJemalloc(UnderAPreloadedAllocator, UnlockedVault):
    extra_env = {"LD_PRELOAD": "libjemalloc.so.2"}


if __name__ == "__main__":
    unittest.main(verbosity=2)
