#!/usr/bin/env bash
# The program starts with both windows hidden and the page loaded in both; each page gets its
# answer to `setup_state`; SIGTERM ends the program through its exit path with code 0.
# Runs inside scripts/gui-session.
#   startup_e2e.sh KELPODESKTOP_STARTUP
set -u
app=$1
source "$(dirname "$0")/common.sh"
log=$(mktemp "${TMPDIR:-/tmp}/kelpo-startup.XXXXXX")
cleanup_paths=("$log")

"$app" >"$log" 2>&1 &
pid=$!
launched=$(launch_time)
expected='{"stage":"login","company":null,"job":null,"unavailable":null,"remembered":null,"shareProblem":null}'
# WebKit writes console lines with a prefix of its own ("CONSOLE LOG ..."), so the line is
# looked for anywhere; both answers must come within 30 s.
answers() {
  local n=0 label
  for label in main panel; do grep -q "KELPO-STARTUP $label setup_state " "$log" && n=$((n + 1)); done
  echo "$n"
}
for _ in $(seq 300); do
  [ "$(answers)" -eq 2 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$(answers)" -eq 2 ]; then pass "both pages answered"; else fail "only $(answers) of 2 pages answered within 30 s"; fi
for label in main panel; do
  if grep -qF "KELPO-STARTUP $label setup_state $expected" "$log"; then
    pass "$label got its set-up state"
  else
    fail "$label: $(grep "KELPO-STARTUP $label" "$log" || echo 'no answer')"
  fi
done
# On a loaded machine the pages can answer after the program's 20 s rule showed the window.
expect_hidden_at_start 20

kill -TERM "$pid"
expect_clean_end "SIGTERM"
if [ "$failures" -ne 0 ]; then echo "--- program output"; cat "$log"; fi
exit $((failures != 0))
