#!/usr/bin/env bash
# Starts the browser under Xvfb inside a private network namespace and writes a PNG of its window.
# Usage: scripts/screenshot.sh OUTPUT.png [browser arguments, e.g. --anon]
# Runs with a throw-away home so the developer's real profile is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT.png [--anon]" >&2; exit 2; }
out=$(realpath -m "$1"); shift
build=${RUVO_BUILD_DIR:-build}
[ -x "$build/ruvo-browser" ] && [ -x "$build/ruvo-screen-grab" ] ||
    cmake --build "$build" --target ruvo-browser ruvo-screen-grab

if [ -z "${RUVO_IN_NETNS:-}" ]; then
    RUVO_IN_NETNS=1 exec scripts/netns.sh "$0" "$out" "$@"
fi

base=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-shot.XXXXXX")
xvfb_pid=""
browser_pid=""
cleanup() {
    if [ -n "$browser_pid" ]; then
        # An Onionize window has started tor as its child; stop it with the browser instead of orphaning it.
        children=$(pgrep -P "$browser_pid" || true)
        kill "$browser_pid" $children 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT
mkdir -p "$base/home" "$base/config" "$base/data" "$base/cache" "$base/runtime"
chmod 700 "$base/runtime"
# RUVO_SHOT_THEME=ruvo|system|light starts the window in that theme.
if [ -n "${RUVO_SHOT_THEME:-}" ]; then
    mkdir -p "$base/config/Ruvo"
    printf '[General]\ntheme=%s\n' "$RUVO_SHOT_THEME" >"$base/config/Ruvo/RuvoBrowser.ini"
fi
export HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" XDG_CACHE_HOME="$base/cache" \
       XDG_RUNTIME_DIR="$base/runtime"

display=:${RUVO_SHOT_DISPLAY:-97}
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >"$base/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display QT_QPA_PLATFORM=xcb
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Xvfb has no GPU; the engine draws in software.
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"

"$build/ruvo-browser" "$@" >"$base/browser.log" 2>&1 &
browser_pid=$!
# The new-tab page needs a moment to render after the window maps.
sleep "${RUVO_SHOT_DELAY:-6}"
if ! kill -0 "$browser_pid" 2>/dev/null; then
    echo "the browser exited early:" >&2
    cat "$base/browser.log" >&2
    exit 1
fi
# No window manager runs, so the window sits undecorated and centred: 1280 x 800 at (60, 50).
"$build/ruvo-screen-grab" "$out" "${RUVO_SHOT_GEOMETRY:-1280x800+60+50}"
echo "wrote $out"
