"""Stand-ins for the desktop's sleep and screen-lock services, on D-Bus.

MockedServices starts a private system bus with a mock logind (the "logind"
template of python3-dbusmock) that knows one session of ours, and two mock
screensavers (org.freedesktop.ScreenSaver and org.gnome.ScreenSaver) on the
session bus, which must already exist (run under desktop_session.sh). It sets
DBUS_SYSTEM_BUS_ADDRESS and XDG_SESSION_ID in os.environ, so programs
started afterwards find them.

Run as a program, it starts the services, runs the command after "--" and
exits with its status:   desktop_mocks.py -- <command> [args...]

Needs /usr/bin/python3 (python3-dbusmock and python3-dbus).
"""

import os
import subprocess
import sys
import time

import dbus
import dbusmock

MOCK = dbusmock.MOCK_IFACE
LOGIND = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
FREEDESKTOP_SAVER = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
GNOME_SAVER = ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver")
BUS_DAEMON = "org.freedesktop.DBus"

OWN_SESSION = "quillory1"
OTHER_SESSION = "other2"


class MockedServices(dbusmock.DBusTestCase):
    def __init__(self):
        super().__init__()
        self._daemons = []
        type(self).start_system_bus()
        logind, self.logind = self.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL)
        self._daemons.append(logind)
        uid = os.getuid()
        self.own_session = self._bus(True).get_object(
            LOGIND, self.logind.AddSession(OWN_SESSION, "seat0", dbus.UInt32(uid), "quillory", True, dbus_interface=MOCK)
        )
        self.other_session = self._bus(True).get_object(
            LOGIND, self.logind.AddSession(OTHER_SESSION, "seat1", dbus.UInt32(uid + 1), "other", True, dbus_interface=MOCK)
        )
        os.environ["XDG_SESSION_ID"] = OWN_SESSION

        saver = self.spawn_server(*FREEDESKTOP_SAVER, FREEDESKTOP_SAVER[0], stdout=subprocess.DEVNULL)
        self._daemons.append(saver)
        self.freedesktop_saver = self._bus(False).get_object(*FREEDESKTOP_SAVER)
        gnome, self.gnome_saver = self.spawn_server_template("gnome_screensaver", {}, stdout=subprocess.DEVNULL)
        self._daemons.append(gnome)

    @staticmethod
    def _bus(system):
        return dbusmock.DBusTestCase.get_dbus(system)

    # ---- occasions ----

    def prepare_for_sleep(self, going_to_sleep):
        self.logind.EmitSignal(MANAGER, "PrepareForSleep", "b", [dbus.Boolean(going_to_sleep)], dbus_interface=MOCK)

    def lock_session(self, session=None):
        (session or self.own_session).Lock(dbus_interface=SESSION)

    def set_locked_hint(self, locked, session=None):
        (session or self.own_session).SetLockedHint(dbus.Boolean(locked), dbus_interface=SESSION)

    def freedesktop_screensaver_active(self, active):
        self.freedesktop_saver.EmitSignal(
            FREEDESKTOP_SAVER[0], "ActiveChanged", "b", [dbus.Boolean(active)], dbus_interface=MOCK
        )

    def gnome_screensaver_active(self, active):
        self.gnome_saver.SetActive(dbus.Boolean(active), dbus_interface=GNOME_SAVER[0])

    # ---- what logind holds ----

    def inhibitors(self):
        """(what, who, why, mode) of every inhibitor logind holds."""
        return [tuple(str(x) for x in entry[:4]) for entry in self.logind.ListInhibitors(dbus_interface=MANAGER)]

    def delivered_to(self, pid):
        """Returns once every signal sent so far on either bus has reached
        the process `pid`: read by it and queued for its main loop, where
        anything the page asks later is handled after it.

        Each of its bus connections is pinged: a connection answers a ping as
        it reads it, and it reads in order, so the signals sent to it before
        the ping have been read, and queued for its main loop, by then.
        """
        for system in (True, False):
            bus = self._bus(system)
            daemon = dbus.Interface(bus.get_object(BUS_DAEMON, "/org/freedesktop/DBus"), BUS_DAEMON)
            for name in daemon.ListNames():
                if not name.startswith(":"):
                    continue
                try:
                    if daemon.GetConnectionUnixProcessID(name) != pid:
                        continue
                    bus.call_blocking(name, "/", "org.freedesktop.DBus.Peer", "Ping", "", [])
                except dbus.DBusException:
                    pass  # gone in the meantime

    def wait_for_inhibitors(self, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            held = self.inhibitors()
            if predicate(held):
                return held
            if time.monotonic() > deadline:
                raise AssertionError(f"inhibitors stayed {held}")
            time.sleep(0.05)

    def stop(self):
        for daemon in self._daemons:
            daemon.terminate()
            daemon.wait()
        type(self).tearDownClass()
        os.environ.pop("XDG_SESSION_ID", None)


def main(argv):
    if "--" not in argv:
        print("usage: desktop_mocks.py -- <command> [args...]", file=sys.stderr)
        return 2
    command = argv[argv.index("--") + 1 :]
    services = MockedServices()
    try:
        return subprocess.call(command)
    finally:
        services.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
