#!/bin/sh
# Runs one test program with a throw-away home: HOME, the XDG folders and TMPDIR all point into a fresh folder
# that is removed afterwards, so no test ever reads or writes the real profile.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-test.XXXXXX") || exit 1
trap 'rm -rf "$base"' EXIT INT TERM
mkdir -p "$base/home" "$base/config" "$base/data" "$base/cache" "$base/tmp" "$base/runtime"
chmod 700 "$base/runtime"
export HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" \
       XDG_CACHE_HOME="$base/cache" XDG_RUNTIME_DIR="$base/runtime" TMPDIR="$base/tmp"
"$@"
