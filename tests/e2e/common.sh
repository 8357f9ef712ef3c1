# Shared pieces of the GUI test scripts; sourced, not run. The script sets `pid` to the
# program under test and may set `cleanup_paths` to files or folders removed at the end.
pid=""
cleanup_paths=()
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Whole seconds since `launched` (set to launch_time when the program was started). The program
# shows its main window by itself when the set-up is still incomplete some seconds after its
# start (20 s, or 30 s when started by the autostart entry); a look at the windows measured to end
# sooner than that after the launch sees the start's own state.
launch_time() { echo "${EPOCHREALTIME/./}"; }
launched=""
seconds_since_launch() { echo $((($(launch_time) - launched) / 1000000)); }

# expect_hidden_at_start RULE: neither window shown, except the main window once the look came
# RULE seconds or more after the launch (the program's own rule may have shown it by then).
expect_hidden_at_start() {
  local rule=$1 panel main looked
  panel=$(xdotool search --onlyvisible --name '^Aktif İş Kontrolü$' 2>/dev/null | wc -l)
  main=$(xdotool search --onlyvisible --name '^Kelpo Desktop$' 2>/dev/null | wc -l)
  looked=$(seconds_since_launch)
  if [ "$panel" -eq 0 ]; then pass "panel hidden at start"; else fail "panel shown at start"; fi
  if [ "$main" -eq 0 ]; then
    pass "main window hidden at start"
  elif [ "$looked" -ge "$rule" ]; then
    pass "main window shown by the $rule s rule (looked at $looked s after the launch)"
  else
    fail "main window shown $looked s after the launch"
  fi
}

# Ends a program still running at the end of the script: asked first, then forced.
finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  fi
  ((${#cleanup_paths[@]})) && rm -rf "${cleanup_paths[@]}"
}
trap finish EXIT

# expect_clean_end WHAT: after the program was asked to end (by WHAT), it must end with exit
# code 0 within a minute. The bound is for a hang: the program's own exit path takes a second or
# two, but a sanitized build's leak check at the end took up to 15 s on a loaded machine.
expect_clean_end() {
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "still running a minute after $1"
    return
  fi
  wait "$pid"
  local rc=$?
  if [ "$rc" -eq 0 ]; then pass "$1 ended it with 0"; else fail "ended with $rc after $1"; fi
}
