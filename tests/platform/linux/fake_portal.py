"""A desktop portal of the test's own: owns org.freedesktop.portal.Desktop
on the session bus and serves org.freedesktop.portal.FileChooser's OpenFile
and SaveFile, each call answered as `answer` says:

- a (response, results) pair: the Request's Response, sent at once;
- LEAVE: the portal leaves the bus once it has the call, without a Response;
- NO_RESPONSE: the call returns its Request, whose Response never comes;
- NO_REPLY: the call itself is never answered.

FakePortal serves from the default main context, which its user iterates.
Run as a program, it serves until it is ended, and prints "ready" once it
owns the name and "called METHOD" for each call it takes:

    fake_portal.py no-response|no-reply
"""

import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>
"""

LEAVE = "leave"
NO_RESPONSE = "no-response"
NO_REPLY = "no-reply"


class FakePortal:
    """Owns the portal's name and answers each panel call with `answer`."""

    def __init__(self, answer, on_call=None):
        self.answer = answer
        self.on_call_taken = on_call
        self.calls = []
        self.unanswered = []  # calls never answered, kept so that nothing answers them
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        self.registration = self.bus.register_object(PATH, node.interfaces[0], self.on_call)
        self.owned = None
        self.owner = Gio.bus_own_name_on_connection(
            self.bus, PORTAL, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, self.on_acquired, self.on_lost
        )
        context = GLib.MainContext.default()
        while self.owned is None:
            context.iteration(True)
        if not self.owned:
            self.leave()
            raise RuntimeError(f"{PORTAL} is taken on this bus")

    def on_acquired(self, *_):
        self.owned = True

    def on_lost(self, *_):
        if self.owned is None:
            self.owned = False

    def on_call(self, connection, sender, _path, _interface, method, parameters, invocation):
        parent, title, options = parameters.unpack()
        self.calls.append((method, parent, title, options))
        if self.on_call_taken:
            self.on_call_taken(method)
        if self.answer == NO_REPLY:
            self.unanswered.append(invocation)
            return
        token = options.get("handle_token", "t")
        handle = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        if self.answer == LEAVE:
            self.leave()
            return
        if self.answer == NO_RESPONSE:
            return
        response, results = self.answer
        connection.emit_signal(
            sender, handle, "org.freedesktop.portal.Request", "Response",
            GLib.Variant("(ua{sv})", (response, results)),
        )

    def leave(self):
        if self.owner:
            Gio.bus_unown_name(self.owner)
            self.owner = 0
        if self.registration:
            self.bus.unregister_object(self.registration)
            self.registration = 0


def main(argv):
    if len(argv) != 2 or argv[1] not in (NO_RESPONSE, NO_REPLY):
        print(f"usage: fake_portal.py {NO_RESPONSE}|{NO_REPLY}", file=sys.stderr)
        return 2

    def report(method):
        print(f"called {method}", flush=True)

    FakePortal(argv[1], on_call=report)
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
