#!/bin/bash
# SPDX-License-Identifier: Zlib
# Proves quorvantel on pristine Debian systems. For each release, a fresh
# root made by mmdebstrap, the committed tree cloned into it, the README's
# `make test` and `make run` run there as a user would; then the .deb built
# here tested as Debian tests a package: its autopkgtests (debian/tests) in a
# testbed made from the same pristine root (autopkgtest's unshare backend),
# and piuparts's install, purge and reinstall. Each release's results are a
# row of facts, and scripts/results.py makes the one table of them.
#   scripts/test-debian.sh [RELEASE...]     (default: bookworm trixie forky)
# Pristine roots, apt's downloads and the Windows SDL build are cached in
# QUORVANTEL_CACHE (default /var/cache/quorvantel), so a second run starts in
# seconds; each run unpacks a fresh root, and removes it after its run (some
# 4 GB) unless KEEP_ROOTS=1; the logs and results stay in
# build/debian/RELEASE. The releases named in COLD_ROOTS have their root made
# anew from the mirror even where one is cached, so that the cold path is
# taken. Needs root and Debian's mirror.
set -euo pipefail
shopt -s inherit_errexit
releases=("$@")
[ $# -gt 0 ] || releases=(bookworm trixie forky)
. "$(dirname "$0")/debian-roots.sh"
work=$top/build/debian
deb=$(ls "$top"/dist/quorvantel_*_amd64.deb 2>/dev/null | head -n 1 || :)
dsc=$(ls "$top"/dist/quorvantel_*.dsc 2>/dev/null | head -n 1 || :)
[ -n "$deb" ] && [ -n "$dsc" ] || { say "no .deb and .dsc in dist/: run 'make package' first"; exit 1; }

results=()
for release in "${releases[@]}"; do
    dir=$work/$release
    root=$dir/root
    row=$work/$release.json
    results+=("$row")
    tar=$(pristine "$release") || { "$top/scripts/results.py" row "$row" release="$release (could not make a root)"; continue; }
    rm -rf "$dir"
    unpack "$tar" "$root" "$release"
    mkdir -p "$cache/windows-sdl/$release"
    git clone --quiet "$top" "$root/root/quorvantel"
    # The root's own make and its make test, with the Windows SDL build cached.
    in_release() { in_root "$root" "$release" "$cache/windows-sdl/$release=/root/quorvantel/build/windows-sdl" "$@"; }

    # GNOME Shell and KWin, where the release's are ones the tests run on,
    # are what a desktop user has beside: installed first, they add their
    # cases.
    say "$release: make test, the desktops' tests included (log: $dir/make-test.log)"
    start=$(date +%s)
    in_release sh -c 'cd /root/quorvantel && scripts/install-deps.sh desktops && make test' >"$dir/make-test.log" 2>&1 || :
    took=$(($(date +%s) - start))
    cp "$root/root/quorvantel/build/ci/junit.xml" "$dir/make-test.xml" 2>/dev/null || :
    cp "$root/root/quorvantel/build/ci/sdl-stacks.tsv" "$dir/" 2>/dev/null || :
    cp "$root"/root/quorvantel/build/ci/tests/{gnome,kwin}.*.png "$dir/" 2>/dev/null || :

    # make run as a user would: on an X server from xvfb-run, and with no
    # display at all (a private desktop then, and a picture). Without
    # -noreset, xvfb-run's server resets when xauth leaves and can hang up on
    # the program as it connects (seen once: SDL then failed to start).
    runs=""
    for how in 'xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" make run' "make run"; do
        outcome=ok
        in_release sh -c "cd /root/quorvantel && $how" >>"$dir/make-run.log" 2>&1 || outcome=FAILED
        runs="$runs${runs:+, }$outcome"
    done
    picture=no
    [ ! -s "$root/root/quorvantel/build/run/quorvantel.png" ] || picture=yes
    [ "${KEEP_ROOTS:-0}" = 1 ] || rm -rf "$root"

    # The package built here, tested in a testbed of the release: its
    # autopkgtests, from the source package's debian/tests, in a testbed
    # unpacked from the same pristine root; and piuparts.
    say "$release: autopkgtest of $(basename "$deb") (log: $dir/autopkgtest.log)"
    autopkgtest_on "$tar" "$release" "$deb" "$dsc" "$dir/autopkgtest" || :
    say "$release: piuparts (log: $dir/piuparts.log)"
    piuparts=ok
    piuparts_on "$tar" "$release" "$deb" >"$dir/piuparts.log" 2>&1 || piuparts=FAILED
    "$top/scripts/results.py" row "$row" release="$release" junit="$dir/make-test.xml" took="$took" runs="$runs" \
        picture="$picture" stacks="$dir/sdl-stacks.tsv" autopkgtest="$dir/autopkgtest" piuparts="$piuparts"
done
"$top/scripts/results.py" table debian "${results[@]}"
