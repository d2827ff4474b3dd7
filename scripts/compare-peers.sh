#!/usr/bin/env bash
# Compares Corvina's tracker mode with openmpt123, for measuring only: every song in
# .cache/modules and ../shared/modules rendered by both at 22 050 Hz 16-bit stereo, and per
# song the length ratio (Corvina / openmpt123) and the median over 10-second windows of the
# best correlation of the two 100 ms RMS loudness envelopes within one second. A file that
# holds several songs (games keep one per level) is compared by its first one.
#   scripts/compare-peers.sh [BUILD]        (BUILD defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
modules=${CORVINA_MODULES_DIR:-.cache/modules}
shared=${CORVINA_SHARED_MODULES_DIR:-../shared/modules}

"$(dirname "$0")/install-peers.sh"
cmake --build "$build" --target corvina-cli corvina-compare >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
songs=$( (find "$modules" "$shared" -type f \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.mtm' \) 2>/dev/null || true) | LC_ALL=C sort)

total=0; alike=0; sameLength=0
printf '%-48s %9s %9s %7s %6s\n' song corvina openmpt ratio corr
while IFS= read -r song; do
  [ -n "$song" ] || continue
  name=${song#"$modules"/}; name=${name#"$shared"/}
  if ! "$build/app/corvina-cli" render "$song" -o "$work/c.wav" --rate 22050 --bits 16 \
      --mode tracker >/dev/null 2>&1; then
    printf '%-48s %s\n' "$name" "corvina cannot render it"; continue
  fi
  if ! openmpt123 -q --batch --subsong 0 --samplerate 22050 --channels 2 --no-float --filter 1 \
      --force -o "$work/o.wav" "$song" >/dev/null 2>&1; then
    printf '%-48s %s\n' "$name" "openmpt123 cannot render it"; continue
  fi
  read -r lc lo ratio corr < <("$build/bench/corvina-compare" "$work/c.wav" "$work/o.wav")
  printf '%-48s %8ss %8ss %7s %6s\n' "$name" "$lc" "$lo" "$ratio" "$corr"
  total=$((total + 1))
  awk -v c="$corr" 'BEGIN { exit !(c >= 0.9) }' && alike=$((alike + 1))
  awk -v r="$ratio" 'BEGIN { exit !(r >= 0.98 && r <= 1.02) }' && sameLength=$((sameLength + 1))
done <<<"$songs"
echo
echo "songs compared: $total"
[ "$total" -gt 0 ] || exit 0
echo "envelope correlation >= 0.9: $alike ($((100 * alike / total)) %)"
echo "length within 2 %:          $sameLength ($((100 * sameLength / total)) %)"
