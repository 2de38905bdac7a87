#!/usr/bin/env bash
# Download benchmark: the updater's engine (build/bin/fetch-package) against the
# tools a user would pick instead -- `curl -o` then `md5sum`, `curl | tee |
# md5sum`, `aria2c -x4 -s4` then `md5sum` -- and `openssl md5` of the same file
# as the floor of the digest, on this machine, against a local nginx on
# loopback. Delay and pacing come from our proxy (proxy.py) in front of nginx.
# Runs every case on all cores and again with everything pinned to two cores
# (taskset -c 0,1), then writes the download section of bench/RESULTS.md.
#
#   bash bench/download/run.sh              # 5 rounds, every case
#   ROUNDS=7 CASES=big-http,paced bash bench/download/run.sh
#   REPORT_ONLY=1 bash bench/download/run.sh  # the section again from kept figures
#
# The raw figures are kept in build/bench-download/. A run of some cases
# replaces those cases there and keeps the others, so that a case disturbed by
# other work on the machine can be measured again on its own; the figures say
# when each case ran and under what load.
#
# Not part of the test suite. Needs a built tree (cmake --build build). Takes
# about ten minutes with the default rounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
ROUNDS=${ROUNDS:-5}
CASES=${CASES:-big-http,big-https,paced,small-http,small-https,medium-http,medium-https}
FETCH="$ROOT/build/bin/fetch-package"
[ -x "$FETCH" ] || { echo "build first: $FETCH is missing" >&2; exit 1; }
for tool in /usr/sbin/nginx curl aria2c md5sum openssl taskset /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/setup)" >&2; exit 1; }
done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY || true

RAW="$ROOT/build/bench-download"
mkdir -p "$RAW"

if [ "${REPORT_ONLY:-0}" != 1 ]; then
echo "all cores:" >&2
python3 bench/download/bench.py --fetch "$FETCH" --rounds "$ROUNDS" --cases "$CASES" \
  --check-proxy --raw "$RAW/new-all.json"
echo "two cores:" >&2
taskset -c 0,1 python3 bench/download/bench.py --fetch "$FETCH" --rounds "$ROUNDS" \
  --cases "$CASES" --raw "$RAW/new-two.json"
# The new figures replace those of the same cases; each case notes when and
# under what load it ran.
python3 - "$RAW" "$(date -u '+%H:%M UTC')" "$(cut -d' ' -f1 /proc/loadavg)" <<'EOF'
import json, os, sys
raw, when, load = sys.argv[1:4]
for which in ("all", "two"):
    path = os.path.join(raw, which + ".json")
    old = json.load(open(path)) if os.path.exists(path) else {}
    new = json.load(open(os.path.join(raw, "new-" + which + ".json")))
    for case in new.values():
        if isinstance(case, dict):
            case["when"], case["load"] = when, load
    old.update(new)
    json.dump(old, open(path, "w"), indent=1)
EOF
echo "ROUNDS=$ROUNDS on $(date -u +%Y-%m-%d) at commit $(git rev-parse --short HEAD)" > "$RAW/made.txt"
fi
[ -f "$RAW/all.json" ] && [ -f "$RAW/two.json" ] || { echo "no figures in $RAW yet" >&2; exit 1; }

