#!/usr/bin/env bash
# The system's browser hooks reach the installed browser: starts it offscreen in a throw-away home, hands it an
# address through sensible-browser (with and without a GNOME session), x-www-browser and gnome-www-browser, and
# checks that each one returned at once (the running window took the address over) and that the window opened it.
# Run by scripts/test-package.sh after the package is installed, inside a private network namespace:
#     scripts/netns.sh tests/desktop/system-browser-hooks.sh
set -euo pipefail
fail() { echo "browser hooks: $*" >&2; [ -f "${base:-}/browser.log" ] && cat "$base/browser.log" >&2; exit 1; }
[ -n "$(ip -o link show up 2>/dev/null | grep -v ' lo:' || true)" ] && fail "run this inside scripts/netns.sh"

base=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-hooks.XXXXXX")
browser_pid=""
cleanup() {
    if [ -n "$browser_pid" ]; then
        kill "$browser_pid" 2>/dev/null || true
        wait "$browser_pid" 2>/dev/null || true
    fi
    rm -rf "$base"
}
trap cleanup EXIT
mkdir -p "$base/home" "$base/run" "$base/tmp"
chmod 700 "$base/run"
export HOME=$base/home XDG_RUNTIME_DIR=$base/run TMPDIR=$base/tmp QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME BROWSER GNOME_DESKTOP_SESSION_ID
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# sensible-browser looks for a graphical browser only where there is a display; the browsers here draw offscreen.
export DISPLAY=:0

# The running window, with the engine's debugging port, through which the test reads what its tabs show.
debug_port=9333
QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$debug_port ruvo-browser >"$base/browser.log" 2>&1 &
browser_pid=$!
socket=$XDG_RUNTIME_DIR/ruvo-browser/addresses.sock
for _ in $(seq 1200); do
    [ -S "$socket" ] && break
    kill -0 "$browser_pid" 2>/dev/null || fail "the browser ended before it listened for addresses"
    sleep 0.1
done
[ -S "$socket" ] || fail "the browser never listened on $socket"

# The pages the window shows, as the engine's debugging port lists them. The port keeps the connection open, so
# reading stops once it has been quiet for a second.
tab_list() {
    local line
    exec 3<>"/dev/tcp/127.0.0.1/$debug_port" || return 0
    printf 'GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
    while IFS= read -r -t 1 line <&3; do
        printf '%s\n' "$line"
    done
    exec 3<&-
}

check() { # name host command...
    local name=$1 host=$2
    shift 2
    # A browser that did not hand the address over would open a window of its own and keep running.
    timeout 60 "$@" "http://$host/" >"$base/$name.log" 2>&1 ||
        fail "$name did not hand http://$host/ to the running browser (exit $?): $(cat "$base/$name.log")"
    for _ in $(seq 300); do
        tab_list | grep -q "\"url\": *\"https\?://$host/" && { echo "browser hooks: $name reached the browser"; return 0; }
        sleep 0.1
    done
    fail "the browser shows no tab for http://$host/ after $name"
}

check sensible-browser sensible.test sensible-browser
check "sensible-browser (GNOME)" gnome-session.test env GNOME_DESKTOP_SESSION_ID=this-is-deprecated sensible-browser
check x-www-browser x.test x-www-browser
check gnome-www-browser gnome.test gnome-www-browser
