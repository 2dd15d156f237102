#!/usr/bin/env bash
# Runs a program and an AT-SPI client side by side on a desktop of their own: an X display
# (Xvfb), a private session bus (dbus-launch), the accessibility bus and its registry.
#   session.sh CLIENT [CLIENT ARGUMENTS] -- PROGRAM [ARGUMENTS]
# The client (a Python script using pyatspi) drives the program through AT-SPI only and ends it.
# Exits with the client's status when it failed, else with the program's (which must have ended
# within 30 seconds of the client; one still running then is killed, status 124). With
# SESSION_END_PROGRAM set, the program is ended as soon as the client succeeded, and 0 returned.
set -u
client=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do client+=("$1"); shift; done
shift
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkfifo "$scratch/display"
# The desktop services keep their sockets and settings here, not in the home under test.
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"
Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 800x600x24 5>"$scratch/display" 2>/dev/null &
pids+=($!)
read -r -t 30 number <"$scratch/display" || { echo "session.sh: Xvfb did not start" >&2; exit 125; }
export DISPLAY=":$number"
unset XAUTHORITY AT_SPI_BUS_ADDRESS
eval "$(dbus-launch --sh-syntax)" || { echo "session.sh: no session bus" >&2; exit 125; }
/usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
pids+=($!)
# The accessibility bus is there once the launcher answers; then its registry.
for _ in $(seq 100); do
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    2>/dev/null) && [ -n "$address" ] && break
  sleep 0.05
done
[ -n "${address:-}" ] || { echo "session.sh: no accessibility bus" >&2; exit 125; }
address=$(echo $address)
/usr/libexec/at-spi2-registryd 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
  sleep 0.05
done
"$@" &
program=$!
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
/usr/bin/python3 "${client[@]}"
status=$?
if [ "$status" -ne 0 ]; then
  kill -KILL "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  exit "$status"
fi
# A viewer that runs until its window is closed is ended here once the client is done.
if [ -n "${SESSION_END_PROGRAM:-}" ]; then
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  exit 0
fi
for _ in $(seq 600); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$program" 2>/dev/null; then
  echo "session.sh: the program still runs 30 s after the client" >&2
  kill -KILL "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  exit 124
fi
wait "$program"
