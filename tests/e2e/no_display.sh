#!/usr/bin/env bash
# Without a display the executable says so on standard error and ends with 101.
#   no_display.sh KELPODESKTOP
set -u
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-nodisplay.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  timeout 30 "$app" >"$work/out" 2>"$work/err"
rc=$?
echo "exit code $rc; standard error:"
cat "$work/err"
[ "$rc" -eq 101 ] || exit 1
grep -q '^Kelpo Desktop başlatılamadı: cannot open the display' "$work/err" || exit 1
# Nothing is left listening for later launches.
[ ! -e "$work/run/kelpodesktop/instance.sock" ] || exit 1
