#!/usr/bin/env bash
# Measures the library's window on a private X server:
#  - time from process start to the window being mapped (the test program
#    exits from its map handler), over several runs;
#  - CPU used by an idle window over a few seconds (should be zero).
# Usage: bash bench/dui/startup.sh [build-folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
app="$(cd "$build" && pwd)/bin/dui_testapp"
[ -x "$app" ] || { echo "build $app first (ninja -C $build dui_testapp)"; exit 1; }
export NO_AT_BRIDGE=1

xvfb-run -a -s "-noreset -screen 0 1280x1024x24" bash -s "$app" "$runs" <<'INNER'
app=$1; runs=$2
"$app" --exit-on-map >/dev/null   # warm the caches once, as a desktop would be
times=()
for i in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$app" --exit-on-map >/dev/null
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
echo "start to mapped window, ms over $n runs: min ${sorted[0]} median ${sorted[$((n / 2))]} max ${sorted[$((n - 1))]} (goal: under 300)"

"$app" >/dev/null &
pid=$!
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
a=$(ticks); sleep 5; b=$(ticks)
hz=$(getconf CLK_TCK)
echo "idle window CPU over 5 s: $((b - a)) ticks of 1/$hz s"
kill "$pid"; wait "$pid" 2>/dev/null || true
INNER
