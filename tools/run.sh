#!/usr/bin/env bash
# Starts the program; with the simulated device beside it when that is built, so
# that its port is in the list at once. The device ends when the program ends.
set -euo pipefail
build=${1:-build}
device_pid=""
cleanup() { [ -n "$device_pid" ] && kill "$device_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -x "$build/datalogger-device" ] && [ -z "${DATALOGGER_NO_DEVICE:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # --avoid-sync: a sample that happens to equal the sync code would cut the
  # demonstration sweeps short.
  "$build/datalogger-device" --avoid-sync >"$fifo" &
  device_pid=$!
  read -r port <"$fifo"
  rm -f "$fifo"
  echo "simulated device on $port (pick it in \"Com Port\")"
  export DATALOGGER_EXTRA_PORTS="$port${DATALOGGER_EXTRA_PORTS:+:$DATALOGGER_EXTRA_PORTS}"
fi
"$build/datalogger"
