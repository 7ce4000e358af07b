#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora again into tests/data/fuzz (they are
# kept in the tree; run this after a change of a format they cover).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KL_BUILD_DIR:-build/test}
bash scripts/setup.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kl-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The test build's configuration (scripts/test.sh), made when it is not there yet.
[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKL_SANITIZE=ON
cmake --build "$build" --target kl_make_fuzz_seeds
ASAN_OPTIONS=detect_leaks=0 "$build/tests/fuzz/kl_make_fuzz_seeds" tests/data/fuzz
