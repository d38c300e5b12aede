"""The eight journeys of a Quillory user, end to end in the real window.

Each journey is one test class, run on its own by ctest
(`journeys_test.py <Journey>`): a fresh program on a fresh HOME, the real
native side, the real vault file. Controls are found by their role and
accessible name (journey_window.py), and the keyboard is used where the
page defines keys: Enter sends the unlock form and adds a tag, the view
menu is walked with its arrows and closed with Escape, the Settings tabs
follow the arrow keys, Control-= enlarges the text, the tag manager is
worked with Tab, Enter and Escape.

Screenshots of every screen passed are kept under
$QUILLORY_ARTIFACTS/journeys/. Run through desktop_session.sh with
/usr/bin/python3 (see CMakeLists.txt).
"""

import json
import os
import pathlib
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey_window import DEADLINE, KEY_DEADLINE, Window, clipboard_text, wait_for  # noqa: E402

PASSWORD = "correct horse battery staple"

# A lock clears our copy from the clipboard at once; the checks allow this
# much for the lock's round trip on a loaded machine, far below any clear
# time a copy arms by itself.
CLEARED_BY_LOCK_WITHIN = 10


class Journey(unittest.TestCase):
    """A window per test, closed (and its HOME removed) afterwards; the page
    must have raised no error and broken no policy on the way."""

    reduced_motion = True

    def open_window(self, **options):
        options.setdefault("reduced_motion", self.reduced_motion)
        window = Window(type(self).__name__, **options)
        self.addCleanup(window.close)
        self.addCleanup(self.shoot_if_failed, window)  # cleanups run last first
        return window

    def shoot_if_failed(self, w):
        """A picture of the screen a failed journey stopped on."""
        result = self._outcome.result
        if not any(test is self for test, _ in result.failures + result.errors):
            return
        try:
            print("the screen at the failure:", w.screenshot("failure"), file=sys.stderr)
        except Exception as error:  # the window may be what failed
            print("no screenshot of the failure:", error, file=sys.stderr)

    def assertNoPageProblems(self, w):
        self.assertEqual(w.problems(), [])

    def detail_value(self, w, term):
        """The description (dd) of the entry detail's `term`."""
        return w.wait(
            "return [...document.querySelectorAll('.entry-detail dt')]"
            ".find(dt => dt.textContent === arguments[0])?.nextElementSibling ?? null",
            DEADLINE,
            term,
        )

    def generate_password(self, w):
        """Opens the generator, takes its password and closes it."""
        w.click("button", "Generate")
        preview = w.wait(
            "const p = document.querySelector('.generator-preview');"
            "return p && p.textContent.length === 20 && !p.textContent.includes('\u2022') ? p.textContent : null"
        )
        w.screenshot("generator")
        w.click("button", "Use this password")
        return preview

    def new_entry(self, w, title, username, url=None, tags=()):
        w.click("button", "New entry")
        form = w.find("heading", "New entry")
        self.assertTrue(form)
        w.type("textbox", re.compile("^Title"), title)
        w.type("textbox", "Username", username)
        if url:
            w.type("textbox", "URL 1", url)
        for tag in tags:
            w.type("combobox", "Tags", tag + ",", replace=False)
        password = self.generate_password(w)
        w.click("button", "Save")
        w.find("heading", title, within=w.find("region", "Entry"))
        return password


