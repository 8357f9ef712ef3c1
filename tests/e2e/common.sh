# Shared pieces of the GUI test scripts; sourced, not run. The script sets `pid` to the
# program under test and may set `cleanup_paths` to files or folders removed at the end.
pid=""
cleanup_paths=()
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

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

# expect_clean_end WHAT: after the program was asked to end (by WHAT), it must end within
# 10 s with exit code 0.
expect_clean_end() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "still running 10 s after $1"
    return
  fi
  wait "$pid"
  local rc=$?
  if [ "$rc" -eq 0 ]; then pass "$1 ended it with 0"; else fail "ended with $rc after $1"; fi
}
