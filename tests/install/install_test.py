"""The installed program: what `cmake --install` places, the Debian package
that carries it, and that package installed on this machine, started from
its application menu entry and removed again.

Run with /usr/bin/python3 (the one with gi), one group a run:

    install_test.py StagedInstall      QUILLORY_BUILD_TREE: a built tree to install
    install_test.py PackageContents    QUILLORY_PACKAGE_TREE: where scripts/package left the .deb
    install_test.py PackageLifecycle   the same, as root, under desktop_session.sh

QUILLORY_ICONS names the icons/ folder the installed icons come from.
"""

import fcntl
import json
import os
import pathlib
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "linux"))

APPLICATION_ID = "app.quillory.desktop"
DESKTOP_ID = APPLICATION_ID + ".desktop"
PACKAGE = "quillory"
VERSION = "1.2.0"
ICON_IMAGES = {32: "32x32.png", 128: "128x128.png", 256: "128x128@2x.png"}

# The installed programs: the shipped one, and the helper it starts for the
# desktop portal's file panels, where it looks for it (../libexec/quillory/
# from its own folder).
PROGRAMS = ["usr/bin/quillory", "usr/libexec/quillory/quillory-file-panel"]

# Every file of an install with the prefix /usr, relative to the root: the
# programs, their desktop files, the manual page and the documents Debian's
# policy asks for, never the test-only programs.
INSTALLED_FILES = sorted(
    PROGRAMS
    + [
        f"usr/share/applications/{DESKTOP_ID}",
        f"usr/share/metainfo/{APPLICATION_ID}.metainfo.xml",
        "usr/share/man/man1/quillory.1.gz",
        "usr/share/doc/quillory/copyright",
        "usr/share/doc/quillory/changelog.gz",
    ]
    + [f"usr/share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png" for size in ICON_IMAGES]
)

ICONS = pathlib.Path(os.environ.get("QUILLORY_ICONS", ""))
DEADLINE = 60  # seconds; far beyond what a step takes on a loaded machine


def run(command, **kwargs):
    """Runs a command; its output, both streams, comes back as text."""
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def png_size(path):
    """(width, height) from a PNG's header."""
    header = pathlib.Path(path).read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG image")
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    """The [Desktop Entry] group of a desktop file, read by GLib as the desktop reads it."""
    import gi

    gi.require_version("GLib", "2.0")
    from gi.repository import GLib

    keys = GLib.KeyFile()
    keys.load_from_file(os.fspath(path), GLib.KeyFileFlags.NONE)
    return {key: keys.get_value("Desktop Entry", key) for key in keys.get_keys("Desktop Entry")[0]}


def the_package():
    tree = pathlib.Path(os.environ.get("QUILLORY_PACKAGE_TREE", ""))
    packages = sorted(tree.glob("*.deb"))
    if len(packages) != 1:
        raise AssertionError(f"expected one package in {tree}, found {[p.name for p in packages]}")
    return packages[0]


def package_members(deb):
    """{path relative to the root: (kind, mode, owner)} of the package's data."""
    listing = run(["dpkg-deb", "--contents", os.fspath(deb)], check=True).stdout
    members = {}
    for line in listing.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        members[path.removeprefix("./").rstrip("/")] = (mode[0], mode[1:], owner)
    members.pop("", None)
    return members


def copyright_paragraphs(path):
    """The paragraphs of a machine-readable Debian copyright file, each a
    {field: value} with continuation lines joined by newlines."""
    paragraphs = []
    for block in pathlib.Path(path).read_text().split("\n\n"):
        fields = {}
        name = None
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and name:
                fields[name] += "\n" + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if fields:
            paragraphs.append(fields)
    return paragraphs


# Licence names of the npm registry that Debian's copyright format spells
# otherwise.
DEBIAN_LICENCE_NAMES = {"MIT": "Expat"}


