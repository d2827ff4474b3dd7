#!/usr/bin/env bash
# Installs the build under a temporary prefix and checks the programs and manual pages.
#   install_test.sh BUILD_DIR WITH_WINDOW(0|1)
set -euo pipefail
build=$1
with_window=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/corvina-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

pages=(corvina-cli)
programs=(corvina-cli)
if [ "$with_window" = 1 ]; then
  pages+=(corvina)
  programs+=(corvina)
fi
status=0
for p in "${programs[@]}"; do
  if ! "$prefix/bin/$p" --version | grep -qx "$p [0-9][0-9.]*"; then
    echo "install: $prefix/bin/$p --version does not tell its version" >&2
    status=1
  fi
done
for page in "${pages[@]}"; do
  file="$prefix/share/man/man1/$page.1"
  if [ ! -f "$file" ]; then
    echo "install: no manual page $file" >&2
    status=1
    continue
  fi
  warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1)
  if [ -n "$warnings" ]; then
    echo "install: groff warns about $page.1:" >&2
    echo "$warnings" >&2
    status=1
  fi
  if ! grep -q "^\.TH $(echo "$page" | tr a-z A-Z) 1 .*Corvina [0-9]" "$file"; then
    echo "install: $page.1 has no title line with the version" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "install: ${programs[*]} and their manual pages are in place"
exit "$status"
