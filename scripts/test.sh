#!/usr/bin/env bash
# Installs what is needed, configures, builds and runs every test, then
# every fuzz target briefly (scripts/fuzz.sh smoke).
# The test build uses AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${KL_BUILD_DIR:-build/test}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kl-ccache}
# Paths relative to the checkout, so every clone and work tree shares the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKL_SANITIZE=ON
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure "$@"

# The fuzz targets, built with clang into their own folder (sharing the
# cache), each run on its seeds and for a few seconds more: a target that no
# longer builds, or an input that crashes one, fails the run.
# KL_FUZZ_SMOKE=0 leaves them out.
if [[ ${KL_FUZZ_SMOKE:-1} != 0 ]]; then
  bash scripts/fuzz.sh smoke
fi
