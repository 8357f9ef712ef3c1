#!/bin/bash
# Ctrl+Alt+Y on the throw-away desktop: presses with and without NumLock and CapsLock, a held
# key counted once, another client's grab reported as the problem text with one notification,
# and a clean stop. Usage: hotkey_e2e.sh KELPO_E2E_HOTKEY
set -u
. "$(dirname "$0")/common.sh"
program=$1
work=$(mktemp -d)
cleanup_paths=("$work")
problem="Ctrl+Alt+Y kısayolu başka bir uygulama tarafından kullanılıyor; panel tepsi menüsünden açılabilir."

# start NAME: runs the program with a command pipe NAME.in and its output in NAME.out.
start() {
  mkfifo "$work/$1.in"
  "$program" <"$work/$1.in" >"$work/$1.out" 2>"$work/$1.err" &
  eval "pid_$1=$!"
  exec {fd}>"$work/$1.in"
  eval "fd_$1=$fd"
}
send() { local fd; eval "fd=\$fd_$1"; echo "$2" >&"$fd"; }
# wait_lines NAME PATTERN COUNT: waits up to 10 s until the output holds COUNT lines matching PATTERN.
wait_lines() {
  for _ in $(seq 100); do
    [ "$(grep -c -- "$2" "$work/$1.out" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}
count() { grep -c -- "$2" "$work/$1.out" 2>/dev/null; }

start first
pid=$pid_first
send first apply
wait_lines first '^grabbed$' 1 && pass "the grab is held" || fail "no grab: $(cat "$work/first.out" "$work/first.err")"

xdotool key ctrl+alt+y
wait_lines first '^press$' 1 && pass "a press arrives" || fail "no press"
xdotool key ctrl+y
xdotool key alt+y
xdotool key Num_Lock
xdotool key ctrl+alt+y
xdotool key Num_Lock
xdotool key Caps_Lock
xdotool key ctrl+alt+y
xdotool key Caps_Lock
# Events arrive in order: once the third press is in, nothing sent before it is still on its way.
wait_lines first '^press$' 3 && pass "presses with NumLock and CapsLock arrive" || fail "$(count first '^press$') presses, expected 3"
[ "$(count first '^press$')" -eq 3 ] && pass "Ctrl+Y and Alt+Y are not the combination" || fail "other keys pressed it"

# Held down long enough for the server to repeat it (its delay is 660 ms): one press. A plain
# press after it marks the end.
xdotool keydown ctrl+alt+y
sleep 1.5
xdotool keyup y alt ctrl
xdotool key ctrl+alt+y
wait_lines first '^press$' 5 || true
[ "$(count first '^press$')" -eq 5 ] && pass "a held key counts once" || fail "held key gave $(($(count first '^press$') - 4)) presses"

# A second client cannot grab it: the problem text, announced once.
start second
send second apply
wait_lines second '^problem ' 1 && pass "the second grab is refused" || fail "second: $(cat "$work/second.out")"
grep -qxF "problem $problem" "$work/second.out" && pass "with the problem text" || fail "text: $(cat "$work/second.out")"
grep -qxF "notify Kısayol kullanılamıyor|$problem" "$work/second.out" && pass "and its notification" || fail "no notification"
send second apply
wait_lines second '^problem ' 2
[ "$(count second '^notify ')" -eq 1 ] && pass "the same failure is not announced again" || fail "announced again"

# The first lets go: the second can now grab it and gets the presses.
send first off
wait_lines first '^off$' 1 && pass "the first stops" || fail "the first did not stop"
send second apply
wait_lines second '^grabbed$' 1 && pass "the combination is free again" || fail "still held: $(cat "$work/second.out")"
xdotool key ctrl+alt+y
wait_lines second '^press$' 1 && pass "the second gets the press" || fail "no press at the second"
[ "$(count first '^press$')" -eq 5 ] && pass "the first no longer gets presses" || fail "the first still pressed"

send second quit
send first quit
wait_lines second '^stopped$' 1 && pass "a grab waiting for presses stops cleanly" || fail "second did not stop"
wait "$pid_second"; rc=$?
[ "$rc" -eq 0 ] && pass "second ended with 0" || fail "second ended with $rc"
expect_clean_end "quit"

[ "$failures" -eq 0 ]
