#!/usr/bin/env bash
# Builds the fuzz targets and runs them from their seed corpora
# (tests/data/fuzz/<target>) with their dictionaries (tests/data/fuzz/<target>.dict,
# where the format has one).
#
#   scripts/fuzz.sh <target>|all [seconds] [more libFuzzer options]
#   scripts/fuzz.sh smoke [seconds]
#
# The first form fuzzes one target, or every target in turn, for `seconds`
# (60 by default). New inputs go to build/fuzz/corpus/<target> and crashing
# ones to build/fuzz/artifacts/<target>; the seeds in the tree stay as they are.
#
# `smoke` is the gate's part: every target runs each of its seeds, then
# fuzzes for `seconds` (5 by default) from a fixed random seed into a
# throw-away corpus. Any crash, leak, time-out or sanitizer report fails it.
#
# The packages come from scripts/setup.sh; the targets are built with clang
# and -DKL_FUZZ=ON (ASan and UBSan on every library under test) into
# build/fuzz (KL_FUZZ_BUILD_DIR), which is configured when it is not yet, and
# only the fuzz targets and what they need are built.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?"usage: $0 <target>|all|smoke [seconds] [libFuzzer options]"}
smoke=false
if [[ $target == smoke ]]; then
  smoke=true
  seconds=${2:-5}
else
  seconds=${2:-60}
fi
shift $(($# < 2 ? $# : 2))
build=${KL_FUZZ_BUILD_DIR:-build/fuzz}

if [[ -z ${KL_FUZZ_BUILT:-} ]]; then
  bash scripts/setup.sh
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kl-ccache}
  # Paths relative to the checkout, so every clone and work tree shares the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  if [[ ! -f $build/build.ninja ]]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKL_FUZZ=ON -DKL_BUILD_BENCH=OFF >/dev/null
  elif ! grep -q '^KL_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "$build is not a fuzz build (clang, -DKL_FUZZ=ON): remove it or set KL_FUZZ_BUILD_DIR" >&2
    exit 1
  fi
  started=$SECONDS
  if [[ $target == all || $smoke == true ]]; then
    cmake --build "$build" --target kl_fuzzers -j "$(nproc)"
  else
    cmake --build "$build" --target "$target" -j "$(nproc)"
  fi
  echo "fuzz: targets built in $((SECONDS - started)) s" >&2
  export KL_FUZZ_BUILT=1
fi

# Targets that write scratch files (the archive unpackers) run far faster on
# a memory file system: unpacked files are synced to disk.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
[[ -n $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets() {
  for dir in tests/data/fuzz/*/; do
    basename "$dir"
  done
}

binary() {
  find "$build/tests" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}

if [[ $smoke == true ]]; then
  failed=()
  started=$SECONDS
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  for t in $(targets); do
    bin=$(binary "$t")
    if [[ -z $bin ]]; then
      echo "fuzz smoke: $t was not built" >&2
      failed+=("$t")
      continue
    fi
    mkdir -p "$scratch/$t" "$scratch/artifacts-$t"
    args=(-seed=1 -max_total_time="$seconds" -timeout=60 -print_final_stats=1
          -artifact_prefix="$scratch/artifacts-$t/")
    [[ -f tests/data/fuzz/$t.dict ]] && args+=(-dict="tests/data/fuzz/$t.dict")
    if "$bin" "${args[@]}" "$scratch/$t" "tests/data/fuzz/$t" >"$scratch/$t.log" 2>&1; then
      echo "fuzz smoke: $t $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$t.log" |
        grep -o '[0-9]*$') runs, clean"
    else
      tail -n 60 "$scratch/$t.log" >&2
      echo "fuzz smoke: $t FAILED" >&2
      failed+=("$t")
    fi
  done
  echo "fuzz smoke: $(targets | wc -l) targets in $((SECONDS - started)) s"
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz smoke: failed: ${failed[*]}" >&2
    exit 1
  fi
  exit 0
fi

if [[ $target == all ]]; then
  for t in $(targets); do
    "$0" "$t" "$seconds" "$@"
  done
  exit 0
fi

bin=$(binary "$target")
if [[ -z $bin ]]; then
  echo "no $target under $build: it has no kl_add_fuzzer" >&2
  exit 1
fi
seeds=tests/data/fuzz/$target
corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/")
[[ -f $seeds.dict ]] && args+=(-dict="$seeds.dict")
[[ -d $seeds ]] && set -- "$@" "$corpus" "$seeds" || set -- "$@" "$corpus"
echo "== $target: ${seconds}s from $seeds" >&2
"$bin" "${args[@]}" "$@"
