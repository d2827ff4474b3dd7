#!/usr/bin/env bash
# Line coverage (clang's source-based coverage, llvm-cov) of loader/ and engine/ from the whole
# test suite and a fuzzing run: each song fuzz target, built with the sanitizers, grows a fresh
# corpus from the fixture songs and the hostile inputs for a fixed number of executions with a
# fixed seed, and the coverage build's copy of the target then runs that corpus once. The
# figures are the same for anyone who runs it on the same tree.
set -euo pipefail
build=${1:-build-coverage}
fuzz_build=${2:-build-fuzz}
runs=${COVERAGE_FUZZ_RUNS:-100000}
jobs=${FUZZ_JOBS:-2}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVINA_WERROR=ON -DCORVINA_COVERAGE=ON -DCORVINA_BUILD_UI=OFF -DCORVINA_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build"
CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVINA_WERROR=ON -DCORVINA_SANITIZE=fuzz -DCORVINA_BUILD_UI=OFF -DCORVINA_BUILD_TESTS=OFF \
  -DCORVINA_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz_build"

# Absolute: tests run programs in folders of their own, and the profiles must not land there.
profiles="$(cd "$build" && pwd)/profiles"
rm -rf "$profiles" "$build/fuzz-corpus" "$build/seeds"
mkdir -p "$profiles"

echo "coverage: the test suite"
tests_status=0
LLVM_PROFILE_FILE="$profiles/test-%p-%m.profraw" ctest --test-dir "$build" --output-on-failure \
  >"$build/coverage-tests.log" 2>&1 || tests_status=$?
tail -3 "$build/coverage-tests.log"

LLVM_PROFILE_FILE="$profiles/seeds-%p.profraw" "$build/fuzz/corvina-fuzz-seeds" "$build/seeds"
fuzz_one() {
  local name=$1 n=$2 dirs=() kinds
  kinds=${name#fuzz_}
  [ "$kinds" = long ] && kinds="mod s3m mtm"
  for k in $kinds; do dirs+=("$build/seeds/$k" "tests/data/hostile/$k"); done
  mkdir -p "$build/fuzz-corpus/$name"
  "$fuzz_build/fuzz/$name" -runs="$n" -seed=1 -max_len=32768 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$build/fuzz-corpus/$name" "${dirs[@]}" >"$build/fuzz-$name.log" 2>&1 ||
    echo "coverage: $name stopped early (see $build/fuzz-$name.log)" >&2
  echo "coverage: $name: $(sed -n 's/^stat::number_of_executed_units: *//p' \
    "$build/fuzz-$name.log") executions, corpus of $(ls "$build/fuzz-corpus/$name" | wc -l)"
}
# The long-render target runs a fifth as many inputs: each renders 32 buffers.
echo "coverage: fuzzing ($runs executions per reader target, seed 1)"
running=0
for spec in "fuzz_mod $runs" "fuzz_s3m $runs" "fuzz_mtm $runs" "fuzz_long $((runs / 5))"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one $spec &
  running=$((running + 1))
done
wait
for name in fuzz_mod fuzz_s3m fuzz_mtm fuzz_long; do
  LLVM_PROFILE_FILE="$profiles/fuzz-$name-%p.profraw" "$build/fuzz/$name" -runs=0 \
    "$build/fuzz-corpus/$name" >"$build/replay-$name.log" 2>&1 ||
    echo "coverage: replaying $name's corpus failed (see $build/replay-$name.log)" >&2
done

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
objects=()
while IFS= read -r f; do
  objects+=(-object "$f")
done < <(find "$build/tests" "$build/app" "$build/fuzz" -type f -perm -u+x \
           \( -name 'corvina*' -o -name 'fuzz_*' \) | sort)
llvm-cov show "${objects[@]:1}" -instr-profile="$build/coverage.profdata" -format=html \
  -output-dir="$build/coverage-html" loader engine >/dev/null
for dir in loader engine; do
  llvm-cov report "${objects[@]:1}" -instr-profile="$build/coverage.profdata" "$dir" \
    >"$build/coverage-$dir.txt"
  # TOTAL: regions, missed, cover, functions, missed, cover, lines, missed, cover, ...
  awk -v dir="$dir" '$1 == "TOTAL" {
      printf "coverage: %s/: %s of lines (%d of %d), %s of functions, %s of regions\n",
             dir, $10, $8 - $9, $8, $7, $4 }' "$build/coverage-$dir.txt"
done
echo "coverage: per file in $build/coverage-{loader,engine}.txt, lines in $build/coverage-html/index.html"
if [ "$tests_status" -ne 0 ]; then
  echo "coverage: the test suite failed (see $build/coverage-tests.log)" >&2
  exit "$tests_status"
fi
