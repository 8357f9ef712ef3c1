# The control channel of the real program's test build (life_main.cpp), for the GUI test scripts;
# sourced after common.sh, not run. The script sets `app` to that program. Requests go to the
# program's standard input; each answer is a line "KELPO-LIFE <n> <json>" in $log.
export LOCALAPPDATA="$HOME/appdata"
data="$LOCALAPPDATA/KelpoDesktop"
# The file managers' submenu as the program writes it: Dolphin's service menu, GNOME Files' scripts.
service_menu="$XDG_DATA_HOME/kio/servicemenus/kelpo.desktop"
scripts_menu="$XDG_DATA_HOME/nautilus/scripts/Kelpo"
log=$(mktemp "${TMPDIR:-/tmp}/kelpo-life.XXXXXX")
ctl=$(mktemp -u "${TMPDIR:-/tmp}/kelpo-life-ctl.XXXXXX")
mkfifo "$ctl"
cleanup_paths=("$log" "$ctl")
n=0
reply=""

# start [ARGS...]: starts the program with the arguments and waits for its control channel.
start() {
  : >"$log"
  "$app" "$@" <"$ctl" >>"$log" 2>&1 &
  pid=$!
  exec 3>"$ctl"
  n=0
  # The control channel answers once the windows exist.
  for _ in $(seq 100); do
    ask state && [ "$(jq -r '.main.width' <<<"$reply")" != null ] && return 0
    kill -0 "$pid" 2>/dev/null || break
  done
  fail "the program did not come up: $(tail -5 "$log")"
  return 1
}

# ask REQUEST: sends one request and leaves its answer in $reply (30 s at most: a sign-in through
# the keyring can take seconds on a loaded machine).
ask() {
  n=$((n + 1))
  echo "$*" >&3
  local line
  for _ in $(seq 600); do
    line=$(grep -a -m1 "^KELPO-LIFE $n " "$log") && {
      reply=${line#"KELPO-LIFE $n "}
      return 0
    }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  reply=""
  return 1
}

# until_state JQ_TEST: asks for the state until the test holds (30 s at most: a loaded machine
# running the suite beside it can take seconds to show a window).
until_state() {
  for _ in $(seq 150); do
    ask state && [ "$(jq -r "$1" <<<"$reply")" = true ] && return 0
    sleep 0.2
  done
  return 1
}

window_id() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }

close_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  xdotool key --clearmodifiers alt+F4
}

stop_program() {
  exec 3>&-
  kill -TERM "$pid"
  expect_clean_end "$1"
}
