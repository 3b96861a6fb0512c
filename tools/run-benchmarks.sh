#!/usr/bin/env bash
# Runs every benchmark in build/bench, or those named:
#   tools/run-benchmarks.sh [build-dir] [bench_name...]
# Those that need a display get a virtual one. A benchmark that fails does not
# stop the others; the run fails at the end if any did.
set -uo pipefail
build=${1:-build}
shift || true
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  # Regular files only: CMake's bench_*_autogen folders match the name too.
  for b in "$build"/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] && names+=("$(basename "$b")")
  done
fi
failed=()
start=$SECONDS
for name in "${names[@]}"; do
  b=$build/bench/$name
  case "$name" in
    bench_bare_window) continue ;;  # the yardstick, started by bench_startup
  esac
  echo "== $name"
  if [ "$name" = bench_startup ]; then
    QT_QPA_PLATFORM=xcb xvfb-run -a "$b" || failed+=("$name")
  else
    "$b" || failed+=("$name")
  fi
done
echo "== all run in $((SECONDS - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
