#!/usr/bin/env bash
# Screenshots of the browser's own pages under Xvfb, inside a private network namespace: the new-tab page in the
# three themes and the private page in German. Usage: scripts/page-shots.sh [OUTPUT_DIR] (default: BUILD/page-shots)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${RUVO_BUILD_DIR:-build}
out=$(realpath -m "${1:-$build/page-shots}")
[ -x "$build/ruvo-page-shot" ] || cmake --build "$build" --target ruvo-page-shot

if [ -z "${RUVO_IN_NETNS:-}" ]; then
    RUVO_IN_NETNS=1 exec scripts/netns.sh "$0" "$out"
fi

mkdir -p "$out"
base=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-pages.XXXXXX")
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT
mkdir -p "$base/home" "$base/config" "$base/data" "$base/cache" "$base/runtime"
chmod 700 "$base/runtime"
export HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" XDG_CACHE_HOME="$base/cache" \
       XDG_RUNTIME_DIR="$base/runtime"

display=:${RUVO_SHOT_DISPLAY:-96}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$base/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display QT_QPA_PLATFORM=xcb
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Xvfb has no GPU; the engine draws in software.
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"

shot() { "$build/ruvo-page-shot" "$out/$1" "$2" "$3" "$4" && echo "wrote $out/$1"; }
shot newtab-dark.png qrc:/newtab.html ruvo en
shot newtab-gray.png qrc:/newtab.html system en
shot newtab-light.png qrc:/newtab.html light en
shot private-de.png qrc:/about-private.html ruvo de
