#!/usr/bin/env bash
# The shell actions and the hotkey in the real program on a throw-away desktop
# (scripts/gui-session), with every period on a fake clock that the script moves:
#   actions  a later launch of the product with each "--kelpo-action=" value, while set-up is
#            complete, reaches the running instance and has its effect: the panel on the view
#            the action names, the drive's folder handed to the file manager, the sync paused
#            and resumed without a window
#   pending  while set-up is incomplete the action waits and "main" shows; the tray refresh task
#            carries it out once a job is active, 119 s after it came, and drops it at 120 s
#   hotkey   Ctrl+Alt+Y pressed on the keyboard shows the panel and hides it again; held by
#            another X client first, the program reports the problem text with one notification
#   item     the tray icon as a tray host sees it on the session bus: it registers with a status
#            notifier watcher that starts after the program, is no menu, Activate (the left
#            click) shows the panel and hides it again, a middle click does nothing, the menu's
#            entries are those of the signed-in state and do what they say; signed out it leaves
#            the tray and its menu has the three signed-out entries
#   tray_e2e.sh PART KELPODESKTOP_LIFE KELPODESKTOP KELPO_E2E_HOTKEY KELPO_E2E_SNI_WATCHER
set -u
part=$1
app=$2
product=$3
grabber=$4
watcher=$5
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/control.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-tray.XXXXXX")
cleanup_paths+=("$work")
# The file manager is whatever xdg-open is first on the path: here one that notes its argument.
opened="$work/opened"
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
problem="Ctrl+Alt+Y kısayolu başka bir uygulama tarafından kullanılıyor; panel tepsi menüsünden açılabilir."

# Both pages have loaded (and listen for the panel's view) once each has answered its first command.
wait_pages() {
  for _ in $(seq 300); do
    [ "$(grep -ac 'KELPO-STARTUP [a-z]* setup_state ' "$log")" -ge 2 ] && return 0
    sleep 0.1
  done
  fail "the pages did not load: $(tail -5 "$log")"
  return 1
}

# The views the panel was opened on, one JSON text a line, in order.
views() { grep -a 'KELPO-STARTUP panel panel-open ' "$log" | sed 's/.*KELPO-STARTUP panel panel-open //'; }
view_count() { views | wc -l; }
opened_count() { [ -f "$opened" ] && wc -l <"$opened" || echo 0; }

# launch [ARGS...]: the product started again, without a display: it must hand its arguments over
# and end with 0.
launch() {
  env -u DISPLAY timeout 120 "$product" "$@" >>"$work/launch.log" 2>&1
  local rc=$?
  [ "$rc" -eq 0 ] || fail "the launch with '$*' ended with $rc: $(tail -3 "$work/launch.log")"
}

# wait_for COMMAND...: runs the command until it succeeds (10 s at most).
wait_for() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
more_views() { [ "$(view_count)" -gt "$1" ]; }
more_opened() { [ "$(opened_count)" -gt "$1" ]; }
# advance SECONDS: the fake clock moved on, the tray refresh task's cycle run for each second.
advance() { ask advance "$1" && [ "$(jq '.settled' <<<"$reply")" = true ] || fail "advance $1: '$reply'"; }
pending_is() { ask pending && [ "$(jq -c '.pending' <<<"$reply")" = "$1" ]; }

