#!/usr/bin/env bash
# The windows' life in the real program on a throw-away desktop with a window manager
# (scripts/gui-session, WITH_WM=1), driven through the test program's control channel:
#   geometry  moves and resizes of "main" reach "window.json"; the panel opens at the bottom
#             right of the main window's work area; closing the panel hides it
#   close     closing "main" while signed in hides it into the desktop's tray, with the tray hint
#             once; signed out the close ends the program with 0 and leaves the last geometry in
#             "window.json"
#   restore   "window.json" in object and array form puts "main" back; a place on no monitor
#             centres it, frame included; SIGTERM ends the program with 0 through the exit
#             handler, also while a quit waits for an upload and a task keeps calling the
#             shell
#   early     the panel asked for at once after start, before its page has loaded, opens on the
#             view it was asked for
#   life_e2e.sh PART KELPODESKTOP_LIFE KELPO_E2E_SNI_WATCHER
set -u
part=$1
app=$2
watcher=$3
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/control.sh"

saved() { jq -c '[.x, .y, .width, .height]' "$data/window.json" 2>/dev/null; }
state_geometry() { jq -c '[.main.x, .main.y, .main.width, .main.height]' <<<"$reply"; }

notifications() {
  dunstctl close-all >/dev/null 2>&1
  sleep 0.2
  dunstctl history 2>/dev/null | jq '[.data[][] | select(.summary.data == "Kelpo çalışmaya devam ediyor")] | length'
}

