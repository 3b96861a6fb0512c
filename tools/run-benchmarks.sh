#!/usr/bin/env bash
# Runs every benchmark in build/bench. Those that need a display get a virtual one.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  case "$name" in
    bench_bare_window) continue ;;               # the yardstick, started by bench_startup
    bench_startup) echo "== $name"; QT_QPA_PLATFORM=xcb xvfb-run -a "$b" ;;
    *) echo "== $name"; "$b" ;;
  esac
done