class StagedInstall(unittest.TestCase):
    """`cmake --install` of the build tree into a staging root."""

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="quillory-staging-"))
        tree = os.environ["QUILLORY_BUILD_TREE"]
        installed = run(["cmake", "--install", tree, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=cls.root))
        if installed.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{installed.stdout}")
        cls.entry_path = cls.root / "usr/share/applications" / DESKTOP_ID
        cls.metainfo_path = cls.root / "usr/share/metainfo" / f"{APPLICATION_ID}.metainfo.xml"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_exactly_the_program_and_its_desktop_files_are_installed(self):
        found = sorted(
            p.relative_to(self.root).as_posix() for p in self.root.rglob("*") if p.is_file() or p.is_symlink()
        )
        self.assertEqual(found, INSTALLED_FILES)
        for path in INSTALLED_FILES:
            with self.subTest(path=path):
                mode = (self.root / path).stat().st_mode & 0o777
                self.assertEqual(mode, 0o755 if path in PROGRAMS else 0o644)

    def test_the_program_finds_its_file_panel_helper(self):
        helper = self.root / "usr/bin" / ".." / "libexec" / "quillory" / "quillory-file-panel"
        self.assertTrue(os.access(helper, os.X_OK), "no helper where the program looks for it")
        # It reads its command line before it reaches for a bus: a bad one
        # is refused with its usage, whatever the session.
        refused = run([os.fspath(helper), "pick"])
        self.assertEqual(refused.returncode, 2, refused.stdout)
        self.assertIn("usage: quillory-file-panel", refused.stdout)

    def test_the_freedesktop_validators_accept_the_files(self):
        for command in (
            ["desktop-file-validate", self.entry_path],
            ["appstreamcli", "validate", "--strict", "--no-net", self.metainfo_path],
            # The metadata together with the entry it launches and the icons.
            ["appstreamcli", "validate-tree", "--strict", "--no-net", self.root],
        ):
            with self.subTest(command=command[0:2]):
                checked = run(command)
                print(f"$ {' '.join(map(os.fspath, command))}\n{checked.stdout}", end="")
                self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_the_entry_starts_the_program_with_its_icon_and_window_class(self):
        entry = desktop_entry(self.entry_path)
        expected = {
            "Type": "Application",
            "Name": "Quillory",
            "Comment": "Local password manager",
            "Exec": "quillory",
            "Icon": APPLICATION_ID,
            "Terminal": "false",
            "Categories": "Utility;Security;",
            # GTK's class for the program name "quillory".
            "StartupWMClass": "Quillory",
        }
        self.assertEqual(entry, expected)
        self.assertTrue(os.access(self.root / "usr/bin" / entry["Exec"], os.X_OK))

    def test_each_themed_icon_is_the_image_of_its_size(self):
        for size, image in ICON_IMAGES.items():
            with self.subTest(size=size):
                installed = self.root / f"usr/share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png"
                self.assertEqual(png_size(installed), (size, size))
                self.assertEqual(installed.read_bytes(), (ICONS / image).read_bytes())

    def test_the_metadata_names_the_entry_and_the_release(self):
        component = ElementTree.parse(self.metainfo_path).getroot()
        found = {
            "id": component.findtext("id"),
            "name": component.findtext("name"),
            "summary": component.findtext("summary"),
            "metadata_license": component.findtext("metadata_license"),
            "launchable": component.findtext("launchable[@type='desktop-id']"),
            "releases": [r.get("version") for r in component.iterfind("releases/release")],
            "content_rating": component.find("content_rating").get("type"),
        }
        self.assertEqual(
            found,
            {
                "id": APPLICATION_ID,
                "name": "Quillory",
                "summary": "Local password manager",
                "metadata_license": "CC0-1.0",
                "launchable": DESKTOP_ID,
                "releases": [VERSION],
                "content_rating": "oars-1.1",
            },
        )
        self.assertNotIn("macOS", ElementTree.tostring(component, encoding="unicode"))


    def test_the_copyright_file_gives_the_terms_of_each_library_the_page_embeds(self):
        # The page's bundle holds the npm packages it depends on at run time:
        # those of the lock file that are not for development only.
        ui = pathlib.Path(__file__).resolve().parents[2] / "ui"
        lock = json.loads((ui / "package-lock.json").read_text())
        embedded = {
            path.removeprefix("node_modules/"): entry
            for path, entry in lock["packages"].items()
            if path.startswith("node_modules/") and not entry.get("dev") and not entry.get("devOptional")
        }
        self.assertIn("react", embedded)
        paragraphs = copyright_paragraphs(self.root / "usr/share/doc/quillory/copyright")
        licence_texts = {p["License"].split("\n")[0] for p in paragraphs if "License" in p and "Files" not in p}
        for name, entry in sorted(embedded.items()):
            with self.subTest(package=name):
                covering = [p for p in paragraphs if f"ui/node_modules/{name}/*" in p.get("Files", "").split()]
                self.assertEqual(len(covering), 1, "no Files paragraph, or more than one")
                licence = DEBIAN_LICENCE_NAMES.get(entry["license"], entry["license"])
                self.assertEqual(covering[0]["License"], licence)
                self.assertIn(licence, licence_texts, "the licence's text is missing")
                # The notice of the package's own licence file: its first
                # copyright line, up to the end of a parenthesis in it.
                notice = (ui / "node_modules" / name / "LICENSE").read_text()
                first = re.search(r"^Copyright (?:\(c\) )?((?:\d|[A-Z])[^(\n]*(?:\([^)\n]*\))?)", notice, re.MULTILINE)
                self.assertIsNotNone(first, "no copyright line in its LICENSE")
                self.assertIn(first.group(1).strip(), covering[0]["Copyright"])


