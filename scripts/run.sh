#!/usr/bin/env bash
# Installs what is missing, builds, and starts the browser. Arguments go to the browser (e.g. --anon).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh
exec "${RUVO_BUILD_DIR:-build}/ruvo-browser" "$@"