# expect_effect VALUE KIND EXPECTED: with both windows hidden, the product is launched with
# "--kelpo-action=VALUE" (no argument for "-"), and must have its effect:
#   panel   the panel shows, opened on the view EXPECTED (a JSON text), and "main" stays hidden
#   folder  the file manager gets the folder EXPECTED, and no window shows
#   paused  the active job's paused flag becomes EXPECTED, and no window shows
expect_effect() {
  local value=$1 kind=$2 expected=$3
  ask hide
  until_state '.main.visible == false and .panel.visible == false' || fail "$value: windows still shown"
  local views_before opened_before
  views_before=$(view_count)
  opened_before=$(opened_count)
  if [ "$value" = - ]; then launch; else launch "--kelpo-action=$value"; fi
  case "$kind" in
    panel)
      if wait_for more_views "$views_before" && until_state '.panel.visible'; then
        local got
        got=$(views | tail -n1)
        [ "$got" = "$expected" ] && pass "'$value' opens the panel on $expected" || fail "'$value' opened $got, expected $expected"
        [ "$(view_count)" -eq $((views_before + 1)) ] || fail "'$value' opened the panel $(($(view_count) - views_before)) times"
        ask state
        [ "$(jq '.main.visible' <<<"$reply")" = false ] || fail "'$value' showed main as well"
      else
        fail "'$value' did not open the panel"
      fi
      ;;
    folder)
      if wait_for more_opened "$opened_before"; then
        local got
        got=$(tail -n1 "$opened")
        [ "$got" = "$expected" ] && pass "'$value' shows $expected in the file manager" || fail "'$value' opened $got, expected $expected"
      else
        fail "'$value' opened no folder"
      fi
      ;;
    paused)
      until_state ".paused == $expected" && pass "'$value' sets paused to $expected" || fail "'$value': $reply"
      ;;
  esac
  if [ "$kind" != panel ]; then
    ask state
    [ "$(jq '.main.visible or .panel.visible' <<<"$reply")" = false ] || fail "'$value' showed a window: $reply"
    [ "$(view_count)" -eq "$views_before" ] || fail "'$value' opened the panel"
  fi
}

# The number of problem notifications shown so far; a notification reaches dunst's history once
# it is closed.
announced() {
  dunstctl close-all >/dev/null 2>&1
  local shown
  shown=$(dunstctl history 2>/dev/null |
    jq --arg body "$problem" '[.data[][] | select(.summary.data == "Kısayol kullanılamıyor" and .body.data == $body)] | length')
  echo "${shown:-0}"
  [ "${shown:-0}" -ge 1 ]
}

