#!/bin/sh
# Runs a desktop test in a desktop of its own, so that any number of them can
# run side by side on one machine:
#
#   desktop_session.sh [--no-display] <command> [args...]
#
# - An X server of its own (Xvfb, 1280x1024): Xvfb picks a free display
#   number itself and reports it once it accepts connections, so parallel
#   tests never race for a number and nothing waits a fixed time for it.
#   It never resets: an X server resets when its last client leaves, and
#   drops a client that was connecting meanwhile, so a program started while
#   the test's own xdotool or xprop was leaving could not open the display.
#   --no-display leaves the display out (DISPLAY is unset).
# - A session bus of its own on which nothing can be activated: a desktop
#   service started on demand (dconf, the accessibility bus) would inherit
#   the test's output and could outlive its bus, leaving ctest waiting for
#   that output to end. GSettings keeps its values in memory and GTK's
#   accessibility bridge stays off, so nothing asks for them.
# - A data folder of its own (XDG_DATA_HOME): what GTK records there, such
#   as the file panels' recently used files, neither outlives the test nor
#   reaches the next one (a long list of recent files changes what a panel
#   offers while a path is typed into it).
#
# The exit status is the command's. Test listing runs the test program
# alone: without the display and bus, and without a wrapper that ends its
# arguments with "--" (desktop_mocks.py).
set -eu
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    [ "$1" = "--no-display" ] && shift
    case " $* " in
      *" -- "*)
        while [ "$1" != "--" ]; do shift; done
        shift
        ;;
    esac
    exec "$@"
  fi
done
here=$(cd "$(dirname "$0")" && pwd)

display=yes
if [ "${1:-}" = "--no-display" ]; then
  display=no
  shift
fi

unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

xvfb=
scratch=$(mktemp -d)
finish() {
  status=$?
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkdir "$scratch/data"
export XDG_DATA_HOME="$scratch/data"

if [ "$display" = yes ]; then
  mkfifo "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  # Returns once Xvfb has written its number, or with nothing if it died.
  read -r number <"$scratch/display" || true
  if [ -z "${number:-}" ]; then
    echo "desktop_session.sh: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$number"
fi

dbus-run-session --config-file="$here/bare_bus.conf" -- "$@"
