#!/usr/bin/env bash
# The Debian package as a user meets it: builds it, checks it with lintian,
# desktop-file-validate and appstreamcli, makes a fresh minimal Debian 12 root
# with debootstrap, installs the package there with apt-get, starts the
# programs in it (the window headless), removes the package again and checks
# that the root is as it was before.
#
#   tools/package-check.sh [BUILD]      (root, or sudo)
#
# DEBIAN_MIRROR and DEBIAN_SECURITY_MIRROR override the mirrors, which are
# otherwise taken from this machine's apt sources; KEEP_ROOT=1 leaves the root
# in BUILD/package-check/root for a look. The packages debootstrap fetches are
# kept in BUILD/package-check/debs for the next run.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
jobs=${JOBS:-8}
suite=bookworm
work=$build/package-check
root=$work/root
failed=()

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n== %s\n' "$*"; }
ok() { printf 'ok: %s\n' "$*"; }
pass=""
failure() { printf 'FAILED: %s\n' "$*"; failed+=("${pass:+$pass: }$*"); }

# ---- Tools -----------------------------------------------------------------
tools=(debootstrap dpkg-dev lintian desktop-file-utils appstream debian-archive-keyring)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- The package -----------------------------------------------------------
step "building the package"
mkdir -p "$work"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log"
  echo "the build failed (log: $work/build.log)"
  exit 1
fi
if ! (cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
sed -n 's/^CPack: - package: /package: /p' "$work/cpack.log"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/datalogger_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends Suggests

step "lintian"
if lintian --display-info --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2); then
  ok "lintian: no errors"
else
  failure "lintian reports errors"
fi

