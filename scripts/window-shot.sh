#!/usr/bin/env bash
# A PNG of a browser window after a short script of user steps (open a dialog, a menu, the settings tab, ...),
# under Xvfb inside a private network namespace with a throw-away home.
# Usage: scripts/window-shot.sh OUTPUT.png [--anon] [--tor] [--theme ruvo|system|light] [--lang en|de|...] [--dialog]
#        STEP...   (--dialog: only the dialog on top)
# The steps are those of tools/window_shot/window_shot.cpp, for example:
#   scripts/window-shot.sh docs/screenshots/find-bar.png --theme light key:Ctrl+F type:ruvo
# RUVO_SHOT_SETUP, when set, is a command run first inside the throw-away home (for example to place a vault file).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT.png [--anon] [--tor] [--theme T] [--lang L] STEP..." >&2; exit 2; }
out=$(realpath -m "$1"); shift
build=${RUVO_BUILD_DIR:-build}
[ -x "$build/ruvo-window-shot" ] || cmake --build "$build" --target ruvo-window-shot

if [ -z "${RUVO_IN_NETNS:-}" ]; then
    RUVO_IN_NETNS=1 exec scripts/netns.sh "$0" "$out" "$@"
fi

# The theme and language also go into the settings file, so that what the window shows (the settings page's choices
# included) matches what it was asked for.
theme="" prev=""
for a in "$@"; do
    [ "$prev" = "--theme" ] && theme=$a
    [ "$prev" = "--lang" ] && export RUVO_SHOT_LANG=$a
    prev=$a
done
. scripts/lib/shot-session.sh
shot_session 1400x900 "$theme"
[ -n "${RUVO_SHOT_SETUP:-}" ] && sh -c "$RUVO_SHOT_SETUP"
mkdir -p "$(dirname "$out")"
"$build/ruvo-window-shot" "$out" "$@" >"$shot_base/shot.log" 2>&1 || { cat "$shot_base/shot.log" >&2; exit 1; }
echo "wrote $out"
