#!/usr/bin/env bash
# The golden render table: a SHA-256 of `corvina-cli render` output for every fixture song
# and every real song, in four output formats. Rows are only ever added; a row that changes
# means a render changed.
#
#   golden.sh generate CLI SONG_WRITER TABLE          rewrite TABLE (rows of absent songs kept)
#   golden.sh check fixture|real CLI SONG_WRITER TABLE compare the rows of one group
#
# Real songs come from $CORVINA_MODULES_DIR (Debian game music) and
# $CORVINA_SHARED_MODULES_DIR (the shared MTM songs). A row whose song is absent is skipped
# with a notice; `check real` then exits 77 (skipped) unless a present song mismatched.
set -euo pipefail

# Renders stop after this many seconds of music; short songs render whole.
CAP=200
FORMATS=("22050 16 1" "44100 16 2" "22050 8 2" "11025 8 1")
MODES=(exact tracker)

usage() {
  echo "usage: golden.sh generate CLI SONG_WRITER TABLE | check fixture|real CLI SONG_WRITER TABLE" >&2
  exit 2
}

command=${1:-}
group=""
case "$command" in
  generate) shift ;;
  check)
    group=${2:-}
    [ "$group" = fixture ] || [ "$group" = real ] || usage
    shift 2
    ;;
  *) usage ;;
esac
[ $# -eq 3 ] || usage
CLI=$1
WRITER=$2
TABLE=$3
MODULES=${CORVINA_MODULES_DIR:-.cache/modules}
SHARED=${CORVINA_SHARED_MODULES_DIR:-../shared/modules}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvina-golden.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$WRITER" "$WORK/fixture"
export CLI CAP WORK MODULES SHARED

# The file behind a song's name in the table.
song_path() {
  case "$1" in
    fixture/*) echo "$WORK/$1" ;;
    modules/*) echo "$MODULES/${1#modules/}" ;;
    shared/*) echo "$SHARED/${1#shared/}" ;;
    *) echo "/nonexistent/$1" ;;
  esac
}

# One row: mode song rate/bits/channels cap bytes sha256 ("- cannot-render" when the
# program refuses the song).
render_row() {
  local mode=$1 song=$2 rate=$3 bits=$4 ch=$5
  local dir out args
  dir=$(mktemp -d "$WORK/r.XXXXXX")
  out="$dir/out.wav"
  args=(render "$(song_path "$song")" -o "$out" --rate "$rate" --bits "$bits" --seconds "$CAP"
    --mode "$mode")
  [ "$ch" = 1 ] && args+=(--mono)
  if "$CLI" "${args[@]}" >/dev/null 2>&1 </dev/null; then
    echo "$mode $song $rate/$bits/$ch $CAP $(stat -c %s "$out") $(sha256sum "$out" | cut -d' ' -f1)"
  else
    echo "$mode $song $rate/$bits/$ch $CAP - cannot-render"
  fi
  rm -rf "$dir"
}
export -f song_path render_row

# Runs the jobs on standard input ("mode song rate bits channels" a line) on every core.
run_jobs() {
  xargs -P "$(nproc)" -L 1 bash -c 'render_row "$@"' _
}

present() { [ -f "$(song_path "$1")" ]; }

if [ "$command" = generate ]; then
  songs=()
  while IFS= read -r f; do songs+=("fixture/$f"); done < <(ls "$WORK/fixture" | LC_ALL=C sort)
  for root in "$MODULES:modules" "$SHARED:shared"; do
    dir=${root%%:*}
    prefix=${root##*:}
    [ -d "$dir" ] || continue
    while IFS= read -r f; do
      case "$f" in *" "*) echo "golden: skipped (a space in its name): $f" >&2; continue ;; esac
      songs+=("$prefix/$f")
    done < <(cd "$dir" && find . -type f \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.mtm' \) |
      sed 's|^\./||' | LC_ALL=C sort)
  done
  for mode in "${MODES[@]}"; do
    for song in "${songs[@]}"; do
      for f in "${FORMATS[@]}"; do echo "$mode $song $f"; done
    done
  done | run_jobs >"$WORK/new"
  # Rows of songs absent here stay as they were.
  if [ -f "$TABLE" ]; then
    while read -r mode song rest; do
      case "$mode" in "#"* | "") continue ;; esac
      if ! present "$song"; then
        echo "golden: kept (song absent here): $song" >&2
        echo "$mode $song $rest" >>"$WORK/new"
      fi
    done <"$TABLE"
  fi
  {
    echo "# Golden render table: mode, song, rate/bits/channels, seconds rendered at most,"
    echo "# bytes of the WAV file written by corvina-cli render, its SHA-256. Regenerate with"
    echo "# make golden; existing rows never change."
    LC_ALL=C sort -u "$WORK/new"
  } >"$TABLE"
  echo "golden: $(grep -vc '^#' "$TABLE") rows in $TABLE"
  exit 0
fi

# check
: >"$WORK/jobs"
absent=0
while read -r mode song format cap bytes sum; do
  case "$mode" in "#"* | "") continue ;; esac
  case "$song" in
    fixture/*) [ "$group" = fixture ] || continue ;;
    *) [ "$group" = real ] || continue ;;
  esac
  if ! present "$song"; then
    absent=$((absent + 1))
    echo "golden: skipped (song absent): $song $format"
    continue
  fi
  echo "$mode $song ${format//\// }" >>"$WORK/jobs"
  echo "$mode $song $format $cap $bytes $sum" >>"$WORK/expected"
done <"$TABLE"
touch "$WORK/expected"
run_jobs <"$WORK/jobs" | LC_ALL=C sort >"$WORK/got"
LC_ALL=C sort "$WORK/expected" >"$WORK/want"
rows=$(wc -l <"$WORK/want")
if ! diff "$WORK/want" "$WORK/got" >"$WORK/diff"; then
  echo "golden: renders differ from the table (< expected, > rendered now):"
  cat "$WORK/diff"
  exit 1
fi
echo "golden: $rows $group rows match"
if [ "$group" = real ] && [ "$absent" -gt 0 ]; then
  echo "golden: $absent rows skipped because their songs are absent (make modules fetches them)"
  exit 77
fi
[ "$rows" -gt 0 ] || { echo "golden: no $group rows in $TABLE"; exit 1; }
exit 0