tree=$work/tree
rm -rf "$tree"
dpkg-deb -x "$deb" "$tree"
step "desktop-file-validate"
if desktop-file-validate "$tree"/usr/share/applications/*.desktop; then
  ok "desktop-file-validate: $(cd "$tree" && ls usr/share/applications/*.desktop)"
else
  failure "desktop-file-validate"
fi
step "appstreamcli validate"
# The metadata's web addresses are checked for form, not fetched: the
# screenshots are published with the project, not by this build.
if appstreamcli validate --no-net --pedantic "$tree"/usr/share/metainfo/*.xml &&
   appstreamcli validate-tree --no-net --pedantic "$tree"; then
  ok "appstreamcli: metainfo and tree"
else
  failure "appstreamcli validate"
fi

# ---- A fresh Debian root ---------------------------------------------------
# The first URI of this machine's apt sources that serves the suite, in the
# one-line format or in deb822 .sources files.
mirror_for() {
  local wanted=$1 f
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v want="$wanted" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == want) { print $i; exit }
      }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v want="$wanted" '
        function flush() {
          if (uris != "" && types ~ / deb / && suites ~ (" " want " ") && enabled != "no") {
            split(uris, u, " "); print u[1]; found = 1; exit
          }
          uris = ""; suites = ""; types = ""; enabled = "yes"
        }
        BEGIN { enabled = "yes" }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]*#/ { next }
        tolower($1) == "uris:" { $1 = ""; uris = $0 }
        tolower($1) == "suites:" { $1 = ""; suites = " " $0 " " }
        tolower($1) == "types:" { $1 = ""; types = " " $0 " " }
        tolower($1) == "enabled:" { enabled = tolower($2) }
        END { if (!found) flush() }' "$f"
    done
  } | head -n 1 || true
}
mirror=${DEBIAN_MIRROR:-$(mirror_for $suite)}
mirror=${mirror:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-$(mirror_for $suite-security)}

unmount_root() {
  for m in "$root/proc" "$root/dev/pts"; do
    if mountpoint -q "$m" 2>/dev/null; then "${sudo[@]}" umount "$m"; fi
  done
}
remove_root() {
  unmount_root
  # Never follow a mount that is still there into the machine's own files.
  [ -d "$root" ] && "${sudo[@]}" rm -rf --one-file-system "$root"
  return 0
}
finish() {
  if [ -n "${KEEP_ROOT:-}" ]; then unmount_root; else remove_root; fi
}
trap finish EXIT
in_root() { "${sudo[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "debootstrap $suite (minbase) from $mirror"
remove_root
mkdir -p "$work/debs"
start=$SECONDS
if ! "${sudo[@]}" debootstrap --variant=minbase --cache-dir="$work/debs" $suite "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 20 "$work/debootstrap.log"
  echo "debootstrap failed (log: $work/debootstrap.log); is $mirror reachable?"
  exit 1
fi
ok "root in $((SECONDS - start)) s: $(du -sh --one-file-system "$root" | cut -f1)"
{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  [ -n "$security" ] && echo "deb $security $suite-security main"
} | "${sudo[@]}" tee "$root/etc/apt/sources.list" >/dev/null
"${sudo[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service of a dependency starts inside the root.
printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$root/usr/sbin/policy-rc.d" >/dev/null
"${sudo[@]}" chmod 755 "$root/usr/sbin/policy-rc.d"
"${sudo[@]}" mount -t proc proc "$root/proc"
in_root apt-get update -qq

# Everything but the package manager's own records, caches, logs and scratch
# folders, which change with any installation.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
      -o -path /var/tmp -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \
      -o -path /etc/resolv.conf -o -path /usr/sbin/policy-rc.d \) -prune -o -print | sort
}
snapshot >"$work/before.txt"
in_root dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before.txt"

# ---- Install, run, remove --------------------------------------------------
run() {
  local what=$1 expect=$2
  shift 2
  local out rc=0
  out=$(in_root HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/xdg "$@" 2>&1) || rc=$?
  sed 's/^/    /' <<<"$out" | head -n 5
  if [ $rc -eq 0 ] && grep -q -- "$expect" <<<"$out"; then ok "$what"; else failure "$what (exit $rc)"; fi
}

run_programs() {
  "${sudo[@]}" mkdir -p -m 700 "$root/tmp/home" "$root/tmp/xdg"
  step "datalogger --version"
  run "datalogger --version" "$version" datalogger --version
  step "datalogger-device --help"
  run "datalogger-device --help" "^Usage: datalogger-device" datalogger-device --help
  step "the window, headless, to its first paint"
  # No /sys in the root: the port list is empty, and no port is ever opened.
  run "the window painted" "^painted$" QT_QPA_PLATFORM=offscreen DATALOGGER_BENCH_FIRST_PAINT=1 timeout 60 datalogger
  "${sudo[@]}" rm -rf "$root/tmp/home" "$root/tmp/xdg"
}

# Installs the package with apt-get and the given options, lists what came
# with it; afterwards the package's files are in $work/files.txt.
install_package() {
  local name
  name=$(basename "$deb")
  step "apt-get install${*:+ $*} ./$name"
  "${sudo[@]}" cp "$deb" "$root/tmp/"
  if ! in_root sh -c "cd /tmp && apt-get install -y -q $* ./$name" >"$work/install.log" 2>&1; then
    tail -n 30 "$work/install.log"
    failure "apt-get install $*"
    return 1
  fi
  "${sudo[@]}" rm -f "$root/tmp/$name"
  in_root dpkg-query -W -f='${Package}\n' | sort >"$work/packages-after.txt"
  local others
  others=$(comm -13 "$work/packages-before.txt" "$work/packages-after.txt" | grep -vx datalogger || true)
  ok "installed, with the $(grep -c . <<<"$others" || true) packages it pulled in:"
  fmt -w 100 <<<"$others" | sed 's/^/    /'
  in_root dpkg -L datalogger | sort >"$work/files.txt"
}

remove_package() {
  step "apt-get purge datalogger, then autoremove --purge"
  if in_root apt-get purge -y -q datalogger >"$work/remove.log" 2>&1 &&
     in_root apt-get autoremove --purge -y -q >>"$work/remove.log" 2>&1; then
    ok "removed"
  else
    tail -n 20 "$work/remove.log"
    failure "apt-get purge"
  fi
  local left
  left=$(while read -r f; do if [ -e "$root$f" ] && [ ! -d "$root$f" ]; then echo "$f"; fi; done <"$work/files.txt")
  if [ -z "$left" ]; then ok "none of the package's files is left"; else echo "$left"; failure "files of the package left"; fi
}

# First with its dependencies alone: what the package itself needs, and a
# root that is afterwards exactly as before.
pass="without recommends"
if install_package --no-install-recommends; then
  step "every library of the programs is there"
  unresolved=$(for p in $(grep '^/usr/bin/' "$work/files.txt"); do in_root ldd "$p" | grep 'not found' || true; done)
  if [ -z "$unresolved" ]; then ok "ldd: all resolved"; else echo "$unresolved"; failure "unresolved libraries"; fi
  run_programs
  remove_package
  in_root dpkg-query -W -f='${Package}\n' | sort >"$work/packages-removed.txt"
  if cmp -s "$work/packages-before.txt" "$work/packages-removed.txt"; then
    ok "the same $(wc -l <"$work/packages-before.txt") packages as before"
  else
    diff "$work/packages-before.txt" "$work/packages-removed.txt" || true
    failure "the packages differ from before"
  fi
  snapshot >"$work/after.txt"
  if cmp -s "$work/before.txt" "$work/after.txt"; then
    ok "the root holds the same $(wc -l <"$work/before.txt") paths as before"
  else
    diff "$work/before.txt" "$work/after.txt" | head -n 40 || true
    failure "the root differs from before"
  fi
fi

# Then as apt-get does it by default, with what the libraries recommend (Qt's
# GTK platform theme brings GTK and systemd, whose purge leaves their own
# state behind, so only the package's files are checked here).
pass="with recommends"
if install_package; then
  run_programs
  remove_package
fi

printf '\n'
if [ ${#failed[@]} -eq 0 ]; then
  echo "package-check: all passed"
else
  echo "package-check: ${#failed[@]} failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
