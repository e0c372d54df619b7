#!/usr/bin/env bash
# Starts the browser under Xvfb inside a private network namespace and writes a PNG of its window.
# Usage: scripts/screenshot.sh OUTPUT.png [browser arguments, e.g. --anon]
# Runs with a throw-away home so the developer's real profile is never touched. RUVO_SHOT_THEME=ruvo|system|light
# and RUVO_SHOT_LANG=en|de|fr|it|zh start the window with that theme or language.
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

browser_pid=""
shot_cleanup_extra() {
    if [ -n "$browser_pid" ]; then
        # An Onionize window has started tor as its child; stop it with the browser instead of orphaning it.
        children=$(pgrep -P "$browser_pid" || true)
        kill "$browser_pid" $children 2>/dev/null || true
    fi
}
. scripts/lib/shot-session.sh
shot_session 1400x900 "${RUVO_SHOT_THEME:-}"

"$build/ruvo-browser" "$@" >"$shot_base/browser.log" 2>&1 &
browser_pid=$!
# The new-tab page needs a moment to render after the window maps.
sleep "${RUVO_SHOT_DELAY:-6}"
if ! kill -0 "$browser_pid" 2>/dev/null; then
    echo "the browser exited early:" >&2
    cat "$shot_base/browser.log" >&2
    exit 1
fi
# No window manager runs, so the window sits undecorated and centred: 1280 x 800 at (60, 50).
"$build/ruvo-screen-grab" "$out" "${RUVO_SHOT_GEOMETRY:-1280x800+60+50}"
echo "wrote $out"