class CreateEditRestore(Journey):
    """Journey 1: create a vault, lock and unlock it, add entries with
    generated passwords, search, filter by tag, favourites, edit (the
    password history appears), delete, Recently deleted, restore, lock; a
    second unlock shows everything as it was saved in vault.json."""

    reduced_motion = False  # this journey keeps the lock screen's logo animation

    def test_a_vault_from_creation_to_restored_entries(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        self.assertTrue(w.vault_file().is_file())
        w.screenshot("empty-vault")

        # At rest the mascot breathes and blinks, and it carries on after the
        # window has been minimised and shown again; nothing else animates.
        w.wait_rest_motion()
        w.minimise()
        w.show_again()
        w.wait_rest_motion()
        self.assertEqual(w.js("return document.getAnimations().length"), 0)

        # The round trip: the lock button, then Enter in the unlock form.
        w.lock_by_button()
        w.screenshot("locked")
        w.unlock(PASSWORD)

        mail = self.new_entry(w, "Mail", "ann@example.com", "https://mail.example.com", tags=["personal"])
        w.screenshot("entry-detail")
        bank = self.new_entry(w, "Bank", "ann", tags=["money"])
        self.new_entry(w, "Forum", "ann_f", tags=["personal"])
        w.wait_rows(["Mail", "Bank", "Forum"])
        self.assertNotEqual(mail, bank)

        # Search: the list narrows as the user types and widens again.
        w.type("searchbox", "Search entries", "MAIL.example")
        w.wait_rows(["Mail"])
        w.screenshot("search")
        w.type("searchbox", "Search entries", "")
        w.wait_rows(["Mail", "Bank", "Forum"])

        # Tag filter: the chip is a toggle button.
        chips = w.find("group", "Filter by tag")
        chip = w.click("button", "personal", within=chips)
        w.wait_rows(["Mail", "Forum"])
        self.assertEqual(w.js("return arguments[0].getAttribute('aria-pressed')", chip), "true")
        w.screenshot("tag-filter")
        w.click("button", "personal", within=chips)
        w.wait_rows(["Mail", "Bank", "Forum"])

        # Favourites.
        w.click("button", re.compile("^Bank"), within=w.find("region", "Entries"))
        star = w.click("button", "Add to favorites")
        w.find("button", "Remove from favorites")
        self.assertEqual(w.js("return arguments[0].isConnected && arguments[0].getAttribute('aria-pressed')", star), "true")
        w.click("button", re.compile("^Favorites 1$"))
        w.wait_rows(["Bank"])
        w.screenshot("favorites")
        w.click("button", re.compile("^All items"))
        w.wait_rows(["Mail", "Bank", "Forum"])

        # Edit: a new generated password; the old one goes to the history.
        w.click("button", re.compile("^Mail"), within=w.find("region", "Entries"))
        w.click("button", "Edit")
        w.find("heading", "Edit entry")
        mail_again = self.generate_password(w)
        self.assertNotEqual(mail_again, mail)
        w.click("button", "Save")
        w.find("heading", "Mail", within=w.find("region", "Entry"))
        summary = w.click("summary", "Password history")
        history = w.js("return arguments[0].parentElement", summary)
        w.wait("return arguments[0].open && arguments[0].querySelectorAll('.history-list li').length === 1", DEADLINE, history)
        w.screenshot("password-history")

        # Delete to Recently deleted, found through the compact view menu
        # with its arrow keys, and restore from there.
        w.click("button", re.compile("^Forum"), within=w.find("region", "Entries"))
        w.click("button", "Delete")
        w.click("button", "Move", within=w.find("group", "Confirm delete"))
        w.find_text("Select an entry.")
        w.wait_rows(["Mail", "Bank"])
        self.walk_view_menu_to_recently_deleted(w)
        w.wait_rows(["Forum"])
        w.click("button", re.compile("^Forum"), within=w.find("region", "Entries"))
        self.assertEqual(w.text(w.js("return document.querySelector('.entry-days')")), "30 days left")
        w.screenshot("recently-deleted")
        w.click("button", "Restore")
        w.wait_rows(["Mail", "Bank", "Forum"])
        w.find("heading", "Forum", within=w.find("region", "Entry"))
        w.s.set_window_rect(width=1100, height=720)

        w.lock_by_button()
        self.assertNoPageProblems(w)

        # A second unlock: the page starts from what the native side read
        # from vault.json, nothing of the earlier page state survives a lock.
        w.unlock(PASSWORD)
        w.wait_rows(["Mail", "Bank", "Forum"])
        w.click("button", re.compile("^Mail"), within=w.find("region", "Entries"))
        password = self.detail_value(w, "Password")
        w.click("button", "Show", within=password)
        w.wait("return arguments[0].querySelector('.secret').textContent === arguments[1]", DEADLINE, password, mail_again)
        summary = w.click("summary", "Password history")
        history = w.js("return arguments[0].parentElement", summary)
        w.wait("return arguments[0].open && arguments[0].querySelectorAll('.history-list li').length === 1", DEADLINE, history)
        w.click("button", re.compile("^Favorites 1$"))
        w.wait_rows(["Bank"])
        w.screenshot("unlocked-again")
        w.lock_by_button()

        # And the file itself, opened by the native side once more.
        vault = w.invoke("unlock", {"masterPassword": PASSWORD})
        w.invoke("lock")
        entries = {entry["title"]: entry for entry in vault["entries"]}
        self.assertEqual(list(entries), ["Mail", "Bank", "Forum"])
        self.assertEqual(entries["Mail"]["password"], mail_again)
        self.assertEqual([item["password"] for item in entries["Mail"]["passwordHistory"]], [mail])
        self.assertEqual(entries["Mail"]["urls"], ["https://mail.example.com"])
        self.assertEqual(entries["Mail"]["tags"], ["personal"])
        self.assertEqual(entries["Bank"]["password"], bank)
        self.assertTrue(entries["Bank"]["favorite"])
        self.assertNotIn("deletedAt", entries["Forum"])
        self.assertNoPageProblems(w)

    def walk_view_menu_to_recently_deleted(self, w):
        """In a window narrower than 1100 pixels the folders are in the view
        menu: opened by its button, walked with the arrow keys, Home and End
        (wrapping), closed with Escape, an item chosen with Enter."""
        w.s.set_window_rect(width=1000, height=720)
        compact = w.js("return document.querySelector('.sidebar-compact')")
        menu_button = w.find("button", re.compile("^All items"), within=compact)
        w.click_element(menu_button)
        w.find("menu", "")
        focused_item = "const e = document.activeElement; return e.getAttribute('role') === 'menuitem' ? e.textContent : null"
        self.assertEqual(w.js(focused_item), "All items2")  # the current folder's item, with its count
        w.press("ArrowDown", "ArrowDown")
        self.assertEqual(w.js(focused_item), "Recently deleted1")
        w.screenshot("view-menu")
        w.press("Escape")
        w.wait("return document.querySelector('[role=menu]') === null")
        self.assertTrue(w.js("return document.activeElement === arguments[0]", menu_button))
        w.press("Enter")  # the focused menu button opens the menu again
        w.find("menu", "")
        w.press("End")
        self.assertEqual(w.js(focused_item), "New project")
        w.press("ArrowDown")  # wraps to the first item
        self.assertEqual(w.js(focused_item), "All items2")
        w.press("ArrowUp", "Home", "ArrowDown", "ArrowDown")
        self.assertEqual(w.js(focused_item), "Recently deleted1")
        w.press("Enter")
        w.wait("return document.querySelector('[role=menu]') === null")


CHROME_EXPORT = """name,url,username,password,note
Mail,https://mail.example.com/login,ann@example.com,chrome-mail-pw,
,https://shop.example.com/cart,ann,chrome-shop-pw,bought the kettle here
Forum,https://forum.example.org,ann_f,chrome-forum-pw,
"""

BITWARDEN_EXPORT = """folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp
,,login,Mail,,,0,https://mail.example.com/login,ann@example.com,bitwarden-mail-pw,
Social,1,login,Photos,,,0,https://photos.example.net,ann.p,bitwarden-photos-pw,otpauth://totp/Photos:ann?secret=JBSWY3DPEHPK3PXP&issuer=Photos
,,login,,,,0,,,,
,,login,Router,admin panel,,0,http://192.168.1.1,admin,bitwarden-router-pw,
"""


class ImportTwoExports(Journey):
    """Journey 2: a Chrome and a Bitwarden export imported through the file
    panel's stand-in, duplicates skipped, saved; each CSV file deleted from
    the prompt; after a re-unlock the entries are there and the files gone."""

    def import_file(self, w, path, format_name, summary, titles, message, delete_by_keyboard):
        w.queue_file_choice(path)
        w.open_settings("Data")
        w.screenshot("settings-data")
        w.click("button", "Import from CSV\u2026")
        panel = w.find("form", "Import preview")
        w.find_text(f"Format: {format_name}", within=panel)
        w.find_text(summary, within=panel)
        shown = w.js("return [...arguments[0].querySelectorAll('.import-titles li')].map(li => li.textContent)", panel)
        self.assertEqual(shown, titles)
        checks = [w.js("return arguments[0].checked", w.find("checkbox", name, within=panel))
                  for name in ("Tag imported entries 'imported'", "Skip duplicates")]
        self.assertEqual(checks, [True, True])
        w.choose("Category (required)", "Work", within=panel)
        w.screenshot(f"import-{format_name.lower()}")
        before = w.vault_version()
        w.click("button", "Import", within=panel)
        w.wait_text(message)
        w.wait_saved(before)
        prompt = w.find("region", "Delete imported CSV")
        w.find_text("That CSV file contains your passwords in plain text. Delete it now.", within=prompt)
        w.screenshot(f"delete-prompt-{format_name.lower()}")
        delete = w.find("button", "Delete file", within=prompt)
        if delete_by_keyboard:
            # The prompt opened in the import view takes the focus on its button.
            self.assertTrue(w.js("return document.activeElement === arguments[0]", delete))
            w.press("Enter")
        else:
            w.click_element(delete)
        w.wait_text("File deleted. Copies may remain in backups or file-system snapshots.")
        w.find_text("Select an entry.")
        self.assertFalse(path.exists())

    def test_two_exports_become_entries_and_their_files_go(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        exports = pathlib.Path(tempfile.mkdtemp(prefix="quillory-exports-"))
        self.addCleanup(lambda: [p.unlink() for p in exports.iterdir()] and None or exports.rmdir())
        chrome = exports / "Chrome Passwords.csv"
        chrome.write_text(CHROME_EXPORT)
        bitwarden = exports / "bitwarden_export.csv"
        bitwarden.write_text(BITWARDEN_EXPORT)

        sep = " \u00b7 "
        self.import_file(
            w, chrome, "Chrome",
            sep.join(["3 found", "0 duplicates skipped", "0 blank rows skipped", "3 will import"]),
            ["Mail", "shop.example.com", "Forum"],
            "Imported 3 entries (0 duplicates skipped)",
            delete_by_keyboard=True,
        )
        w.wait_rows(["Mail", "shop.example.com", "Forum"])
        # The Bitwarden export repeats the Chrome export's Mail login: skipped.
        self.import_file(
            w, bitwarden, "Bitwarden",
            sep.join(["3 found", "1 duplicate skipped", "1 blank row skipped", "2 will import"]),
            ["Mail \u2014 duplicate, will be skipped", "Photos", "Router"],
            "Imported 2 entries (1 duplicate skipped)",
            delete_by_keyboard=False,
        )
        w.wait_rows(["Mail", "shop.example.com", "Forum", "Photos", "Router"])
        self.assertEqual(sorted(p.name for p in exports.iterdir()), [])

        w.lock_by_button()
        w.unlock(PASSWORD)
        w.wait_rows(["Mail", "shop.example.com", "Forum", "Photos", "Router"])
        work = w.click("button", "Work", within=w.find("navigation", "Vault"))
        self.assertEqual(w.js("return arguments[0].closest('li').querySelector('.nav-count').textContent", work), "5")
        w.wait_rows(["Mail", "shop.example.com", "Forum", "Photos", "Router"])
        w.click("button", "imported", within=w.find("group", "Filter by tag"))
        w.wait_rows(["Mail", "shop.example.com", "Forum", "Photos", "Router"])
        w.click("button", re.compile("^Photos"), within=w.find("region", "Entries"))
        w.wait("return /^\\d{3} \\d{3}$/.test(document.querySelector('.totp-code')?.textContent ?? '')")
        w.click("button", re.compile("^shop.example.com"), within=w.find("region", "Entries"))
        w.find_text("bought the kettle here", within=self.detail_value(w, "Notes"))
        w.screenshot("imported-entries")
        self.assertNoPageProblems(w)


class SettingsSurviveReload(Journey):
    """Journey 3: theme, text size, auto-lock minutes and clipboard seconds
    are saved; a reload locks, and after the unlock all four are in force."""

    def change(self, w, label, option):
        before = w.vault_version()
        w.choose(label, option)
        w.wait_saved(before)

    def test_settings_are_kept_across_a_reload(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        # Reduced motion: the mascot is drawn and its rest motion never starts.
        self.assertEqual(w.rest_motion(), ["", ""])
        self.assertEqual(w.js("return document.getAnimations().length"), 0)
        w.click("button", "New entry")
        w.type("textbox", re.compile("^Title"), "Wifi")
        w.type("textbox", "Password", "hunter2-at-home")
        w.click("button", "Save")
        w.find("heading", "Wifi", within=w.find("region", "Entry"))

        w.open_settings()
        self.change(w, "Theme", "Dark")
        self.assertEqual(w.js("return document.documentElement.dataset.theme"), "dark")
        # Text size from the keyboard: Control and = steps Medium up to Large.
        before = w.vault_version()
        w.chord("Control", "=")
        w.wait("return arguments[0].selectedOptions[0].textContent === 'Large'", DEADLINE, w.find("combobox", "Text size"))
        w.wait_saved(before)
        self.change(w, "Auto-lock", "15 minutes")
        self.change(w, "Clipboard clear", "10 seconds")
        w.screenshot("settings-changed")

        w.reload()
        w.wait_locked()
        w.screenshot("locked-after-reload")
        self.assertIsNone(w.js("return document.documentElement.dataset.theme ?? null"))
        w.unlock(PASSWORD)
        self.assertEqual(w.js("return document.documentElement.dataset.theme"), "dark")
        self.assertEqual(w.js("return document.documentElement.style.getPropertyValue('--text-scale')"), "1.12")
        w.open_settings()
        shown = {label: w.js("return arguments[0].selectedOptions[0].textContent", w.find("combobox", label))
                 for label in ("Theme", "Text size", "Auto-lock", "Clipboard clear")}
        self.assertEqual(shown, {"Theme": "Dark", "Text size": "Large", "Auto-lock": "15 minutes",
                                 "Clipboard clear": "10 seconds"})
        w.screenshot("settings-after-reload")
        w.close_overlay()

        # The clipboard setting is in force: a copy clears after 10 seconds,
        # well before the 30 seconds a copy gets without it. Timed from before
        # the click, so the measure can only be longer than the native one.
        copied_at = time.monotonic()
        w.click("button", "Copy password for Wifi")
        w.wait_text("Copied. Clears in 10s.")
        self.assertEqual(clipboard_text(), "hunter2-at-home")
        wait_for(lambda: clipboard_text() is None, "the clipboard to be cleared", timeout=20)
        cleared_after = time.monotonic() - copied_at
        self.assertGreaterEqual(cleared_after, 10)
        self.assertLess(cleared_after, 20)
        self.assertNoPageProblems(w)


class RestoreFromLockScreen(Journey):
    """Journey 4: a backup made from Settings; an entry changed; the backup
    restored from the lock screen: a safety copy of the replaced vault is
    kept, and the unlocked vault is the backup's."""

    def test_a_backup_restored_from_the_lock_screen_brings_the_old_entry_back(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        w.click("button", "New entry")
        w.type("textbox", re.compile("^Title"), "Router")
        w.type("textbox", "Username", "admin")
        w.click("button", "Save")
        w.find("heading", "Router", within=w.find("region", "Entry"))

        copies = pathlib.Path(tempfile.mkdtemp(prefix="quillory-copies-"))
        backup = copies / "vault-copy.json"
        self.addCleanup(lambda: [p.unlink() for p in copies.iterdir()] and None or copies.rmdir())
        w.queue_file_choice(backup)
        w.open_settings("Data")
        w.click("button", "Back up vault now\u2026")
        w.wait_text("Backup saved. It is encrypted with your master password.")
        self.assertEqual(backup.read_bytes(), w.vault_file().read_bytes())
        self.assertEqual(backup.stat().st_mode & 0o777, 0o600)
        w.screenshot("backup-saved")
        w.close_overlay()

        # Changed after the backup. Settings took the detail pane's place:
        # the entry is opened again from the list.
        w.click("button", re.compile("^Router"), within=w.find("region", "Entries"))
        w.click("button", "Edit")
        w.type("textbox", "Username", "root")
        before = w.vault_version()
        w.click("button", "Save")
        w.wait_saved(before)
        w.find_text("root", within=self.detail_value(w, "Username"))
        changed = w.vault_file().read_bytes()

        w.lock_by_button()
        w.queue_file_choice(backup)
        w.click("button", "Restore from backup\u2026")
        confirm = w.find("region", "Confirm restore")
        w.screenshot("restore-confirm")
        w.click("button", "Replace vault", within=confirm)
        w.wait_fresh_lock_screen()
        w.wait_text("Vault restored. Unlock with the master password this backup was made with.")
        w.find("button", "Restore from backup\u2026")
        w.screenshot("restored")
        safety = sorted(w.data.glob("vault.before-restore-*.json"))
        self.assertEqual(len(safety), 1, safety)
        self.assertEqual(safety[0].read_bytes(), changed)
        self.assertEqual(w.vault_file().read_bytes(), backup.read_bytes())

        w.unlock(PASSWORD)
        w.wait_rows(["Router"])
        w.click("button", re.compile("^Router"), within=w.find("region", "Entries"))
        w.find_text("admin", within=self.detail_value(w, "Username"))
        w.screenshot("restored-entry")
        self.assertNoPageProblems(w)


class ChangeMasterPassword(Journey):
    """Journey 5: the master password changed in Settings; afterwards the
    old one is refused and the new one opens the vault."""

    def test_after_a_change_only_the_new_password_opens(self):
        new_password = "a brand new passphrase for the vault"
        w = self.open_window()
        w.create_vault(PASSWORD)
        panel = w.open_settings()
        form = w.js("return arguments[0].closest('form')", w.find("textbox", "Current password", within=panel))
        w.type("textbox", "Current password", "not the password at all", within=form)
        w.type("textbox", "New password", new_password, within=form)
        w.type("textbox", "Confirm new password", new_password, within=form)
        w.press("Enter")
        w.find_text("The current password is wrong.", within=form, timeout=KEY_DEADLINE)
        self.assertEqual(w.js("return arguments[0].value", w.find("textbox", "Current password", within=form)), "")
        w.screenshot("wrong-current-password")

        w.type("textbox", "Current password", PASSWORD, within=form)
        w.click("button", "Change master password", within=form)
        w.wait_text("Master password changed. Old backups were replaced.", timeout=KEY_DEADLINE)
        self.assertEqual(w.js("return [...arguments[0].querySelectorAll('input')].map(i => i.value)", form), ["", "", ""])
        w.screenshot("password-changed")
        w.close_overlay()
        w.lock_by_button()

        w.unlock(PASSWORD, expect_open=False)
        w.wait_text("Could not unlock the vault.", role="alert", timeout=KEY_DEADLINE)
        w.screenshot("old-password-refused")
        w.unlock(new_password)
        w.screenshot("new-password-opens")
        self.assertNoPageProblems(w)


class LocksWhenIdleAndOnSleep(Journey):
    """Journey 6: with auto-lock at one minute the vault locks by itself when
    left alone, and a system sleep (logind's PrepareForSleep from a mock)
    locks it too; each time the lock screen shows and the copied password
    leaves the clipboard at once. A copy clears itself only after five
    minutes here, so only the lock can have cleared it."""

    def setUp(self):
        from desktop_mocks import MockedServices

        self.services = MockedServices()
        self.addCleanup(self.services.stop)

    def test_idle_time_and_a_sleep_lock_the_vault_and_clear_the_clipboard(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        w.click("button", "New entry")
        w.type("textbox", re.compile("^Title"), "Bank")
        w.type("textbox", "Password", "bank-password-1")
        w.click("button", "Save")
        w.find("heading", "Bank", within=w.find("region", "Entry"))
        w.lock_by_button()

        # The page offers 5 minutes as its shortest auto-lock; one minute is
        # stored through the native save command, as a vault from elsewhere
        # could hold it. The page shows such a value among its choices. The
        # longest clipboard time keeps a copy's own clear out of the test.
        vault = w.invoke("unlock", {"masterPassword": PASSWORD})
        vault["settings"]["autoLockMinutes"] = 1
        vault["settings"]["clipboardClearSeconds"] = 300
        w.invoke("save_vault", {"vault": vault})
        w.invoke("lock")

        w.unlock(PASSWORD)
        w.open_settings()
        self.assertEqual(w.js("return arguments[0].selectedOptions[0].textContent", w.find("combobox", "Auto-lock")), "1 minute")
        w.close_overlay()

        w.click("button", "Copy password for Bank")
        w.wait_text("Copied. Clears in 300s.")
        self.assertEqual(clipboard_text(), "bank-password-1")
        w.screenshot("copied")
        # Left alone: the idle check (every 15 seconds) locks after a minute.
        w.wait_fresh_lock_screen(timeout=60 + 15 + DEADLINE)
        w.screenshot("locked-when-idle")
        wait_for(lambda: clipboard_text() is None, "the idle lock to clear the clipboard",
                 timeout=CLEARED_BY_LOCK_WITHIN)

        w.unlock(PASSWORD)
        w.click("button", "Copy password for Bank")
        w.wait_text("Copied. Clears in 300s.")
        self.assertEqual(clipboard_text(), "bank-password-1")
        ours = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")
        self.services.wait_for_inhibitors(lambda held: ours in held)
        self.services.prepare_for_sleep(True)
        w.wait_fresh_lock_screen()
        w.screenshot("locked-on-sleep")
        wait_for(lambda: clipboard_text() is None, "the sleep lock to clear the clipboard",
                 timeout=CLEARED_BY_LOCK_WITHIN)
        self.services.wait_for_inhibitors(lambda held: ours not in held)
        self.services.prepare_for_sleep(False)
        self.services.wait_for_inhibitors(lambda held: ours in held)
        self.assertNoPageProblems(w)


# The left edges of the characters of `words`, the page's own text that
# follows the user's text in an element, spaces left out: rising while the
# words read from left to right on one line.
WORD_EDGES = r"""
const [root, words] = arguments;
const characters = [];
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  for (let i = 0; i < node.textContent.length; i++) characters.push([node, i]);
}
const at = root.textContent.lastIndexOf(words);
if (at < 0) return null;
return characters.slice(at, at + words.length)
  .filter(([node, i]) => !/\s/.test(node.textContent[i]))
  .map(([node, i]) => {
    const range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    return range.getBoundingClientRect().left;
  });
"""

RLO = "\u202e"  # RIGHT-TO-LEFT OVERRIDE, left open on purpose


class ForeignTextInPlace(Journey):
    """Journey 7: a login whose title and tag hold a direction override that
    is never closed, as an export from elsewhere may: the list and the detail
    show them as stored, and the page's own words after them (the tag
    manager's question, the import preview's duplicate mark) keep reading
    from left to right. The tag manager is used from the keyboard: the focus
    comes back to the row's buttons."""

    title = f"Bank{RLO}evil"
    tag = f"mo{RLO}ney"

    def assertReadsLeftToRight(self, w, element, words):
        edges = w.js(WORD_EDGES, element, words)
        self.assertTrue(edges, f"{words!r} is not shown")
        self.assertEqual(edges, sorted(set(edges)), f"{words!r} does not read from left to right")

    def assertFocused(self, w, label):
        focused = "return document.activeElement?.getAttribute('aria-label') ?? null"
        try:
            w.wait("return document.activeElement?.getAttribute('aria-label') === arguments[0]", DEADLINE, label)
        except AssertionError:
            self.assertEqual(w.js(focused), label)
            raise

    def test_direction_controls_in_a_login_stay_inside_its_texts(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        w.lock_by_button()
        vault = w.invoke("unlock", {"masterPassword": PASSWORD})
        vault["entries"].append({
            "id": "6f1c1a8e-3c4b-4f2a-9d7e-2b5a8c9d0e1f", "title": self.title, "username": "ann",
            "password": "bank-password-1", "urls": ["https://bank.example"], "customFields": [],
            "tags": [self.tag], "categoryId": vault["categories"][0]["id"], "projectIds": [],
            "passwordHistory": [], "favorite": False,
            "createdAt": "2025-01-01T00:00:00Z", "updatedAt": "2025-01-01T00:00:00Z",
        })
        w.invoke("save_vault", {"vault": vault})
        w.invoke("lock")

        w.unlock(PASSWORD)
        w.wait_rows([self.title])
        w.click_element(w.js("return document.querySelector('.entry-select')"))
        heading = w.wait("return document.querySelector('.entry-detail h2')")
        self.assertEqual(w.text(heading), self.title)
        w.screenshot("entry")

        # The question before a delete, reached with Tab from the filter field.
        w.click("button", "Manage tags")
        manager = w.find("region", "Manage tags")
        w.click("textbox", "Filter tags", within=manager)
        w.press("Tab", "Tab", "Tab")
        self.assertFocused(w, f"Delete tag {self.tag}")
        w.press("Enter")
        question = w.wait("return document.querySelector('.tag-manager .confirm-bar p')")
        self.assertEqual(w.text(question), f"Remove '{self.tag}' from 1 entry?")
        self.assertReadsLeftToRight(w, question, "' from 1 entry?")
        w.screenshot("tag-question")
        w.press("Tab", "Enter")  # No
        w.wait("return document.querySelector('.tag-manager .confirm-bar') === null")
        self.assertFocused(w, f"Delete tag {self.tag}")
        # Escape in the name field gives the focus back to the Rename button.
        w.chord("Shift", "Tab")
        self.assertFocused(w, f"Rename tag {self.tag}")
        w.press("Enter")
        w.wait("return document.activeElement?.classList.contains('nav-input') ?? false")
        w.keys("x")
        w.press("Escape")
        self.assertFocused(w, f"Rename tag {self.tag}")
        w.click("button", "Close", within=manager)

        # The same login exported from elsewhere: the preview marks it a duplicate.
        exports = pathlib.Path(tempfile.mkdtemp(prefix="quillory-exports-"))
        export = exports / "Chrome Passwords.csv"
        export.write_text(f"name,url,username,password,note\n{self.title},https://bank.example,ann,pw,\n")
        self.addCleanup(lambda: export.unlink(missing_ok=True) or exports.rmdir())
        w.queue_file_choice(export)
        w.open_settings("Data")
        w.click("button", "Import from CSV\u2026")
        panel = w.find("form", "Import preview")
        row = w.wait("return arguments[0].querySelector('.import-titles li')", DEADLINE, panel)
        self.assertEqual(w.text(row), f"{self.title} \u2014 duplicate, will be skipped")
        self.assertReadsLeftToRight(w, row, " \u2014 duplicate, will be skipped")
        w.screenshot("import-duplicate")
        w.click("button", "Cancel", within=panel)


class EveryLockEndsOnAFreshLockScreen(Journey):
    """Journey 8: each way the vault locks (the lock button, a system sleep,
    a screen lock, a reload, a restore from Settings or from the lock screen,
    a failed restore) ends on the lock screen of a fresh page in a new web
    process, with the notice that lock calls for, at the lock screen's own
    text size and theme although the vault asks for extra-large text and the
    dark theme. (The idle lock is journey 6's.)"""

    restored_here = "Vault restored. Unlock with the master password this backup was made with."
    restored_from_settings = "Vault restored. Unlock it with the master password from that backup."
    restore_failed = "The vault could not be restored."

    def setUp(self):
        from desktop_mocks import MockedServices

        self.services = MockedServices()
        self.addCleanup(self.services.stop)

    def locked_afresh(self, w, lock, notice, name):
        """Locks with `lock` and checks the fresh page's lock screen."""
        old_processes = w.web_processes()
        lock()
        w.wait_fresh_lock_screen()
        shown = w.js("return document.querySelector('main.auth p.notice')?.textContent ?? null")
        self.assertEqual(shown, notice, name)
        root = w.js(
            "const html = document.documentElement;"
            "return [html.getAttribute('data-theme'), html.style.getPropertyValue('--text-scale')]"
        )
        self.assertEqual(root, [None, ""], f"{name}: the lock screen follows the system at text scale 1")
        wait_for(lambda: not (w.web_processes() & old_processes), f"{name}: the old web process to end")
        self.assertEqual(len(w.web_processes()), 1, name)
        w.screenshot(f"locked-by-{name}")

    def restore(self, w, backup, live_vault_gone=False):
        w.queue_file_choice(backup)
        w.click("button", "Restore from backup\u2026")
        confirm = w.find("region", "Confirm restore")
        if live_vault_gone:
            w.vault_file().unlink()  # the apply then fails after it has cleared the session
        w.click("button", "Replace vault", within=confirm)

    def test_each_lock_ends_on_the_lock_screen_it_calls_for(self):
        w = self.open_window()
        w.create_vault(PASSWORD)
        w.open_settings()
        w.choose("Theme", "Dark")
        w.choose("Text size", "Extra large")
        w.wait("return document.documentElement.style.getPropertyValue('--text-scale') === '1.25'")
        w.close_overlay()
        backup = w.home / "backup.json"
        backup.write_bytes(w.vault_file().read_bytes())

        self.locked_afresh(w, lambda: w.click("button", "Lock"), None, "button")

        w.unlock(PASSWORD)
        ours = ("sleep", "Quillory", "Lock the vault before the system sleeps", "delay")
        self.services.wait_for_inhibitors(lambda held: ours in held)
        self.locked_afresh(w, lambda: self.services.prepare_for_sleep(True), None, "sleep")
        self.services.prepare_for_sleep(False)

        w.unlock(PASSWORD)
        self.locked_afresh(w, self.services.lock_session, None, "screen-lock")

        w.unlock(PASSWORD)
        self.locked_afresh(w, w.s.refresh, None, "reload")

        w.unlock(PASSWORD)
        w.open_settings("Data")
        self.locked_afresh(w, lambda: self.restore(w, backup), self.restored_from_settings, "restore-in-settings")

        w.unlock(PASSWORD)
        w.open_settings("Data")
        self.locked_afresh(
            w, lambda: self.restore(w, backup, live_vault_gone=True), self.restore_failed, "failed-restore-in-settings"
        )
        w.vault_file().write_bytes(backup.read_bytes())  # the live vault back

        self.locked_afresh(w, lambda: self.restore(w, backup), self.restored_here, "restore-on-lock-screen")
        # A lock while the lock screen shows keeps its notice.
        self.locked_afresh(w, lambda: self.services.set_locked_hint(True), self.restored_here, "screen-lock-on-lock-screen")
        self.services.set_locked_hint(False)
        self.locked_afresh(
            w, lambda: self.restore(w, backup, live_vault_gone=True), self.restore_failed, "failed-restore-on-lock-screen"
        )
        w.vault_file().write_bytes(backup.read_bytes())
        w.unlock(PASSWORD)
        self.assertNoPageProblems(w)


def run(argv):
    if len(argv) != 2:
        print("usage: journeys_test.py <Journey>", file=sys.stderr)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[1], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(run(sys.argv))
