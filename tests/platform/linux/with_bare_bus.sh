#!/bin/sh
# Runs a test program on a private message bus with no activatable services,
# which is both its session bus and its system bus: nothing answers there but
# what the test starts itself. Test listing runs without the bus.
set -eu
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
here=$(cd "$(dirname "$0")" && pwd)
unset DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
exec dbus-run-session --config-file="$here/bare_bus.conf" -- \
  sh -c 'DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS exec "$@"' sh "$@"
