#!/usr/bin/env bash
# The shell in its real executable with the test page: bridge, events, policy, navigation,
# hidden windows, a later launch's hand-over and a screenshot. Runs inside scripts/gui-session.
#   shell_e2e.sh KELPODESKTOP_E2E PIXELS_TOOL ARTIFACT_DIR
set -u
app=$1 pixels=$2 artifacts=$3
source "$(dirname "$0")/common.sh"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-e2e.XXXXXX")
cleanup_paths=("$out")

"$app" --e2e-out="$out" >"$out/app.log" 2>&1 &
pid=$!

# Both pages run their checks and report.
for _ in $(seq 600); do
  [ -s "$out/report-main.json" ] && [ -s "$out/report-panel.json" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
for label in main panel; do
  report="$out/report-$label.json"
  if [ ! -s "$report" ]; then
    fail "no report from the $label window"
  elif grep -q '"failed":\[\]' "$report" && grep -q "\"label\":\"$label\"" "$report"; then
    pass "$label page: $(grep -o '"results":{[^}]*}' "$report" | grep -o ':true' | wc -l) checks"
  else
    fail "$label page reported: $(cat "$report")"
  fi
done

# The page's notification reached the notification daemon.
# The daemon lists a notification in its history once it is closed.
for _ in $(seq 50); do
  dunstctl close-all 2>/dev/null
  dunstctl history 2>/dev/null | grep -q 'Deneme – bildirim’' && break
  sleep 0.1
done
if dunstctl history 2>/dev/null | grep -q 'Kelpo çalışmaya devam ediyor'; then
  pass "notification shown"
else
  fail "no notification in the daemon's history: $(dunstctl history 2>&1 | head -c 400)"
fi

# A later launch, even without a display, hands its arguments over and ends with 0.
second_args=(--e2e-out="$out" "with  blanks" --kelpo-action=select-job "çğüşİ’")
# The bound is for a hang: on a loaded machine the sanitized program's start alone took longer
# than 20 s.
env -u DISPLAY timeout 120 "$app" "${second_args[@]}" >"$out/second.log" 2>&1
rc=$?
if [ "$rc" -eq 0 ]; then pass "later launch ended with 0"; else fail "later launch ended with $rc: $(cat "$out/second.log")"; fi
expected="[\"$app\",\"--e2e-out=$out\",\"with  blanks\",\"--kelpo-action=select-job\",\"çğüşİ’\"]"
for _ in $(seq 100); do [ -s "$out/handover-1.json" ] && break; sleep 0.05; done
if [ "$(cat "$out/handover-1.json" 2>/dev/null)" = "$expected" ]; then
  pass "the running instance received the arguments"
else
  fail "handed over: $(cat "$out/handover-1.json" 2>/dev/null), expected $expected"
fi

# The main window is shown by its page after the checks, and painted when the machine gets to
# it: the screen is taken again until it shows the page's verdict (at most a minute).
shot=""
for _ in $(seq 120); do
  if ! import -window root "$out/shot.png" 2>"$out/import.log"; then
    shot="failed"
    break
  fi
  shot="taken"
  pass_share=$("$pixels" "$out/shot.png" 3ecf8e)
  background_share=$("$pixels" "$out/shot.png" 0f1c2e)
  awk -v p="$pass_share" -v b="$background_share" 'BEGIN { exit !(p > 0.05 && b > 0.1) }' && break
  sleep 0.5
done
if [ "$shot" = "taken" ]; then
  mkdir -p "$artifacts" && cp "$out/shot.png" "$artifacts/shell-e2e.png"
  if awk -v p="$pass_share" -v b="$background_share" 'BEGIN { exit !(p > 0.05 && b > 0.1) }'; then
    pass "screenshot shows the page's verdict (pass colour $pass_share, background $background_share)"
  else
    fail "screenshot: pass colour $pass_share, background $background_share"
  fi
else
  fail "no screenshot: $(cat "$out/import.log")"
fi

if kill -0 "$pid" 2>/dev/null; then pass "still running"; else fail "the application ended early"; fi
if grep -q "navigation refused: http://127.0.0.1:47913/elsewhere" "$out/app.log"; then
  pass "the shell logged the refused navigation"
else
  fail "no refused navigation in the log"
fi
# Asked to end, it ends cleanly.
if kill "$pid" 2>/dev/null; then expect_clean_end "SIGTERM"; fi
if [ "$failures" -ne 0 ]; then
  echo "--- application output ---"
  cat "$out/app.log"
fi
exit $((failures != 0))
