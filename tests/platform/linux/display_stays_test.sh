#!/bin/sh
# Run under desktop_session.sh: programs that open the test's display while
# others close theirs always get in. An X server that resets when its last
# client leaves drops the clients that were connecting meanwhile, which a
# window test meets when its program starts as the test's own xdotool leaves.
set -u
connect_many() {
  failed=0
  for _ in $(seq 1 150); do
    xdpyinfo >/dev/null 2>&1 || failed=$((failed + 1))
  done
  echo "$failed"
}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for _ in 1 2 3 4 5 6; do connect_many >>"$results" & done
wait
total=$(awk '{ s += $1 } END { print s }' "$results")
if [ "$total" -ne 0 ]; then
  echo "$total of 900 connections to $DISPLAY were refused" >&2
  exit 1
fi
