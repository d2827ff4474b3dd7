#!/usr/bin/env bash
# Fetches real MOD and S3M songs from Debian's game-data packages into a cache folder
# (default .cache/modules). They are GPL-licensed game music; they are used by the tests
# and benchmarks only and never committed. Already-fetched packages are not fetched again.
set -euo pipefail

dest=${1:-.cache/modules}
packages=(
  circuslinux-data tecnoballz-data gl-117-data pachi-data penguin-command
  pingus-data pathogen monsterz-data bugsquish freedroid-data madbomber-data
  ironseed-data bb gweled
)

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
refreshed=0

for p in "${packages[@]}"; do
  if [ -f "$dest/.$p.done" ]; then
    continue
  fi
  if ! (cd "$work" && apt-get download "$p" >/dev/null 2>&1); then
    # A machine whose package index was never fetched cannot download: refresh it once.
    if [ $refreshed -eq 0 ]; then
      refreshed=1
      $sudo apt-get update -qq >/dev/null 2>&1 || true
    fi
    (cd "$work" && apt-get download "$p" >/dev/null 2>&1) || {
      echo "fetch-modules: could not download $p (skipped)" >&2
      continue
    }
  fi
  mkdir -p "$work/x-$p"
  dpkg-deb -x "$work"/"$p"_*.deb "$work/x-$p"
  mkdir -p "$dest/$p"
  find "$work/x-$p" -type f \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.mtm' \) \
    -exec cp {} "$dest/$p/" \;
  touch "$dest/.$p.done"
done
