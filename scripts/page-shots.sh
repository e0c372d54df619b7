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
. scripts/lib/shot-session.sh
shot_session 1280x800

shot() { "$build/ruvo-page-shot" "$out/$1" "$2" "$3" "$4" && echo "wrote $out/$1"; }
shot newtab-dark.png qrc:/newtab.html ruvo en
shot newtab-gray.png qrc:/newtab.html system en
shot newtab-light.png qrc:/newtab.html light en
shot private-de.png qrc:/about-private.html ruvo de
