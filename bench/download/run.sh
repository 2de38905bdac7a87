#!/usr/bin/env bash
# Download benchmark: the updater's engine (build/bin/fetch-package) against the
# tools a user would pick instead -- `curl -o` and `aria2c -x4 -s4`, each
# followed by `md5sum` -- in one run on this machine, against a local nginx on
# loopback serving a package of random bytes, unthrottled and with a
# per-connection rate limit. Writes bench/RESULTS.md.
#
#   bash bench/download/run.sh            # 512 MiB package, limit_rate 20m
#   SIZE_MIB=64 LIMIT=5m REPEAT=1 bash bench/download/run.sh
#
# Not part of the test suite. Needs a built tree (cmake --build build).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)

SIZE_MIB=${SIZE_MIB:-512}
LIMIT=${LIMIT:-20m}
REPEAT=${REPEAT:-3}
FETCH="$ROOT/build/bin/fetch-package"
[ -x "$FETCH" ] || { echo "build first: $FETCH is missing" >&2; exit 1; }
for tool in /usr/sbin/nginx curl aria2c md5sum openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/setup)" >&2; exit 1; }
done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY || true

WORK=$(mktemp -d /tmp/bench-download-XXXXXX)
NGINX_PID=""
cleanup() {
  # Our own nginx, by the pid it wrote; its workers end with it.
  if [ -n "$NGINX_PID" ] && kill -0 "$NGINX_PID" 2>/dev/null; then
    kill -TERM "$NGINX_PID"
    for _ in $(seq 50); do kill -0 "$NGINX_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/fp" "$WORK/out"
echo "making a ${SIZE_MIB} MiB package..."
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$WORK/www/package.zip"
MD5=$(md5sum "$WORK/www/package.zip" | cut -d' ' -f1)
# fetch-package works in its own folder, like the updater.
cp "$FETCH" "$WORK/fp/fetch-package"

PORT=$(free_port)
PORT_LIMITED=$(free_port)
USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat > "$WORK/nginx/nginx.conf" <<EOF
$USER_LINE
daemon on;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    default_type application/octet-stream;
    sendfile on;
    server { listen 127.0.0.1:$PORT; root $WORK/www; }
    server { listen 127.0.0.1:$PORT_LIMITED; root $WORK/www; limit_rate $LIMIT; }
}
EOF
/usr/sbin/nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log"
for _ in $(seq 50); do [ -s "$WORK/nginx/nginx.pid" ] && break; sleep 0.1; done
NGINX_PID=$(cat "$WORK/nginx/nginx.pid")

