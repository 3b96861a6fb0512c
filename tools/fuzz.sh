#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each of them.
#
#   tools/fuzz.sh short [build-dir]            about 5 s per target, on a copy of the
#                                              seed corpus that is thrown away after
#   tools/fuzz.sh long [seconds] [build-dir]   600 s per target unless told; the corpus
#                                              grows in <build-dir>/corpus-<target>
#
# The build directory defaults to build/fuzz, inside the main build, so that
# `make clean` removes it. Inputs that crash are kept in <build-dir>/artifacts.
# Exits non-zero when a target fails to build or any fuzzer finds a crash.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
targets=(fuzz_plot fuzz_convert fuzz_memotext)

usage() { echo "usage: $0 short [build-dir] | long [seconds] [build-dir]" >&2; exit 2; }

mode=${1:-}
case $mode in
  short) seconds=5; build=${2:-$root/build/fuzz} ;;
  long) seconds=${2:-600}; build=${3:-$root/build/fuzz} ;;
  *) usage ;;
esac
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
mkdir -p "$build"
build=$(cd "$build" && pwd)

# Longest input per target: a capture log long enough for several pages and
# sweeps of more than 300 samples; edit scripts of some hundred steps, short
# enough to keep the runs quick.
max_len() {
  case $1 in
    fuzz_plot) echo 16384 ;;
    fuzz_memotext) echo 1024 ;;
    fuzz_convert) echo 64 ;;
  esac
}

# Run from inside `make test`, make's job server is not ours to use.
unset MAKEFLAGS MFLAGS MAKELEVEL
cmake -S "$root" -B "$build" -DDATALOGGER_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=Fuzz >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Starts one fuzzer in the background; its output goes to logs/<target>.log.
start_fuzzer() {
  local target=$1 corpus
  if [[ $mode == short ]]; then
    corpus=$work/corpus-$target
    cp -r "$root/fuzz/corpus/$target" "$corpus"
  else
    corpus=$build/corpus-$target
    mkdir -p "$corpus"
  fi
  mkdir -p "$build/artifacts/$target"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -max_len="$(max_len "$target")"
              -timeout=20 -artifact_prefix="$build/artifacts/$target/" "$corpus")
  # The seeds stay read-only; only the first corpus folder is written to.
  [[ $mode == long ]] && args+=("$root/fuzz/corpus/$target")
  (cd "$work" && exec "$build/$target" "${args[@]}") >"$build/logs/$target.log" 2>&1 &
  pids[$target]=$!
}

report() {
  local target=$1 status=$2 log=$build/logs/$target.log runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local coverage
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  if [[ $status -eq 0 ]]; then
    printf '%-14s %10s executions in %s s, %s, nothing found\n' "$target" "${runs:-?}" "$seconds" "${coverage:-cov: ?}"
  else
    printf '%-14s FAILED after %s executions (exit %s); log: %s\n' "$target" "${runs:-?}" "$status" "$log"
    grep -E '^(==[0-9]+==ERROR|==== property broken|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$log" |
      head -20 | sed 's/^/    /'
  fi
}

mkdir -p "$build/logs"
declare -A pids
for target in "${targets[@]}"; do start_fuzzer "$target"; done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  report "$target" "$status"
  [[ $status -eq 0 ]] || failed=1
done
exit $failed
