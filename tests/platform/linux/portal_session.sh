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
# so what it runs is copied first into a folder of its own under /tmp that
# nobody can read but not write, and run from there; the folder is removed
# afterwards. What is copied, and how the copies are named:
#
# - this scripts' folder as a whole (these scripts, the bus configuration,
#   test scripts and the modules they import from beside them): the command
#   and each argument that names a path in it name the copy instead;
# - the command, if it lies elsewhere, other than the system's (/usr) or a
#   bare name looked up on PATH;
# - the files named in QUILLORY_SESSION_FILES (colon-separated), which then
#   names the copies, in the same order;
# - the file named by each variable that QUILLORY_SESSION_VARIABLES names
#   (colon-separated names, e.g. QUILLORY_AUTOMATION_BINARY), each of which
#   then names its copy.
#
# Run as another user, nothing is copied and every name stays as it is.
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
  scripts="$stage/scripts"
  mkdir -m 755 "$scripts"
  cp -R "$here/." "$scripts/"
  chmod -R go+rX,go-w "$scripts"
  # Each other file keeps its name in a folder of its own, so that two of
  # one name do not meet.
  number=0
  stage_file() {  # stage_file <path>: sets copy to the copy's path
    number=$((number + 1))
    mkdir -m 755 "$stage/$number"
    cp "$1" "$stage/$number/"
    copy="$stage/$number/$(basename "$1")"
    chmod go+rX,go-w "$copy"
  }
  in_scripts() {  # in_scripts <argument>: the argument, or its copy's path
    case "$1" in
      "$here"/*) echo "$scripts/${1#"$here"/}" ;;
      *) echo "$1" ;;
    esac
  }
  case "$1" in
    "$here"/*) program=$(in_scripts "$1") ;;
    /usr/* | /bin/*) program=$1 ;;  # the system's: nobody can run it where it is
    */*) stage_file "$1"; program=$copy ;;
    *) program=$1 ;;  # looked up on PATH
  esac
  shift
  for arg in "$@"; do
    shift
    set -- "$@" "$(in_scripts "$arg")"
  done
  if [ -n "${QUILLORY_SESSION_FILES:-}" ]; then
    staged=
    old_ifs=$IFS
    IFS=:
    for file in $QUILLORY_SESSION_FILES; do
      IFS=$old_ifs
      stage_file "$file"
      staged="$staged${staged:+:}$copy"
      IFS=:
    done
    IFS=$old_ifs
    export QUILLORY_SESSION_FILES="$staged"
  fi
  old_ifs=$IFS
  IFS=:
  for variable in ${QUILLORY_SESSION_VARIABLES:-}; do
    IFS=$old_ifs
    case "$variable" in
      '' | [0-9]* | *[!A-Za-z0-9_]*)
        echo "portal_session.sh: not a variable's name in QUILLORY_SESSION_VARIABLES: $variable" >&2
        exit 1 ;;
    esac
    eval "file=\${$variable:-}"
    if [ -z "$file" ]; then
      echo "portal_session.sh: $variable names no file" >&2
      exit 1
    fi
    stage_file "$file"
    export "$variable=$copy"
    IFS=:
  done
  IFS=$old_ifs
  case "$program" in */*) reach=$program ;; *) reach=$scripts/portal_session.sh ;; esac
  if ! as_nobody test -x "$scripts/portal_session.sh" -a -x "$reach"; then
    echo "portal_session.sh: the user nobody cannot reach $stage" >&2
    exit 1
  fi
  # The working directory too may be out of nobody's reach.
  cd "$stage"
  as_nobody env HOME="$home" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
    "$scripts/desktop_session.sh" "$scripts/portal_session.sh" --in-session "$program" "$@"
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
