#!/usr/bin/env bash
# Drives the installer's window on an X display of its own (Xvfb), the way a user would, and
# writes a picture of the window in each phase it reaches into SHOTS:
#   drive_window.sh keyboard|pointer|failed|signal-NAME SHOTS INSTALLER [installer arguments]
# keyboard: Tab space unticks the PATH box, Tab Tab Return installs; then Return alone closes,
#           so focus must have gone to Close by itself.
# pointer:  a click on the PATH box, one on Install, one on Close (the wheel first scrolls to the
#           end of the page when DRIVE_WHEEL says so).
# failed:   the window shows why nothing can be installed; Return alone closes.
# signal-NAME: the window shows the offer and the installer gets SIGNAME (TERM, INT, HUP), after
#           which it must have ended within 5 seconds; one still running then is killed.
# Settings from the environment:
#   DRIVE_SIZE "W H"       the window is resized to W × H pixels once it shows
#   DRIVE_DPI N            the display's Xft.dpi resource, set before the installer starts
#   DRIVE_CHECK "X Y"      where the pointer clicks the PATH box (default 35 138)
#   DRIVE_BUTTON "X Y"     where it clicks Install and Close (default 504 361)
#   DRIVE_WHEEL N          wheel steps down before each click on a button (default 0)
#   DRIVE_TITLE TEXT       the title of the window to drive (default the phase's as below)
#   DRIVE_UNTICK 0         the PATH box stays ticked: keyboard Tab Tab Tab Return, no click on it
#   DRIVE_EXPECT PNG       the picture the last phase must show: its press (or signal) waits until
#                          the window shows it, as a steady picture can still be of the phase before
# The picture of the last phase is taken once the window has stopped changing, just before the
# press that ends it. Exits with the installer's status. The wait for the window gives up after 30
# seconds and the presses until the installer has ended after 60 (of the clock, however loaded the
# machine is).
set -u
mode=$1 shots=$2
shift 2
mkdir -p "$shots"
rm -f "$shots"/*.png
# Xvfb picks a free display itself and writes its number to descriptor 5, so that drives running
# side by side never share a display. Without -noreset the server resets each time its last client
# leaves (every xdotool search while the installer is still starting) and drops a client whose
# connection is still being set up then: the installer would find no display.
scratch=$(mktemp -d)
mkfifo "$scratch/display"
Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 1400x1000x24 5>"$scratch/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$scratch"' EXIT
read -r -t 30 number <"$scratch/display" || { echo "drive_window.sh: Xvfb did not start" >&2; exit 125; }
export DISPLAY=":$number"
unset XAUTHORITY
# No session bus, and none started on the way: without an address libdbus (under SDL's video start)
# launches one by forking the installer. The sanitizers' allocator is not locked around a fork, so a
# fork while the installer's other thread allocates can leave the child stuck before its exec, with
# the pipe libdbus waits on still open: the window never showed. An address of no known kind fails
# the look-up at once, as a session bus that cannot be reached does.
export DBUS_SESSION_BUS_ADDRESS=disabled:
if [ -n "${DRIVE_DPI:-}" ]; then
  printf 'Xft.dpi: %s\n' "$DRIVE_DPI" | xrdb -nocpp -merge || { echo "drive_window.sh: xrdb failed" >&2; exit 125; }
fi
# The pointer rests outside the window until the drive moves it: nothing is hovered.
xdotool mousemove 1399 999 2>/dev/null
"$@" &
pid=$!

read -r check_x check_y <<<"${DRIVE_CHECK:-35 138}"
read -r button_x button_y <<<"${DRIVE_BUTTON:-504 361}"
wheel=${DRIVE_WHEEL:-0}

shot() { timeout 5 import -window "$win" "$shots/$1.png" 2>/dev/null; }
# A picture of the window once two taken a moment apart are the same.
steady_shot() {
  shot "$1"
  for _ in $(seq 20); do
    sleep 0.15
    shot "$1.next" || break
    if cmp -s "$shots/$1.png" "$shots/$1.next.png"; then break; fi
    mv "$shots/$1.next.png" "$shots/$1.png"
  done
  rm -f "$shots/$1.next.png"
}
alive() { kill -0 "$pid" 2>/dev/null; }
# Whether picture $1 is DRIVE_EXPECT's, to within the few levels of colour the tests allow (always so
# without DRIVE_EXPECT).
expected() {
  [ -z "${DRIVE_EXPECT:-}" ] || compare -metric AE -fuzz 2% "$1" "$DRIVE_EXPECT" null: 2>/dev/null
}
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
scroll_down() {
  [ "$wheel" -gt 0 ] || return 0
  xdotool mousemove --window "$win" "$button_x" "$button_y" 2>/dev/null
  xdotool click --repeat "$wheel" --delay 20 5 2>/dev/null
  sleep 0.1
}
# Presses Return (or clicks the button's place) until the installer has ended; the picture taken
# just before the press that ended it shows the last phase.
until_closed() {
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    alive || break
    [ "$1" = keys ] || scroll_down
    steady_shot last
    expected "$shots/last.png" || continue
    if [ "$1" = keys ]; then
      xdotool key Return 2>/dev/null
    else
      xdotool mousemove --window "$win" "$button_x" "$button_y" click 1 2>/dev/null
    fi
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
title=${DRIVE_TITLE:-$title}
win=$(window_named "$title") || gone "$title"
if [ -n "${DRIVE_SIZE:-}" ]; then
  read -r width height <<<"$DRIVE_SIZE"
  xdotool windowsize "$win" "$width" "$height" 2>/dev/null
  for _ in $(seq 50); do
    [ "$(xdotool getwindowgeometry "$win" 2>/dev/null | sed -n 's/.*Geometry: //p')" = "${width}x${height}" ] && break
    sleep 0.05
  done
fi
xdotool windowfocus --sync "$win" 2>/dev/null
case "$mode" in
  failed)
    until_closed keys
    ;;
  keyboard|pointer)
    steady_shot offer
    if [ "$mode" = keyboard ]; then
      if [ "${DRIVE_UNTICK:-1}" = 0 ]; then xdotool key Tab 2>/dev/null; else xdotool key Tab space 2>/dev/null; fi
      xdotool key Tab Tab Return 2>/dev/null
      until_closed keys
    else
      [ "${DRIVE_UNTICK:-1}" = 0 ] || xdotool mousemove --window "$win" "$check_x" "$check_y" click 1 2>/dev/null
      scroll_down
      xdotool mousemove --window "$win" "$button_x" "$button_y" click 1 2>/dev/null
      until_closed click
    fi
    ;;
  signal-*)
    steady_shot offer
    until=$((SECONDS + 30))
    while ! expected "$shots/offer.png" && [ "$SECONDS" -lt "$until" ] && alive; do steady_shot offer; done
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
if alive; then
  echo "drive_window.sh: the installer still runs after 60 seconds of presses" >&2
  kill -KILL "$pid" 2>/dev/null
fi
[ -f "$shots/last.png" ] && mv "$shots/last.png" "$shots/$( [ "$mode" = failed ] && echo failed || echo done ).png"
wait "$pid"
