#!/usr/bin/env bash
# scripts/fuzz refuses what is not a number of seconds before it builds or
# runs anything, and --help prints its usage: each call must end at once.
set -u
fuzz="$1/scripts/fuzz"
fail=0
check() {  # expected exit code, text the output must hold, arguments...
  local want=$1 text=$2; shift 2
  local out rc
  out=$(timeout 20 bash "$fuzz" "$@" 2>&1); rc=$?
  if [ "$rc" != "$want" ] || [[ $out != *"$text"* ]]; then
    echo "scripts/fuzz $*: exit $rc (want $want), output: $out" >&2
    fail=1
  fi
}
check 0 "scripts/fuzz [SECONDS]" --help
check 0 "scripts/fuzz [SECONDS]" -h
for bad in abc 0 -5 1.5 10x ""; do
  check 2 "SECONDS must be a whole number" "$bad"
done
check 2 "one argument at most" 5 6
exit $fail
