#!/bin/sh
# Runs a test in a desktop of its own (desktop_session.sh) with the desktop
# portal (xdg-desktop-portal and its GTK backend) on its session bus, and
# GTK_USE_PORTAL=1, as some desktops set it:
#
#   portal_session.sh <command> [args...]
#
# The portal refuses a caller whose /proc/PID/root it cannot open, which
# root always can: run as root, the whole session runs as the user nobody,
# so that the portal sees the program as on a user's desktop.
set -eu
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"  # test listing runs the test program alone
done
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != "--in-session" ]; then
  if [ "$(id -u)" != 0 ]; then
    exec "$here/desktop_session.sh" "$here/portal_session.sh" --in-session "$@"
  fi
  home=$(mktemp -d)
  chown nobody:nogroup "$home"
  status=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$home" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
    "$here/desktop_session.sh" "$here/portal_session.sh" --in-session "$@" || status=$?
  rm -rf "$home"
  exit "$status"
fi
shift

export XDG_CURRENT_DESKTOP=GNOME  # the GTK backend serves GNOME's desktop
/usr/libexec/xdg-desktop-portal-gtk >/dev/null 2>&1 &
backend=$!
gdbus wait --session --timeout 30 org.freedesktop.impl.portal.desktop.gtk
/usr/libexec/xdg-desktop-portal >/dev/null 2>&1 &
portal=$!
gdbus wait --session --timeout 30 org.freedesktop.portal.Desktop
status=0
GTK_USE_PORTAL=1 "$@" || status=$?
kill "$portal" "$backend" 2>/dev/null || true
exit "$status"
