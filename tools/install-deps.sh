#!/usr/bin/env bash
# Installs the Debian packages that are missing, through apt-get (and sudo when
# not root).
#   tools/install-deps.sh run   what building and running the program and the
#                               simulated device needs (make run)
#   tools/install-deps.sh       that, and what the tests, benchmarks and fuzzers
#                               need besides (make test, make bench)
set -euo pipefail
run=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-liberation
)
tests=(
  libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool
)
case ${1:-all} in
  run) packages=("${run[@]}") ;;
  all) packages=("${run[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
