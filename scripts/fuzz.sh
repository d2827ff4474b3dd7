#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address + undefined sanitizers) and runs each for the
# given number of seconds, FUZZ_JOBS (default 2) at a time. The song targets start from the
# fixture songs (corvina-fuzz-seeds writes them) and the kept hostile inputs of their kind;
# each target's corpus grows in <build>/corpus/<target> from run to run.
# Crash inputs are left in <build>/crashes/<target>: fix the fault, then keep the input under
# tests/data/hostile/<kind>/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-2}
# Inputs larger than this are cut (seeds included): bigger songs only mix longer.
max_len=${FUZZ_MAX_LEN:-32768}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVINA_WERROR=ON -DCORVINA_SANITIZE=fuzz -DCORVINA_BUILD_UI=OFF -DCORVINA_BUILD_TESTS=OFF \
  -DCORVINA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

targets=$(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "fuzz: no fuzz targets built"
  exit 0
fi
seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/corvina-fuzz-seeds" "$seeds"
mkdir -p "$build/logs"

# Runs one target; its output goes to <build>/logs/<target>.log.
run_target() {
  local t=$1 name kind corpus crashes log dirs=()
  name=$(basename "$t")
  kind=${name#fuzz_}
  corpus="$build/corpus/$name"
  crashes="$build/crashes/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$crashes"
  case $kind in
    long) for k in mod s3m mtm; do dirs+=("$seeds/$k" "tests/data/hostile/$k"); done ;;
    *) dirs+=("$seeds/$kind" "tests/data/hostile/$kind") ;;
  esac
  local existing=()
  for d in "${dirs[@]}"; do [ -d "$d" ] && existing+=("$d"); done
  local TIMEFORMAT="cpu: %U user %S sys"
  {
    time "$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
      -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" "$corpus" "${existing[@]}"
  } >"$log" 2>&1 || true
}

# A line per target: executions, their rate (wall clock and per CPU second), crash inputs.
report() {
  local name=$1 log="$build/logs/$1.log" crashes="$build/crashes/$1"
  local runs rate cpu found
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cpu=$(sed -n 's/^cpu: \([0-9.]*\) user \([0-9.]*\) sys$/\1 \2/p' "$log" | tail -1 |
    awk '{ printf "%.1f", $1 + $2 }')
  found=$(find "$crashes" -type f | wc -l)
  local per_cpu="?"
  if [ -n "$runs" ] && [ -n "$cpu" ] && awk "BEGIN { exit !($cpu > 0) }"; then
    per_cpu=$(awk "BEGIN { printf \"%d\", $runs / $cpu }")
  fi
  echo "fuzz: $name: ${runs:-0} executions, ${rate:-0}/s (${per_cpu} per CPU second," \
    "${cpu:-?} CPU s), $found crash inputs"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" || true
}

echo "fuzz: $(echo "$targets" | wc -l) targets for ${seconds}s each, $jobs at a time"
running=0
for t in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

status=0
for t in $targets; do
  name=$(basename "$t")
  report "$name"
  if [ -n "$(ls -A "$build/crashes/$name")" ]; then
    echo "fuzz: $name found crashing inputs in $build/crashes/$name" >&2
    status=1
  fi
done
exit $status
