#!/bin/sh
# Runs a test program against a fresh, unlocked gnome-keyring: a private
# session bus and a temporary HOME (removed afterwards) whose login keyring
# is created with the password "pass". The keyring daemon ends with the bus.
# Test listing runs without any of it.
#
#   with_keyring.sh [--prompter] <command> [args...]
#
# --prompter: the keyring's own password request can be answered. The test
# runs in a desktop of its own (desktop_session.sh: an X server), on which
# the bus starts gcr-prompter, the window in which the keyring asks; a test
# answers it with xdotool. Without it there is no display, and a request to
# unlock the keyring finds nobody to ask.
set -eu
prompter=no
if [ "${1:-}" = "--prompter" ]; then
  prompter=yes
  shift
fi
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
here=$(cd "$(dirname "$0")" && pwd)

if [ "$prompter" = yes ] && [ -z "${QUILLORY_KEYRING_DESKTOP:-}" ]; then
  QUILLORY_KEYRING_DESKTOP=yes exec "$here/desktop_session.sh" "$here/with_keyring.sh" --prompter "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
mkdir -p "$home/.local/share/keyrings" "$home/.config" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL WAYLAND_DISPLAY
[ "$prompter" = yes ] || unset DISPLAY

# The password is the four letters alone (no line break), so that it can be
# typed into the keyring's request.
dbus-run-session -- sh -c '
  printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  tries=0
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "the keyring did not come up" >&2; exit 1; fi
    sleep 0.1
  done
  exec "$@"' sh "$@"
