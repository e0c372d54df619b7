#!/bin/sh
# Runs a command in a desktop session of its own, as a screen reader user has it: an X display (Xvfb), a session
# bus, and the accessibility bus of at-spi2-core with its registry, reporting assistive technology as on
# (org.a11y.Status.IsEnabled true). Everything it starts ends with it.
# Usage: atspi-session.sh COMMAND [ARGS...]
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/atspi-session.XXXXXX") || exit 1
pids=""
cleanup() {
    # The bus launcher ends its own accessibility bus, and the registry ends with that bus.
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

wait_for_line() {
    i=0
    while [ ! -s "$1" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$1" ]
}

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
wait_for_line "$work/display" || { echo "atspi-session: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
pids="$pids $!"
wait_for_line "$work/bus" || { echo "atspi-session: dbus-daemon did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

# Without a display the launcher leaves no bus address on the X root window, which the toolkit would take as
# "accessibility on" whatever the bus reports; the session bus alone then decides.
env -u DISPLAY /usr/libexec/at-spi-bus-launcher --launch-immediately 2>"$work/launcher.log" &
pids="$pids $!"
i=0
until dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "atspi-session: no accessibility bus" >&2; cat "$work/launcher.log" >&2; exit 1; }
    sleep 0.1
done
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || exit 1

DISPLAY=:$(head -n 1 "$work/display")
RUVO_ATSPI_SESSION=1
export DISPLAY RUVO_ATSPI_SESSION
"$@"
status=$?
cleanup
trap - EXIT
exit $status
