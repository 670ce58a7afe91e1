#!/bin/sh
# SPDX-License-Identifier: Zlib
# Prints a field of the newest entry of debian/changelog, as
# `dpkg-parsechangelog -S FIELD` does: Version, or Timestamp (its date, in
# seconds since 1970, which every build is dated by; or in the date(1)
# FORMAT given). The Makefile reads both
# before it has installed anything, and a minimal Debian has no dpkg-dev;
# tests/check-package.sh (source) holds this to dpkg-parsechangelog's answer.
#   scripts/changelog.sh Version|Timestamp [+FORMAT]
set -eu
changelog=$(dirname "$0")/../debian/changelog
case ${1:-} in
Version) sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog" ;;
Timestamp) date -u -d "$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)" "${2:-+%s}" ;;
*)
    echo "usage: changelog.sh Version|Timestamp [+FORMAT]" >&2
    exit 2
    ;;
esac
