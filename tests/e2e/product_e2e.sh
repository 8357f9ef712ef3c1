#!/usr/bin/env bash
# The product executable started as by the autostart value makes both windows and shows neither
# (it rests in the tray); a later launch hands over, ends with 0, and brings the main window up;
# closing that window ends the program. Runs inside scripts/gui-session with a window manager
# (WITH_WM=1).
# A normal start is not used here: on a fresh desktop nobody is signed in, so its page asks for
# the main window as soon as the sign-in state is known, and whether that came before the look
# at the windows depended on the machine's speed.
#   product_e2e.sh KELPODESKTOP
set -u
app=$1
source "$(dirname "$0")/common.sh"
log=$(mktemp "${TMPDIR:-/tmp}/kelpo-product.XXXXXX")
cleanup_paths=("$log")

"$app" --kelpo-autostart >"$log" 2>&1 &
pid=$!
launched=$(launch_time)
windows() { xdotool search "$@" 2>/dev/null | wc -l; }
for _ in $(seq 300); do
  [ "$(windows --name '^Kelpo Desktop$')" -ge 1 ] && [ "$(windows --name '^Aktif İş Kontrolü$')" -ge 1 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
if [ "$(windows --name '^Aktif İş Kontrolü$')" -ge 1 ] && [ "$(windows --name '^Kelpo Desktop$')" -ge 1 ]; then
  pass "both windows exist"
else
  fail "windows missing"
fi
# An autostarted program shows the main window by itself after 30 s without a finished set-up.
expect_hidden_at_start 30

# The bound is for a hang: on a loaded machine the sanitized program's start alone took longer
# than 20 s.
env -u DISPLAY timeout 120 "$app" --kelpo-autostart >/dev/null 2>&1
rc=$?
if [ "$rc" -eq 0 ]; then pass "later launch ended with 0"; else fail "later launch ended with $rc"; fi
for _ in $(seq 100); do [ "$(windows --onlyvisible --name '^Kelpo Desktop$')" -ge 1 ] && break; sleep 0.05; done
if [ "$(windows --onlyvisible --name '^Kelpo Desktop$')" -ge 1 ]; then
  pass "the main window came up"
else
  fail "the main window stayed hidden"
fi
if [ "$(windows --onlyvisible --name '^Aktif İş Kontrolü$')" -eq 0 ]; then pass "panel still hidden"; else fail "panel shown"; fi
if kill -0 "$pid" 2>/dev/null; then pass "still running"; else fail "ended early: $(cat "$log")"; fi
# Closing the main window through the window manager ends the application: no part of it
# would be left for the user to reach.
xdotool search --onlyvisible --name '^Kelpo Desktop$' windowactivate --sync >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
expect_clean_end "closing the main window"
exit $((failures != 0))
