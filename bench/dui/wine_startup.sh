#!/usr/bin/env bash
# Start-up of the Windows updater under wine, against the least Win32 program
# that shows a window of the same size, on the same private X server with the
# same warm wine server: time from the start of each to its window being
# mapped, in paired rounds (both programs once per round, their order
# alternating), so that a change in the machine's load touches both alike.
# Each updater run is a fresh process in a scratch install tree.
# Usage: bash bench/dui/wine_startup.sh [windows-build-folder] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win=$(cd "${1:-build-win32}" && pwd)
rounds=${2:-15}
[ -x "$win/bin/updater.exe" ] || { echo "build $win/bin/updater.exe first"; exit 1; }
mkdir -p "$win/bench"
c++ -O2 -o "$win/bench/map_timer" "$here/map_timer.cpp" -lX11
i686-w64-mingw32-g++-posix -O2 -municode -mwindows -static -o "$win/bench/minimal_window.exe" \
  "$here/minimal_window.cpp"

scratch=$(mktemp -d /tmp/updater-wine-startup-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
updir="$scratch/P/ver2/Updater"
mkdir -p "$updir"
cp "$win/bin/updater.exe" "$win/bin/dui.dll" "$win/bin/unzip.dll" "$updir/"
cat >"$updir/ProductConfig.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Product><ProgName>Bench.exe</ProgName><CacheName>bench</CacheName><LaunchName>BenchLauncher.exe</LaunchName></Product>
XML

xvfb-run -a -s "-noreset -screen 0 1280x1024x24" bash -s "$win" "$updir" "$rounds" <<'INNER'
win=$1; updir=$2; rounds=$3
timer=$win/bench/map_timer
run=$win/wine-run
updater=("$updir/updater.exe" "-url=http://127.0.0.1:9/p.zip" "-md5=0123456789abcdef0123456789abcdef"
         "-version_info=1.0.0,1.1.0" "-forcedupdate=0")
minimal=("$win/bench/minimal_window.exe")
# Wine names a program's windows after the program.
measure() {  # class, program...
  local cls=$1; shift
  "$timer" "$cls" 0 "$run" "$@" 2>/dev/null | awk '/^mapped_ms/ {print $2}'
}
# Warm: the prefix, the wine server and the file caches.
measure minimal_window.exe "${minimal[@]}" >/dev/null || true
measure updater.exe "${updater[@]}" >/dev/null || true
u=() m=()
for i in $(seq "$rounds"); do
  if (( i % 2 )); then
    m+=("$(measure minimal_window.exe "${minimal[@]}")")
    u+=("$(measure updater.exe "${updater[@]}")")
  else
    u+=("$(measure updater.exe "${updater[@]}")")
    m+=("$(measure minimal_window.exe "${minimal[@]}")")
  fi
done
stats() { printf '%s\n' "$@" | grep . | sort -n | awk '{v[NR]=$1} END {printf "min %s median %s max %s (n=%d)", v[1], v[int((NR+1)/2)], v[NR], NR}'; }
diffs=()
for i in "${!u[@]}"; do
  [ -n "${u[$i]}" ] && [ -n "${m[$i]}" ] && diffs+=("$(awk -v a="${u[$i]}" -v b="${m[$i]}" 'BEGIN {printf "%.1f", a - b}')")
done
echo "minimal Win32 window: start to mapped, ms: $(stats "${m[@]}")"
echo "updater.exe:          start to mapped, ms: $(stats "${u[@]}")"
echo "updater minus minimal, same round, ms: $(stats "${diffs[@]}")"
INNER
