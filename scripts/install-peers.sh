#!/usr/bin/env bash
# Installs openmpt123 and xmp when missing: other players, run only to measure Corvina against
# (scripts/compare-peers.sh, make bench). Nothing of theirs is linked or copied.
set -euo pipefail
missing=()
for p in openmpt123 xmp; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
