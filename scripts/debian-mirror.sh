#!/bin/sh
# SPDX-License-Identifier: Zlib
# Prints the Debian mirror apt takes the release's own packages from, as apt
# itself lists its index targets: the site of the first Packages index whose
# Release file says Origin Debian, for a suite without a dash (not -updates
# or -security). Needs apt's lists (apt-get update); fails where there is none.
set -eu
mirror=$(apt-get indextargets --format '$(SITE) $(ORIGIN) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
    awk '$2 == "Debian" && $3 !~ /-/ { print $1; exit }')
[ -n "$mirror" ] || { echo "no Debian mirror in apt's lists (apt-get update first)" >&2; exit 1; }
echo "$mirror"
