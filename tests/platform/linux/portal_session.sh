#!/bin/sh
# Runs a test in a desktop of its own (desktop_session.sh) with the desktop
# portal (xdg-desktop-portal and its GTK backend) on its session bus, and
# GTK_USE_PORTAL=1, as some desktops set it:
#
#   portal_session.sh <command> [args...]
#
# The portal refuses a caller whose /proc/PID/root it cannot open, which
# root always can: run as root, the whole session runs as the user nobody,
# so that the portal sees the program as on a user's desktop. nobody may not
# reach the checkout or the build tree (a clone in root's home, mode 0700),
# so what it runs (these scripts, the bus configuration, the test program
# and the files named in QUILLORY_SESSION_FILES) is copied first into a
# folder of its own under /tmp that nobody can read but not write, and run
# from there; the variable then names the copies, in the same order
# (colon-separated). The folder is removed afterwards.
set -eu
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"  # test listing runs the test program alone
done
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != "--in-session" ]; then
  if [ "$(id -u)" != 0 ]; then
    exec "$here/desktop_session.sh" "$here/portal_session.sh" --in-session "$@"
  fi
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  # Under /tmp rather than TMPDIR, which may be as private as the checkout.
  home=
  stage=
  finish() {
    status=$?
    rm -rf "$home" "$stage"
    exit "$status"
  }
  trap finish EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  home=$(mktemp -d /tmp/quillory-portal-home.XXXXXX)
  chown nobody:nogroup "$home"
  stage=$(mktemp -d /tmp/quillory-portal-stage.XXXXXX)
  chmod 755 "$stage"
  cp "$here/desktop_session.sh" "$here/portal_session.sh" "$here/bare_bus.conf" "$stage/"
  # Each file keeps its name in a folder of its own, so that two of one name
  # do not meet.
  stage_file() {  # stage_file <path> <number>: prints the copy's path
    mkdir -m 755 "$stage/$2"
    cp "$1" "$stage/$2/"
    chmod go+rX,go-w "$stage/$2/$(basename "$1")"
    echo "$stage/$2/$(basename "$1")"
  }
  program=$(stage_file "$1" 0)
  shift
  if [ -n "${QUILLORY_SESSION_FILES:-}" ]; then
    staged=
    number=1
    old_ifs=$IFS
    IFS=:
    for file in $QUILLORY_SESSION_FILES; do
      staged="$staged${staged:+:}$(stage_file "$file" "$number")"
      number=$((number + 1))
    done
    IFS=$old_ifs
    export QUILLORY_SESSION_FILES="$staged"
  fi
  if ! as_nobody test -x "$stage/portal_session.sh" -a -x "$program"; then
    echo "portal_session.sh: the user nobody cannot reach $stage" >&2
    exit 1
  fi
  # The working directory too may be out of nobody's reach.
  cd "$stage"
  as_nobody env HOME="$home" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
    "$stage/desktop_session.sh" "$stage/portal_session.sh" --in-session "$program" "$@"
  exit 0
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
