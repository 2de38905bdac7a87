#!/usr/bin/env bash
# Measures the updater itself with its real skin on a private X server:
#  - time from the updater's start to its window being mapped, over several
#    runs per interface language (goal: under 0.3 s);
#  - CPU used by the window while it sits on its confirm page.
# Each run is a fresh process in a scratch install tree with its own HOME and
# XDG folders; map_timer (built here from map_timer.cpp) starts it, sees the
# window mapped, and ends it by its id.
# Usage: bash bench/dui/updater_startup.sh [build-folder] [runs] [languages]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
langs=${3:-"zh en ja"}
[ -x "$build/bin/updater" ] || { echo "build $build/bin/updater first"; exit 1; }
mkdir -p "$build/bench"
c++ -O2 -o "$build/bench/map_timer" "$here/map_timer.cpp" -lX11

scratch=$(mktemp -d /tmp/updater-startup-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
updir="$scratch/P/ver2/Updater"
mkdir -p "$updir" "$scratch/config" "$scratch/data" "$scratch/cache"
mkdir -m 0700 "$scratch/run"
cp "$build/bin/updater" "$build/bin/libdui.so" "$build/bin/libunzip.so" "$updir/"
cat >"$updir/ProductConfig.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Product><ProgName>Bench.exe</ProgName><CacheName>bench</CacheName><LaunchName>BenchLauncher.exe</LaunchName></Product>
XML
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" NO_AT_BRIDGE=1 GDK_BACKEND=x11

xvfb-run -a -s "-noreset -screen 0 1280x1024x24" bash -s "$build" "$updir" "$runs" "$langs" <<'INNER'
build=$1; updir=$2; runs=$3; langs=$4
timer=$build/bench/map_timer
cls=kvt_updater_wnd_class_name
args=("$updir/updater" "-url=http://127.0.0.1:9/p.zip" "-md5=0123456789abcdef0123456789abcdef"
      "-version_info=1.0.0,1.1.0" "-forcedupdate=0")
regkey="$XDG_CONFIG_HOME/kvt/registry/HKEY_CURRENT_USER/SOFTWARE/Bench/Language"
mkdir -p "$regkey"
setlang() {
  case $1 in
    zh) printf zh-CN ;; en) printf en-US ;; hk) printf zh-HK ;;
    ja) printf ja-JP ;; vi) printf vi-VN ;; id) printf id-ID ;;
  esac >"$regkey/@"
}
declare -A times cpus
for lang in $langs; do   # warm the caches once per layout
  setlang "$lang"
  "$timer" "$cls" 0 "${args[@]}" >/dev/null 2>&1 || true
done
# Round by round, so that a change in the machine's load touches every layout alike.
for i in $(seq "$runs"); do
  for lang in $langs; do
    setlang "$lang"
    line=$("$timer" "$cls" 0 "${args[@]}" 2>/dev/null | grep '^mapped_ms' || true)
    [ -n "$line" ] || { echo "$lang: run $i showed no window"; continue; }
    set -- $line
    times[$lang]+="$2 "
    cpus[$lang]+="$4 "
  done
done
stats() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END {printf "min %s median %s max %s", v[1], v[int(NR/2)+1], v[NR]}'; }
for lang in $langs; do
  [ -n "${times[$lang]:-}" ] || continue
  echo "$lang: start to mapped window, ms over $runs runs: $(stats "${times[$lang]}") (goal: under 300); CPU used by then, ms: $(stats "${cpus[$lang]}")"
done
setlang en
"$timer" "$cls" 5 "${args[@]}" 2>/dev/null | awk '/^idle_ticks/ {print "idle window on its confirm page, CPU over 5 s: " $2 " ticks of 1/" $4 " s"}'
INNER
