#!/bin/sh
# The program as WebKitWebDriver starts it: its pid is written first, so the harness can end it
# by its pid, then the program replaces this script (the pid stays the same).
echo $$ > "$KELPO_WD_PID_FILE"
exec "$KELPO_WD_PROGRAM" "$@"
