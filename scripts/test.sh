#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite inside a private network namespace.
# Extra arguments go to ctest (e.g. -R vault).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# The Tor bundle must be in place before the build, which bakes its digests in.
# The tests' local Tor network needs tor-gencert from the same package.
[ -d tor ] && [ -x tor-tools/tor-gencert ] || scripts/fetch-tor.sh
scripts/build.sh
build=${RUVO_BUILD_DIR:-build}
exec scripts/netns.sh ctest --test-dir "$build" --output-on-failure -j2 "$@"
