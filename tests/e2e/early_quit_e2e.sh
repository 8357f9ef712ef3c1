#!/usr/bin/env bash
# A quit signal (SIGTERM, SIGINT) that comes while the program starts ends it as one at any later
# moment does: through its exit path, with code 0, leaving no instance socket behind. Each is sent
# at the earliest moment this script can see: the moment the program shows it takes the signal
# (its mask of caught signals), and the moment it claims the running instance (its socket
# appears), long before its windows exist. Each start is repeated a few times.
# Runs inside scripts/gui-session.
#   early_quit_e2e.sh KELPODESKTOP_STARTUP
set -u
app=$1
source "$(dirname "$0")/common.sh"
log=$(mktemp "${TMPDIR:-/tmp}/kelpo-early-quit.XXXXXX")
cleanup_paths=("$log")
socket="$XDG_RUNTIME_DIR/kelpodesktop/instance.sock"

# Whether the process `pid` catches signal number $1, as /proc shows it.
catches() {
  local key value
  while read -r key value; do
    [ "$key" = "SigCgt:" ] && { (((16#$value >> ($1 - 1)) & 1)); return; }
  done <"/proc/$pid/status" 2>/dev/null
  return 1
}

# until_seen WHAT SIGNAL: waits, without pausing between looks, until WHAT (catches or socket) is
# seen or the program has ended (a minute at most: a bound for a hang).
until_seen() {
  local deadline=$(($(launch_time) + 60000000))
  while [ "$(launch_time)" -lt "$deadline" ]; do
    case "$1" in
      catches) catches "$2" && return 0 ;;
      socket) [ -S "$socket" ] && return 0 ;;
    esac
    kill -0 "$pid" 2>/dev/null || return 1
  done
  return 1
}

for round in 1 2 3; do
  for moment in catches socket; do
    for signal in TERM INT; do
      number=$(kill -l "$signal")
      what="SIG$signal when $moment seen (round $round)"
      rm -f "$socket"
      : >"$log"
      "$app" >"$log" 2>&1 &
      pid=$!
      if ! until_seen "$moment" "$number"; then
        fail "$what: never seen: $(tail -5 "$log")"
        continue
      fi
      kill -s "$signal" "$pid"
      expect_clean_end "$what"
      if [ -e "$socket" ]; then fail "$what: the instance socket was left behind"; else pass "$what: no socket left"; fi
      # One that did not end is not left to answer the next start in its place.
      kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
      pid=""
    done
  done
done
if [ "$failures" -ne 0 ]; then echo "--- last program output"; cat "$log"; fi
exit $((failures != 0))
