#!/bin/sh
# Measures who owns the program's /proc/PID/mem before, while and after its
# Restore panel is open on the lock screen: root means that no other process
# of the program's user can read its memory. Run inside portal_session.sh
# (as root it runs everything as the user nobody):
#
#   tests/platform/linux/portal_session.sh \
#     tests/platform/linux/panel_memory_measure.sh PROGRAM INVOKE own|portal
#
# PROGRAM: the shipped program (or the automation build, without switches);
# INVOKE: a quillory-invoke, which makes the vault that brings up the lock
# screen. "own": GTK's own panel (GTK_USE_PORTAL unset); "portal": the
# desktop portal's (GTK_USE_PORTAL=1, as portal_session.sh sets it).
# The lock screen's "Restore from backup..." link is clicked where the
# window at its first size shows it.
set -u
program=$1 invoke=$2 mode=$3
HOME=$(mktemp -d)
export HOME DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket
echo '{"cmd":"create_vault","args":{"masterPassword":"correct horse battery staple"}}' |
  "$invoke" >/dev/null 2>&1
[ "$mode" = own ] && unset GTK_USE_PORTAL
"$program" >/dev/null 2>&1 &
pid=$!
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Quillory$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.2
done
echo "user $(id -un), GTK_USE_PORTAL=${GTK_USE_PORTAL:-unset}"
echo "before the panel: /proc/$pid/mem belongs to $(stat -c %U /proc/$pid/mem)"
panel=
for _ in $(seq 1 60); do
  xdotool mousemove --window "$window" 550 510 click 1
  sleep 1
  panel=$(xdotool search --name '^Restore vault$' 2>/dev/null | head -1)
  [ -n "$panel" ] && break
done
echo "panel shown: ${panel:-no}; meanwhile /proc/$pid/mem belongs to $(stat -c %U /proc/$pid/mem);" \
  "the program's children: $(ps -o comm= --ppid $pid | tr '\n' ' ')"
[ -n "$panel" ] && xdotool windowfocus --sync "$panel" key Escape 2>/dev/null
sleep 2
echo "after the panel: /proc/$pid/mem belongs to $(stat -c %U /proc/$pid/mem)"
kill "$pid"
rm -rf "$HOME"