now() { date +%s.%N; }
elapsed() { python3 -c "print('%.3f' % ($2 - $1))"; }
median() { python3 -c "import statistics,sys; print('%.3f' % statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }

# fetch-package once: prints "total after-last-byte transfer peakKiB".
run_fetch() {
  local url=$1
  rm -f "$WORK/fp/update.zip"
  /usr/bin/time -f "%M" -o "$WORK/time.txt" "$WORK/fp/fetch-package" --url "$url" --md5 "$MD5" > "$WORK/fetch.txt" ||
    { echo "fetch-package failed:" >&2; cat "$WORK/fetch.txt" >&2; exit 1; }
  local total after transfer
  total=$(awk '/^total /{print $2}' "$WORK/fetch.txt")
  after=$(awk '/^after last byte /{print $4}' "$WORK/fetch.txt")
  transfer=$(awk '/^transfer /{print $2}' "$WORK/fetch.txt")
  echo "$total $after $transfer $(tail -1 "$WORK/time.txt")"
}

# A tool's download followed by md5sum: prints "total download peakKiB".
run_tool() {
  local url=$1; shift
  rm -f "$WORK/out/package.zip" "$WORK/out/package.zip.aria2"
  local t0 t1 t2
  t0=$(now)
  /usr/bin/time -f "%M" -o "$WORK/time.txt" "$@" > /dev/null 2>&1
  t1=$(now)
  local sum
  sum=$(md5sum "$WORK/out/package.zip" | cut -d' ' -f1)
  t2=$(now)
  [ "$sum" = "$MD5" ] || { echo "digest mismatch for $*" >&2; exit 1; }
  echo "$(elapsed "$t0" "$t2") $(elapsed "$t0" "$t1") $(tail -1 "$WORK/time.txt")"
}

curl_cmd() { echo curl -s -o "$WORK/out/package.zip" "$1"; }
aria_cmd() { echo aria2c -q -x4 -s4 --allow-overwrite=true -d "$WORK/out" -o package.zip "$1"; }

measure() {  # label url repeat
  local label=$1 url=$2 repeat=$3
  local f_total=() f_after=() f_transfer=() f_mem=() c_total=() c_dl=() a_total=() a_dl=() a_mem=() c_mem=()
  for i in $(seq "$repeat"); do
    echo "  [$label] round $i: fetch-package"
    run_fetch "$url" > "$WORK/r.txt"; read -r t a x m < "$WORK/r.txt"; f_total+=("$t"); f_after+=("$a"); f_transfer+=("$x"); f_mem+=("$m")
    echo "  [$label] round $i: curl + md5sum"
    # shellcheck disable=SC2046
    run_tool "$url" $(curl_cmd "$url") > "$WORK/r.txt"; read -r t d m < "$WORK/r.txt"; c_total+=("$t"); c_dl+=("$d"); c_mem+=("$m")
    echo "  [$label] round $i: aria2c + md5sum"
    # shellcheck disable=SC2046
    run_tool "$url" $(aria_cmd "$url") > "$WORK/r.txt"; read -r t d m < "$WORK/r.txt"; a_total+=("$t"); a_dl+=("$d"); a_mem+=("$m")
  done
  # The reference for the time after the last byte: openssl md5 of the same file.
  cp "$WORK/www/package.zip" "$WORK/out/package.zip"
  local o=()
  for i in $(seq 3); do
    local t0 t1
    t0=$(now); openssl md5 "$WORK/out/package.zip" > /dev/null; t1=$(now)
    o+=("$(elapsed "$t0" "$t1")")
  done
  printf '%s\n' "$label" "$(median "${f_total[@]}")" "$(median "${f_after[@]}")" \
    "$(median "${f_transfer[@]}")" "$(printf '%s\n' "${f_mem[@]}" | sort -n | tail -1)" \
    "$(median "${c_total[@]}")" "$(median "${c_dl[@]}")" "$(printf '%s\n' "${c_mem[@]}" | sort -n | tail -1)" \
    "$(median "${a_total[@]}")" "$(median "${a_dl[@]}")" "$(printf '%s\n' "${a_mem[@]}" | sort -n | tail -1)" \
    "$(median "${o[@]}")" > "$WORK/result-$label.txt"
}

echo "unthrottled server:"
measure unthrottled "http://127.0.0.1:$PORT/package.zip" "$REPEAT"
echo "server with limit_rate $LIMIT per connection:"
measure limited "http://127.0.0.1:$PORT_LIMITED/package.zip" 1

mapfile -t U < "$WORK/result-unthrottled.txt"
mapfile -t L < "$WORK/result-limited.txt"
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
mib_s() { python3 -c "print('%.0f' % ($SIZE_MIB / $1))"; }

CPU=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
MEM=$(free -g | awk '/^Mem:/{print $2}')
FS=$(df -T /tmp | awk 'NR==2{print $2}')

cat > "$ROOT/bench/RESULTS.md" <<EOF
# Download benchmark

Made by \`bench/download/run.sh\` on $(date -u +%Y-%m-%d).

Machine: $CPU, $(nproc) logical CPUs, $MEM GiB RAM, /tmp on $FS,
$(uname -sr), shared with other work while measured. Server: local nginx
($(/usr/sbin/nginx -v 2>&1 | sed 's/.*\///')) on loopback, sendfile, 4 workers;
the package ($SIZE_MIB MiB of random bytes) in the page cache. Tools: $(curl --version | head -1 | cut -d' ' -f1-2),
$(aria2c --version | head -1), $(openssl version | cut -d' ' -f1-2).
Times are wall-clock seconds, medians of $REPEAT rounds unthrottled and of one
round with the rate limit; memory is the peak resident set of the process.

## Unthrottled

| | end to end | download | after last byte | peak memory |
|---|---|---|---|---|
| fetch-package (4 sections, join, MD5, rename) | ${U[1]} s | ${U[3]} s | ${U[2]} s | $((U[4] / 1024)) MiB |
| curl -o, then md5sum | ${U[5]} s | ${U[6]} s | | $((U[7] / 1024)) MiB |
| aria2c -x4 -s4, then md5sum | ${U[8]} s | ${U[9]} s | | $((U[10] / 1024)) MiB |
| openssl md5 of the same file | | | ${U[11]} s | |

## limit_rate $LIMIT per connection

| | end to end | download | speed end to end |
|---|---|---|---|
| fetch-package | ${L[1]} s | ${L[3]} s | $(mib_s "${L[1]}") MiB/s |
| curl -o, then md5sum | ${L[5]} s | ${L[6]} s | $(mib_s "${L[5]}") MiB/s |
| aria2c -x4 -s4, then md5sum | ${L[8]} s | ${L[9]} s | $(mib_s "${L[8]}") MiB/s |

## Against the targets

| target | figure | met |
|---|---|---|
| end to end, unthrottled, no slower than aria2c + md5sum | ${U[1]} s vs ${U[8]} s (ratio $(ratio "${U[1]}" "${U[8]}")) | $(python3 -c "print('yes' if ${U[1]} <= ${U[8]} else 'no')") |
| rate-limited, at least 3.5 times the single-connection speed | $(ratio "${L[6]}" "${L[1]}") times curl's download speed with fetch-package's whole run (join and MD5 included); $(ratio "${L[6]}" "${L[3]}") times download against download | $(python3 -c "print('yes' if ${L[6]} / ${L[1]} >= 3.5 else 'no')") |
| last byte to verified update.zip, at most 1.3 times openssl md5 | ${U[2]} s vs ${U[11]} s (ratio $(ratio "${U[2]}" "${U[11]}")) | $(python3 -c "print('yes' if ${U[2]} <= 1.3 * ${U[11]} else 'no')") |
| peak memory under 32 MiB | $((U[4] / 1024)) MiB unthrottled, $((L[4] / 1024)) MiB limited | $(python3 -c "print('yes' if max(${U[4]}, ${L[4]}) < 32768 else 'no')") |
EOF
echo "wrote bench/RESULTS.md"
cat "$ROOT/bench/RESULTS.md"
