#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address + undefined sanitizers) and runs each for
# the given number of seconds, seeded from fuzz/corpus/<target> and the real modules.
# Crash inputs are left in <build>/crashes/<target>; keep them under tests/data/crashes/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVINA_WERROR=ON -DCORVINA_SANITIZE=fuzz -DCORVINA_BUILD_UI=OFF -DCORVINA_BUILD_TESTS=OFF \
  -DCORVINA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

targets=$(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "fuzz: no fuzz targets built"
  exit 0
fi
for t in $targets; do
  name=$(basename "$t")
  corpus="$build/corpus/$name"
  crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  # Seeds: the real songs of the target's kind, the demo song and every kept crash input.
  kind=${name#fuzz_}
  if [ "$kind" != settings ]; then
    find .cache/modules ../shared/modules res -type f -iname "*.$kind" -size -200k \
      -exec cp -n {} "$corpus/" \; 2>/dev/null || true
  fi
  seeds=()
  [ -d "tests/data/crashes/$kind" ] && seeds+=("tests/data/crashes/$kind")
  echo "fuzz: $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
    -timeout=10 -rss_limit_mb=2048 "$corpus" "${seeds[@]}" 2>&1 | grep -E '^(stat::|#[0-9]+ +DONE|==|SUMMARY)' || true
  if [ -n "$(ls -A "$crashes")" ]; then
    echo "fuzz: $name found crashing inputs in $crashes" >&2
    exit 1
  fi
done