class PackageContents(unittest.TestCase):
    """The Debian package as built, before anything installs it."""

    @classmethod
    def setUpClass(cls):
        cls.deb = the_package()

    def field(self, name):
        return run(["dpkg-deb", "--field", os.fspath(self.deb), name], check=True).stdout.strip()

    def test_it_is_quillory_with_dependencies_computed_from_the_program(self):
        self.assertEqual((self.field("Package"), self.field("Version")), (PACKAGE, VERSION))
        depends = self.field("Depends")
        print(f"Depends: {depends}")
        names = {re.match(r"[a-z0-9.+-]+", d.strip()).group(0) for d in re.split(r"[,|]", depends)}
        # The libraries the program links, each with the version dpkg-shlibdeps
        # found it needs.
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libsodium23", "libargon2-1"):
            with self.subTest(library=library):
                self.assertIn(library, names)
        self.assertRegex(depends, r"libc6 \(>= [0-9.]+\)")

    def test_it_holds_the_installed_files_owned_by_root(self):
        members = package_members(self.deb)
        files = sorted(path for path, (kind, _, _) in members.items() if kind != "d")
        self.assertEqual(files, INSTALLED_FILES)
        for path, (kind, mode, owner) in members.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                self.assertEqual(mode, "rwxr-xr-x" if kind == "d" or path in PROGRAMS else "rw-r--r--")

    def test_lintian_finds_no_error(self):
        # Debian's own checks of a package: policy, the copyright file and
        # changelog, the manual page, the maintainer's address.
        checked = run(["lintian", "--tag-display-limit", "0", os.fspath(self.deb)])
        print(checked.stdout, end="")
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E: ")]
        self.assertEqual(errors, [])

    def test_it_runs_no_script_when_installed_or_removed(self):
        # Without maintainer scripts dpkg removes only the files it listed, so
        # no user's data directory can be touched.
        listing = run(["dpkg-deb", "--ctrl-tarfile", os.fspath(self.deb)], check=True, encoding="latin-1")
        control = run(["tar", "-t"], input=listing.stdout, check=True, encoding="latin-1").stdout.split()
        self.assertEqual(sorted(m.removeprefix("./") for m in control if m != "./"), ["control", "md5sums"])


