#!/usr/bin/env bash
# Drives the installer's window on an X display of its own (Xvfb), the way a user would, and
# writes a screenshot of each phase it reaches into SHOTS:
#   drive_window.sh keyboard|pointer|failed SHOTS INSTALLER [installer arguments]
# keyboard: Tab space unticks the PATH box, Tab Tab Return installs, Tab Return closes.
# pointer:  a click on the PATH box, one on Install, one on Close.
# failed:   the window shows why nothing can be installed; Tab Return closes.
# signal-NAME: the window shows the offer and the installer gets SIGNAME (TERM, INT, HUP), after
#           which it must have ended within 5 seconds; one still running then is killed.
# Exits with the installer's status. The wait for the window gives up after 30 seconds and the
# presses until the installer has ended after 60 (of the clock, however loaded the machine is).
set -u
mode=$1 shots=$2
shift 2
mkdir -p "$shots"
# Xvfb picks a free display itself and writes its number to descriptor 5, so that drives running
# side by side never share a display. Without -noreset the server resets each time its last client
# leaves (every xdotool search while the installer is still starting) and drops a client whose
# connection is still being set up then: the installer would find no display.
scratch=$(mktemp -d)
mkfifo "$scratch/display"
Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 800x600x24 5>"$scratch/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$scratch"' EXIT
read -r -t 30 number <"$scratch/display" || { echo "drive_window.sh: Xvfb did not start" >&2; exit 125; }
export DISPLAY=":$number"
unset XAUTHORITY
"$@" &
pid=$!

shot() { timeout 5 import -window root "$shots/$1.png" 2>/dev/null; }
alive() { kill -0 "$pid" 2>/dev/null; }
# The shown window whose title is exactly $1, once it is there.
window_named() {
  local until=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$until" ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    alive || return 1
    sleep 0.02
  done
  return 1
}
# Presses keys (or clicks at $2 $3 inside the window) until the installer has ended; the picture
# taken just before the press that ended it shows the last phase.
until_closed() {
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    alive || break
    if [ "$1" = keys ]; then xdotool key Tab 2>/dev/null; else xdotool mousemove --window "$win" "$2" "$3" 2>/dev/null; fi
    shot last
    if [ "$1" = keys ]; then xdotool key Return 2>/dev/null; else xdotool click 1 2>/dev/null; fi
    sleep 0.05
  done
}

# A window that never shows ends the drive; an installer still running then is killed outright,
# whatever it is waiting for.
gone() {
  echo "drive_window.sh: no window titled \"$1\"" >&2
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  exit $?
}
# The window is titled "Installer" until the offer is there, then "Install brae" at once: the offer
# may have come before the first search, so each mode waits for the title of the phase it drives.
title=Installer
[ "$mode" = failed ] || title="Install brae"
win=$(window_named "$title") || gone "$title"
xdotool windowfocus --sync "$win" 2>/dev/null
case "$mode" in
  failed)
    until_closed keys
    ;;
  keyboard|pointer)
    sleep 0.1
    shot offer
    if [ "$mode" = keyboard ]; then
      xdotool key Tab space 2>/dev/null
      xdotool key Tab Tab Return 2>/dev/null
      until_closed keys
    else
      xdotool mousemove --window "$win" 35 138 click 1 2>/dev/null
      xdotool mousemove --window "$win" 504 361 click 1 2>/dev/null
      until_closed click 504 361
    fi
    ;;
  signal-*)
    sleep 0.1
    shot offer
    kill -s "${mode#signal-}" "$pid"
    for _ in $(seq 100); do
      alive || break
      sleep 0.05
    done
    if alive; then
      echo "drive_window.sh: the installer still runs 5 s after SIG${mode#signal-}" >&2
      kill -KILL "$pid" 2>/dev/null
    fi
    ;;
esac
[ -f "$shots/last.png" ] && mv "$shots/last.png" "$shots/$( [ "$mode" = failed ] && echo failed || echo done ).png"
wait "$pid"
