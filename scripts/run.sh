#!/usr/bin/env bash
# Installs what is missing, builds, and starts the browser. Arguments go to the browser (e.g. --anon).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
# The Tor bundle must be in place before the build, which bakes its digests in.
[ -d tor ] || scripts/fetch-tor.sh
scripts/build.sh
exec "${RUVO_BUILD_DIR:-build}/ruvo-browser" "$@"