class PackageLifecycle(unittest.TestCase):
    """Installed by the package manager, started from its menu entry under
    this desktop session's X server, closed, purged: nothing of it left.

    Installing touches the whole machine, so test runs on one machine take
    turns (a lock file), and a Quillory the machine already has is left alone.
    """

    LOCK = "/var/lock/quillory-package-test.lock"

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root (CI runs the tests as root)")
        self.deb = the_package()
        os.makedirs(os.path.dirname(self.LOCK), exist_ok=True)
        self.lock = open(self.LOCK, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        if self.package_status() is not None:
            self.skipTest(f"{PACKAGE} is installed on this machine already; this test would remove it")
        self.home = tempfile.mkdtemp(prefix="quillory-home-")
        self.addCleanup(shutil.rmtree, self.home)
        # The menu as a fresh session sees it: the system's entries only.
        os.environ["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        os.environ["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")

    @staticmethod
    def package_status():
        queried = run(["dpkg-query", "--show", "--showformat=${db:Status-Status}", PACKAGE])
        status = queried.stdout.strip()
        return status if queried.returncode == 0 and status != "not-installed" else None

    @staticmethod
    def apt_get(*arguments):
        done = run(
            ["apt-get", "-y", "-o", "DPkg::Lock::Timeout=300", *arguments],
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
        )
        if done.returncode != 0:
            raise AssertionError(f"apt-get {' '.join(arguments)} failed:\n{done.stdout}")

    def test_installed_it_starts_from_the_menu_and_purged_it_leaves_nothing(self):
        members = package_members(self.deb)
        # Directories the machine had before belong to others too and stay.
        directories_before = {
            path for path, (kind, _, _) in members.items() if kind == "d" and os.path.isdir("/" + path)
        }

        self.apt_get("install", "--no-install-recommends", os.fspath(self.deb))
        try:
            self.assertEqual(self.package_status(), "installed")
            listing = run(["dpkg", "--listfiles", PACKAGE], check=True).stdout.splitlines()
            listed = [path for path in listing if path not in ("/", "/.")]
            self.assertEqual(sorted(p.lstrip("/") for p in listed if not os.path.isdir(p)), INSTALLED_FILES)
            self.assertEqual(shutil.which("quillory"), "/usr/bin/quillory")
            self.check_the_menu_entry_and_its_icon()
            self.start_from_the_menu_and_close()
        finally:
            self.apt_get("purge", PACKAGE)

        self.assertIsNone(self.package_status())
        left = [p for p in listed if os.path.lexists(p) and p.lstrip("/") not in directories_before]
        self.assertEqual(left, [], "left behind by the purge")

    def check_the_menu_entry_and_its_icon(self):
        import gi

        gi.require_version("Gio", "2.0")
        gi.require_version("Gtk", "3.0")
        from gi.repository import Gio, Gtk

        entry = Gio.DesktopAppInfo.new(DESKTOP_ID)
        self.assertIsNotNone(entry, "the desktop does not find the entry")
        self.assertEqual(entry.get_filename(), f"/usr/share/applications/{DESKTOP_ID}")
        self.assertTrue(entry.should_show(), "the entry is hidden from the menu")
        self.assertIn(DESKTOP_ID, [app.get_id() for app in Gio.AppInfo.get_all()])
        # The icon theme finds the entry's icon at each installed size.
        theme = Gtk.IconTheme.get_default()
        for size in ICON_IMAGES:
            with self.subTest(icon_size=size):
                icon = theme.lookup_by_gicon(entry.get_icon(), size, Gtk.IconLookupFlags.FORCE_SIZE)
                self.assertIsNotNone(icon)
                self.assertEqual(
                    icon.get_filename(), f"/usr/share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png"
                )

    def start_from_the_menu_and_close(self):
        import gi

        gi.require_version("Gio", "2.0")
        gi.require_version("GLib", "2.0")
        from gi.repository import Gio, GLib
        from shell_window_test import quillory_window, send_close_request

        entry = Gio.DesktopAppInfo.new(DESKTOP_ID)
        context = Gio.AppLaunchContext()
        context.setenv("HOME", self.home)
        context.setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket")
        launched = []

        def record_pid(_app, pid, _data):
            launched.append(pid)

        # Not reaped by GLib: the program stays this process's child, so its
        # exit status can be read.
        entry.launch_uris_as_manager([], context, GLib.SpawnFlags.DO_NOT_REAP_CHILD, None, None, record_pid, None)
        self.assertEqual(len(launched), 1)
        pid = launched[0]
        status = None
        try:
            window = quillory_window()
            shown = window_properties(window, "WM_NAME", "WM_CLASS", "_NET_WM_PID", "_GTK_APPLICATION_ID")
            self.assertEqual(shown["_NET_WM_PID"], [str(pid)], "the window is not the launched program's")
            self.assertEqual(shown["WM_NAME"], ["Quillory"])
            self.assertEqual(shown["WM_CLASS"], ["quillory", entry.get_startup_wm_class()])
            # GTK marks the application's window with its identifier, which
            # docks match against the entry's name (on Wayland, as its app id).
            self.assertEqual(shown.get("_GTK_APPLICATION_ID"), [DESKTOP_ID.removesuffix(".desktop")])
            send_close_request(window)
            status = wait_for_exit(pid)
        finally:
            if status is None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        self.assertEqual(status, 0, "the program did not end cleanly on a close request")


def window_properties(window, *names):
    """{name: [value, ...]} of those X properties that the window has, as xprop shows them."""
    shown = run(["xprop", "-id", str(window), *names], check=True).stdout
    print(shown, end="")
    found = {}
    for line in shown.splitlines():
        name, equals, value = line.partition(" = ")
        if equals:
            found[name.split("(")[0]] = [text or number for text, number in re.findall(r'"([^"]*)"|(\d+)', value)]
    return found


def wait_for_exit(pid):
    """The exit status of a child process, once it has ended."""
    deadline = time.monotonic() + DEADLINE
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            raise AssertionError(f"process {pid} did not end")
        time.sleep(0.05)


if __name__ == "__main__":
    unittest.main(verbosity=2)
