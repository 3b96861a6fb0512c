#!/usr/bin/env bash
# Starts the program with the simulated device beside it, its port chosen in
# "Com Port", so that the first "Open Port" captures it. The device ends when
# the program ends. DATALOGGER_NO_DEVICE=1 starts the program alone.
set -euo pipefail
build=${1:-build}
device_pid=""
cleanup() { [ -n "$device_pid" ] && kill "$device_pid" 2>/dev/null || true; }
trap cleanup EXIT

args=()
if [ -x "$build/datalogger-device" ] && [ -z "${DATALOGGER_NO_DEVICE:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # --avoid-sync: a sample that happens to equal the sync code would cut the
  # demonstration sweeps short. --samples 222: one period of the 50 Hz sine at
  # 11111 bytes a second, short enough for the third sweep of a panel to end
  # before the control panel (the README says why).
  "$build/datalogger-device" --avoid-sync --samples 222 >"$fifo" &
  device_pid=$!
  read -r port <"$fifo"
  rm -f "$fifo"
  bold="" plain=""
  if [ -t 1 ]; then bold=$(tput bold 2>/dev/null || true) plain=$(tput sgr0 2>/dev/null || true); fi
  echo
  echo "  ${bold}Simulated device on $port${plain}, already chosen in \"Com Port\"."
  echo "  Press \"Open Port\", later \"Close Port\", then \"Draw\"."
  if [ -x "$build/datalogger-plot" ]; then
    echo "  To watch the capture live, in another terminal: $build/datalogger-plot --follow ~/psocdata.txt"
  fi
  echo
  args=(--port "$port")
fi
"$build/datalogger" "${args[@]}"
