#!/usr/bin/env bash
# Builds the test suite and the fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer (clang) in a build
# tree of its own, runs every test that does not start the web engine under them, and gives each fuzz target a short
# run. Tests labelled "engine" are left out: the engine's libraries are not instrumented, and ASan stops at their
# first allocation that it cannot follow (a new/delete size mismatch inside the engine) before any of our code runs.
# Extra arguments go to ctest (e.g. -R vault).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh sanitize
# The Tor bundle must be in place before the build, which bakes its digests in.
[ -d tor ] || scripts/fetch-tor.sh
build=$(realpath -m "${RUVO_SANITIZE_BUILD_DIR:-build-sanitize}")
# Let ccache serve objects compiled in another checkout or build tree (a fresh CI clone): paths below the checkout
# are hashed relative to it, and the build folder is not hashed at all.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DRUVO_SANITIZE=address,undefined -DRUVO_BUILD_FUZZ=ON \
        -DRUVO_BUILD_BENCH=OFF
fi

# Only what this run needs: the tests it runs (CMake adds the helpers they depend on), the browser that tst_run_mode
# starts, and the fuzz targets.
mapfile -t tests < <(ctest --test-dir "$build" -N -LE engine | sed -n 's/^ *Test *#[0-9]*: *//p')
mapfile -t fuzzers < <(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' |
                       grep -v '_autogen')
cmake --build "$build" -j2 --target ruvo-browser "${tests[@]}" "${fuzzers[@]}"

# UBSan only reports and carries on unless told to stop; a report must fail the test.
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/netns.sh ctest --test-dir "$build" --output-on-failure -j2 -LE engine "$@"

# A short fixed-seed run of every fuzz target: it must build, start and survive a few hundred inputs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for fuzzer in "${fuzzers[@]}"; do
    echo "== $fuzzer"
    (cd "$work" && "$build/fuzz/$fuzzer" -seed=1 -runs=500 -max_total_time=15 2>&1 | tail -n 1)
done