case "$part" in
  actions)
    start --fake-clock || exit 1
    wait_pages || exit 1
    ask sign_in
    ask job
    expect_effect select-job panel '"jobs"'
    expect_effect move-downloads panel '"downloads"'
    # No drive letter mapped: the job list instead.
    expect_effect open-drive panel '"jobs"'
    expect_effect toggle-pause paused true
    expect_effect toggle-pause paused false
    # No usable action: the panel on its card.
    expect_effect - panel '""'
    expect_effect 'toggle-pause ' panel '""'
    expect_effect Open-Drive panel '""'
    ask map Y
    expect_effect open-drive folder "$(jq -r '.path' <<<"$reply")"
    stop_program "SIGTERM"
    ;;

  pending)
    start --fake-clock || exit 1
    wait_pages || exit 1
    views_before=$(view_count)
    launch --kelpo-action=select-job
    until_state '.main.visible' && pass "set-up incomplete: main shows" || fail "main not shown: $reply"
    wait_for pending_is '"select-job"' && pass "the action waits" || fail "nothing waits: $reply"
    ask state
    [ "$(jq '.panel.visible' <<<"$reply")" = false ] || fail "the panel opened before set-up was complete"
    advance 118
    pending_is '"select-job"' || fail "the action was taken while no job was active: $reply"
    ask sign_in
    ask job
    advance 1
    if wait_for more_views "$views_before" && until_state '.panel.visible'; then
      [ "$(views | tail -n1)" = '"jobs"' ] && pass "carried out 119 s after it came" || fail "opened $(views | tail -n1)"
    else
      fail "not carried out at 119 s"
    fi
    pending_is null || fail "still waiting: $reply"
    if grep -q -- '--kelpo-action=select-job$' "$service_menu" 2>/dev/null && [ -x "$scripts_menu/İş seç" ]; then
      pass "complete set-up wrote the file managers' submenu"
    else
      fail "no submenu: $(cat "$service_menu" 2>/dev/null)"
    fi

    ask sign_out
    advance 1
    until_state '.panel.visible == false and .main.visible' && pass "set-up incomplete again: panel hidden, main shown" ||
      fail "after sign-out: $reply"
    launch --kelpo-action=move-downloads
    wait_for pending_is '"move-downloads"' || fail "the second action does not wait: $reply"
    views_before=$(view_count)
    advance 119
    ask sign_in
    advance 1
    pending_is null && pass "an action 120 s old is taken out" || fail "still waiting: $reply"
    # The launch's panel comes after whatever that cycle did: only it may open the panel.
    launch --kelpo-action=select-job
    wait_for more_views "$views_before" || fail "the last launch did not open the panel"
    if [ "$(views | tail -n +$((views_before + 1)) | tr '\n' ' ')" = '"jobs" ' ]; then
      pass "an action 120 s old is dropped without effect"
    else
      fail "views since: $(views | tail -n +$((views_before + 1)) | tr '\n' ' ')"
    fi
    stop_program "SIGTERM"
    ;;

  hotkey)
    start --fake-clock || exit 1
    wait_pages || exit 1
    # Past the start-up window rule first (main after 20 s), so that only the keys open the panel.
    advance 21
    until_state '.main.visible' || fail "main not shown after 20 s: $reply"
    ask hide
    ask sign_in
    advance 1
    until_state '.hotkey' || fail "no hotkey once set-up is complete: $reply"
    xdotool key ctrl+alt+y
    until_state '.panel.visible' && pass "Ctrl+Alt+Y shows the panel" || fail "the panel did not show"
    xdotool key ctrl+alt+y
    until_state '.panel.visible == false' && pass "Ctrl+Alt+Y again hides it" || fail "the panel stayed"
    [ "$(views | tr '\n' ' ')" = '"" ' ] && pass "on its card" || fail "views: $(views | tr '\n' ' ')"

    # Another client takes the combination while the program has let go of it.
    ask sign_out
    advance 1
    until_state '.hotkey == false' || fail "the hotkey stayed after sign-out"
    mkfifo "$work/grabber.in"
    "$grabber" <"$work/grabber.in" >"$work/grabber.out" 2>&1 &
    grabber_pid=$!
    exec 4>"$work/grabber.in"
    echo apply >&4
    wait_for grep -qx grabbed "$work/grabber.out" || fail "the other client could not grab: $(cat "$work/grabber.out")"
    ask sign_in
    advance 1
    ask state
    if [ "$(jq -r '.hotkeyProblem' <<<"$reply")" = "$problem" ] && [ "$(jq '.hotkey' <<<"$reply")" = false ]; then
      pass "the problem text is reported"
    else
      fail "no problem reported: $reply"
    fi
    wait_for announced >/dev/null
    [ "$(announced)" = 1 ] && pass "announced in one notification" || fail "$(announced) notifications"
    xdotool key ctrl+alt+y
    wait_for grep -qx press "$work/grabber.out" || fail "the other client got no press"
    ask state
    [ "$(jq '.panel.visible' <<<"$reply")" = false ] && pass "the press goes to the other client" || fail "the panel showed"

    echo quit >&4
    exec 4>&-
    wait "$grabber_pid"
    stop_program "SIGTERM"
    ;;
  item)
    start --fake-clock || exit 1
    wait_pages || exit 1
    # Signed in with an active job, before any tray host runs.
    ask sign_in
    ask job
    advance 1
    "$watcher" >"$work/watcher.out" 2>&1 &
    watcher_pid=$!
    if wait_for grep -q '^registered ' "$work/watcher.out"; then
      pass "the item registers with a watcher that starts after it"
    else
      fail "no registration: $(cat "$work/watcher.out")"
    fi
    read -r _ service owner < <(grep -m1 '^registered ' "$work/watcher.out")
    [ "$service" = "org.kde.StatusNotifierItem-$pid-1" ] || fail "registered as '$service'"
    # What a host asks of the item, on the connection that owns it.
    sni() { gdbus call --session --dest "$owner" --object-path /StatusNotifierItem "$@"; }
    property() { sni --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
    # The menu's entries in order, one a line: the label, " [kapalı]" when disabled, "-" for a
    # separator.
    layout() {
      gdbus call --session --dest "$owner" --object-path "$(property Menu | sed -n "s/.*'\(\/[^']*\)'.*/\1/p")" \
        --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
        perl -0777 -ne 'while (/\((\d+), \{([^}]*)\}, (?:\@av )?\[/g) { my ($id, $p) = ($1, $2); next if $id == 0;
          if ($p =~ /.type.: <.separator.>/) { print "-\n"; next }
          my ($l) = $p =~ /.label.: <.((?:[^\x27\\]|\\.)*).>/; $l =~ s/\\(.)/$1/g;
          print $l, ($p =~ /.enabled.: <false>/ ? " [kapalı]" : ""), "\n" }'
    }
    click() {
      local id
      id=$(gdbus call --session --dest "$owner" --object-path /StatusNotifierItem/Menu \
        --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
        perl -0777 -sne 'while (/\((\d+), \{([^}]*)\}, (?:\@av )?\[/g) { my ($i, $p) = ($1, $2);
          print "$i\n" if $p =~ /.label.: <.\Q$want\E.>/ }' -- -want="$1")
      gdbus call --session --dest "$owner" --object-path /StatusNotifierItem/Menu \
        --method com.canonical.dbusmenu.Event -- "$id" clicked '<0>' 0 >/dev/null
    }
    [ "$(property Status)" = "(<'Active'>,)" ] && pass "status Active while signed in" || fail "status $(property Status)"
    [ "$(property ItemIsMenu)" = "(<false>,)" ] && pass "the item is no menu: the left click is the program's" ||
      fail "ItemIsMenu $(property ItemIsMenu)"
    case "$(property Title)" in *"K-1"*) pass "the title names the job: $(property Title)" ;; *) fail "title $(property Title)" ;; esac
    expected=$'Aktif iş: K-1 [kapalı]\n-\nAktif İş Kontrolü (Ctrl+Alt+Y)\nİş seç…\nSürücü bağlı değil [kapalı]\nİndirilenleri aktif işe taşı\nEşitlemeyi duraklat\nPencereyi göster\n-\nÇıkış yap\n-\nUygulamadan çık'
    got=$(layout)
    [ "$got" = "$expected" ] && pass "the signed-in menu" || fail "menu: $(echo "$got" | tr '\n' '|')"

    ask hide
    until_state '.main.visible == false and .panel.visible == false' || fail "windows still shown"
    views_before=$(view_count)
    sni --method org.kde.StatusNotifierItem.Activate -- 10 10 >/dev/null
    until_state '.panel.visible' && pass "Activate shows the panel" || fail "the panel did not show"
    [ "$(views | tail -n1)" = '""' ] && [ "$(view_count)" -gt "$views_before" ] || fail "views: $(views | tr '\n' ' ')"
    sni --method org.kde.StatusNotifierItem.Activate -- 10 10 >/dev/null
    until_state '.panel.visible == false' && pass "Activate again hides it" || fail "the panel stayed"
    sni --method org.kde.StatusNotifierItem.SecondaryActivate -- 10 10 >/dev/null
    sni --method org.kde.StatusNotifierItem.Scroll -- 1 vertical >/dev/null
    ask state
    [ "$(jq '.panel.visible or .main.visible' <<<"$reply")" = false ] && pass "a middle click or the wheel does nothing" ||
      fail "a window showed: $reply"
    click "Pencereyi göster"
    until_state '.main.visible' && pass "the menu's entry shows the main window" || fail "main not shown"

    ask sign_out
    advance 1
    if wait_for grep -q "^gone $service" "$work/watcher.out"; then
      pass "signed out, the item leaves the tray"
    else
      fail "still in the tray: $(cat "$work/watcher.out")"
    fi
    [ "$(property Status)" = "(<'Passive'>,)" ] || fail "status $(property Status)"
    got=$(layout)
    [ "$got" = $'Giriş yap\nPencereyi göster\nUygulamadan çık' ] && pass "the signed-out menu" ||
      fail "menu: $(echo "$got" | tr '\n' '|')"
    kill "$watcher_pid"
    wait "$watcher_pid" 2>/dev/null
    stop_program "SIGTERM"
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$log"
fi
exit $((failures != 0))