case "$part" in
  geometry)
    start || exit 1
    ask show_main
    until_state '.main.visible' || fail "main not shown"
    main=$(window_id '^Kelpo Desktop$')
    xdotool windowmove --sync "$main" 200 150
    sleep 0.6
    xdotool windowsize --sync "$main" 1000 700
    sleep 0.6
    ask state
    if [ "$(saved)" = "$(state_geometry)" ] && [ "$(jq '.main.width' <<<"$reply")" -eq 1000 ]; then
      pass "moves and resizes reach window.json: $(saved)"
    else
      fail "window.json $(saved), window $(state_geometry)"
    fi

    ask sign_in
    ask open_panel jobs
    until_state '.panel.visible' || fail "panel not shown"
    sleep 0.5
    ask state
    expected=$(jq -c '[.work.x + .work.width - .panel.outerWidth - 12,
                       ([.work.y + .work.height - .panel.outerHeight - 12, .work.y] | max)]' <<<"$reply")
    placed=$(jq -c '[.panel.x, .panel.y]' <<<"$reply")
    panel=$(window_id '^Aktif İş Kontrolü$')
    on_screen=$(xdotool getwindowgeometry "$panel" | sed -n 's/.*Position: \([-0-9]*\),\([-0-9]*\).*/[\1,\2]/p')
    if [ "$placed" = "$expected" ] && [ "$on_screen" = "$expected" ]; then
      pass "panel at the work area's bottom right: $placed"
    else
      fail "panel at $placed (on screen $on_screen), expected $expected; $reply"
    fi

    close_window "$panel"
    until_state '.panel.visible == false' && pass "closing the panel hides it" || fail "panel still shown"
    kill -0 "$pid" 2>/dev/null && pass "still running" || fail "ended by the panel's close"
    stop_program "SIGTERM"
    ;;

  close)
    # Started as by the autostart value: otherwise the start-up rule, on the tray refresh that
    # first sees the set-up complete, hides main and opens the panel, and on a loaded machine
    # that refresh can come after the test has shown main.
    # The desktop's tray, which the hiding window goes to.
    "$watcher" >/dev/null 2>&1 &
    watcher_pid=$!
    start --kelpo-autostart || exit 1
    ask sign_in
    for round in 1 2; do
      ask show_main
      until_state '.main.visible' || fail "main not shown"
      close_window "$(window_id '^Kelpo Desktop$')"
      until_state '.main.visible == false' && pass "close $round hides main" || fail "close $round: main still shown"
    done
    count=$(notifications)
    if [ "$count" = 1 ]; then pass "the tray hint came once"; else fail "tray hint shown ${count:-?} times"; fi
    if [ "$(cat "$data/tray-hint-shown" 2>/dev/null)" = 1 ]; then pass "marker written"; else fail "no marker"; fi
    kill -0 "$pid" 2>/dev/null && pass "still running while signed in" || fail "ended while signed in"

    ask sign_out
    ask show_main
    until_state '.main.visible' || fail "main not shown"
    main=$(window_id '^Kelpo Desktop$')
    xdotool windowmove --sync "$main" 260 170
    # A second change at once is held back by the save pause; the close writes it.
    xdotool windowsize --sync "$main" 1040 660
    sleep 0.3
    ask state
    last=$(state_geometry)
    exec 3>&-
    close_window "$main"
    expect_clean_end "closing main while signed out"
    if [ "$(saved)" = "$last" ]; then pass "the close wrote $last"; else fail "window.json $(saved), window $last"; fi
    kill "$watcher_pid"
    wait "$watcher_pid" 2>/dev/null
    ;;

  restore)
    mkdir -p "$data"
    for form in '{"y":200,"x":300,"height":700,"width":1000,"extra":true}' '[400,250,950,650]'; do
      echo "$form" >"$data/window.json"
      start || exit 1
      ask show_main
      until_state '.main.visible' || fail "main not shown"
      sleep 0.5
      ask state
      want=$(jq -c 'if type == "array" then . else [.x, .y, .width, .height] end' <<<"$form")
      if [ "$(state_geometry)" = "$want" ]; then pass "restored $form"; else fail "$form: main at $(state_geometry)"; fi
      # Complete set-up writes the file managers' submenu within a refresh of the tray.
      ask sign_in
      for _ in $(seq 100); do [ -f "$service_menu" ] && break; sleep 0.1; done
      [ -f "$service_menu" ] || fail "no submenu after sign-in"
      stop_program "SIGTERM"
    done
    if [ -e "$service_menu" ] || [ -e "$scripts_menu" ]; then
      fail "the exit handler left the file managers' submenu"
    else
      pass "the exit handler removed the file managers' submenu"
    fi

    echo '{"x":5000,"y":200,"width":1000,"height":700}' >"$data/window.json"
    start || exit 1
    ask show_main
    until_state '.main.visible' || fail "main not shown"
    sleep 0.5
    ask state
    # The frame's rectangle, title bar included, in the middle of the work area (to the pixel:
    # odd leftovers are split by whole pixels).
    offset=$(jq '[((.main.x + .main.outerWidth / 2) - (.work.x + .work.width / 2)),
                  ((.main.y + .main.outerHeight / 2) - (.work.y + .work.height / 2))]
                 | map(if . < 0 then -. else . end) | max' <<<"$reply")
    if [ "$(jq ".main.outerHeight > .main.height and $offset <= 1" <<<"$reply")" = true ]; then
      pass "a place on no monitor centres main with its frame: $(jq -c '[.main.x, .main.y, .main.outerWidth, .main.outerHeight]' <<<"$reply")"
    else
      fail "not centred: $reply"
    fi
    # Answered only when the quit ends, which it must not before the program does.
    n=$((n + 1))
    echo hold_quit >&3
    sleep 1
    if grep -aq "^KELPO-LIFE $n " "$log"; then fail "quit_app did not wait"; else pass "quit_app waits"; fi
    # A task that still turns to the shell while the process ends finds it closed, not gone.
    ask busy_host || fail "no answer to busy_host"
    stop_program "SIGTERM while a quit waits and a task calls the shell"
    ;;

  early)
    # Asked for before the pages have loaded (their web process alone takes a while to start).
    # Started as by the autostart value, so that the start-up rule opens no panel of its own.
    start --kelpo-autostart || exit 1
    ask sign_in
    ask open_panel jobs
    until_state '.panel.visible' || fail "panel not shown"
    # What the page logs comes when the machine gets to it: each line is waited for (a minute at
    # most, a bound for a hang that a passing run never reaches), not looked for once.
    opened=""
    for _ in $(seq 600); do
      opened=$(grep -a 'KELPO-STARTUP panel panel-open ' "$log" | sed 's/.*panel-open //')
      [ -n "$opened" ] && break
      sleep 0.1
    done
    if [ "$opened" = '"jobs"' ]; then
      pass "the panel's page got the view it was asked for before it loaded"
    else
      fail "panel-open seen by the page: '${opened}'"
    fi
    # The page takes its view first and asks for the set-up state after; the answer is logged
    # when it arrives.
    loaded=""
    for _ in $(seq 600); do
      grep -aq 'KELPO-STARTUP panel setup_state ' "$log" && loaded=yes && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$loaded" ]; then pass "the panel's page loaded"; else fail "no panel page"; fi
    stop_program "SIGTERM"
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$log"
fi
exit $((failures != 0))
