#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. The layers, bottom up:
#   res, core -> loader -> engine -> audio -> player -> ui -> app
# tests/, bench/ and fuzz/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=([res]=0 [core]=0 [loader]=1 [engine]=2 [audio]=3 [player]=4 [ui]=5 [app]=6)
status=0
while IFS= read -r file; do
  own=${file%%/*}
  [ -n "${rank[$own]+x}" ] || continue
  while IFS= read -r included; do
    layer=${included%%/*}
    [ -n "${rank[$layer]+x}" ] || continue
    if [ "${rank[$layer]}" -gt "${rank[$own]}" ]; then
      echo "$file includes $included: $layer/ is above $own/"
      status=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*/[^"]*\)".*|\1|p' "$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
if [ $status -eq 0 ]; then echo "layers: no file includes a header of a higher layer"; fi
exit $status
