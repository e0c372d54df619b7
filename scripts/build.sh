#!/usr/bin/env bash
# Configures (once) and builds the project incrementally into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${RUVO_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja "$@"
fi
cmake --build "$build"