PROXY=$(python3 -c "
import json; r = json.load(open('$RAW/all.json'))
d, p = r['proxy-check-direct'], r['proxy-check-proxy']
print('The proxy is not the bottleneck: with no delay and no pacing, one curl fetched the '
      '128 MiB package through it at %.0f MB/s (%.0f MB/s from nginx directly), against the '
      '4 × 20 MB/s of the paced case and the few MB/s of the 20 ms cases.'
      % (134.217728 / p, 134.217728 / d))")

CPU=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
MEM=$(free -g | awk '/^Mem:/{print $2}')
FS=$(df -T /tmp | awk 'NR==2{print $2}')
cat > "$RAW/machine.txt" <<EOF
Made by \`bash bench/download/run.sh\` ($(cat "$RAW/made.txt")),
with \`build/bin/fetch-package\` of a RelWithDebInfo build.

Machine: $CPU, $(nproc) logical CPUs, $MEM GiB RAM, /tmp on $FS, $(uname -sr). The machine
was shared with other developers building, testing and fuzzing while this ran (when each
case ran and the load average after it are in the figures), so single figures are noisy;
the ratios are taken within a round, where the tools met the same load.

Server: nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*\///') on loopback, 4 workers, sendfile, TLS session
cache on (as servers are set up in use), the packages (random bytes) in the page cache.
Tools: $(curl --version | head -1 | cut -d' ' -f1-2), $(aria2c --version | head -1), md5sum
$(md5sum --version | head -1 | awk '{print $NF}'), $(openssl version | cut -d' ' -f1-2), libcurl of the engine
$(curl-config --version 2>/dev/null | cut -d' ' -f2 || echo "?").

Cases: 512 MiB unthrottled from nginx directly, over HTTP and HTTPS; through our proxy
(\`bench/download/proxy.py\`): 128 MiB with 20 ms of round trip and 20 MB/s per connection
(HTTP), 4 KiB and 5 MiB with 20 ms of round trip over HTTP and HTTPS. The proxy holds every
byte for half the round trip each way, makes a new connection pay its TCP handshake's round
trip, and paces the server's bytes per connection without a burst. Every round runs each
tool once, in an order that rotates from round to round, and removes the output after it;
"openssl md5" digests the served file, the floor of any digest of it.

Commands, each timed whole from a Python runner (\`bench/download/bench.py\`), the shell
ones through \`/bin/sh -c\`; over HTTPS curl gets \`--cacert CA\`, aria2c
\`--ca-certificate=CA\` and fetch-package \`UPDATER_CA_FILE=CA\`:

    fetch-package --url URL --md5 DIGEST          # from its own folder
    curl -sS -o OUT 'URL' && md5sum OUT
    curl -sS 'URL' | tee OUT | md5sum
    aria2c -q -x4 -s4 --allow-overwrite=true --auto-file-renaming=false -d DIR -o package.zip 'URL' && md5sum OUT
    openssl md5 -r SERVED_FILE
    taskset -c 0,1 python3 bench/download/bench.py ...   # the two-core run, servers included
EOF

SECTION="$RAW/section.md"
{
  echo "# Download benchmark"
  echo
  python3 bench/download/report.py "$RAW/all.json" "$RAW/two.json" "$RAW/machine.txt" "$PROXY"
  if [ -f bench/download/NOTES.md ]; then echo; cat bench/download/NOTES.md; fi
  echo
  echo "<!-- bench/download/run.sh rewrites this section, from its heading to the next"
  echo "top-level heading; other benchmarks keep sections of their own under such headings. -->"
} > "$SECTION"

# Only the download section of the results file is ours: it runs from its
# heading to the next top-level heading.
python3 - "$ROOT/bench/RESULTS.md" "$SECTION" <<'EOF'
import re, sys
path, section = sys.argv[1], open(sys.argv[2]).read().rstrip("\n") + "\n"
try:
    text = open(path).read()
except FileNotFoundError:
    text = ""
lines = text.splitlines(keepends=True)
start = next((i for i, l in enumerate(lines) if l.rstrip() == "# Download benchmark"), None)
if start is None:
    text = (text.rstrip("\n") + "\n\n" if text.strip() else "") + section
else:
    end = next((i for i in range(start + 1, len(lines)) if re.match(r"# ", lines[i])), len(lines))
    rest = "".join(lines[end:])
    text = "".join(lines[:start]) + section + ("\n" + rest if rest else "")
open(path, "w").write(text)
EOF
echo "wrote the download section of bench/RESULTS.md" >&2
