#!/bin/sh
# Validates an AppStream metainfo file strictly (any warning or info fails).
#   packaging/validate-metainfo.sh FILE
# The developer's name is written as AppStream 1.0 wants it (<developer>, without which 1.0 reports
# developer-info-missing); AppStream 0.16 (Debian 12: 0.16.1) does not know that element yet and reports
# unknown-tag, so there a copy without it is validated, and the element itself is checked by 1.0.
set -eu
file=${1:?usage: validate-metainfo.sh FILE}
version=$(appstreamcli --version | sed -n 's/^AppStream version: *//p')
case $version in
0.*)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  sed '/<developer[ >]/,/<\/developer>/d' "$file" >"$scratch/$(basename "$file")"
  grep -q '<developer[ >]' "$file" && ! grep -q '<developer[ >]' "$scratch/$(basename "$file")" ||
    { echo "validate-metainfo: no <developer> element to leave out for AppStream $version" >&2; exit 1; }
  appstreamcli validate --no-net --strict "$scratch/$(basename "$file")"
  ;;
*) appstreamcli validate --no-net --strict "$file" ;;
esac
