#!/bin/bash
# SPDX-License-Identifier: Zlib
# Proves quorvantel on pristine Debian systems. For each release, a fresh
# root made by mmdebstrap, the committed tree cloned into it, the README's
# `make test` and `make run` run there as a user would; then the .deb built
# here tested as Debian tests a package: its autopkgtests (debian/tests) in a
# testbed made from the same pristine root (autopkgtest's unshare backend),
# and piuparts's install, purge and reinstall. Prints one table, made from
# each step's results as data: CTest's JUnit file, autopkgtest's summary,
# the probe's report in the window test's output and piuparts's status.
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

rows=()
passed=0
failed=0
for release in "${releases[@]}"; do
    dir=$work/$release
    root=$dir/root
    tar=$(pristine "$release") || { failed=$((failed + 1)); rows+=("| $release | could not make a root | | | | | | | | FAILED |"); continue; }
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
    junit=$dir/make-test.xml
    cp "$root/root/quorvantel/build/ci/junit.xml" "$junit" 2>/dev/null || :
    # summary [PREFIX]: the cases (whose names start with PREFIX) that passed,
    # failed and were skipped; nothing where no JUnit file was written.
    summary() { [ -f "$junit" ] && "$top/scripts/junit.py" summary "$junit" "$@"; }
    tests=$(summary || echo "no test ran")
    wayland=$(summary wayland. || :)
    gnome=$(summary gnome. || :)
    kwin=$(summary kwin. || :)
    cp "$root"/root/quorvantel/build/ci/tests/{gnome,kwin}.*.png "$dir/" 2>/dev/null || :
    status=ok
    [[ "$tests" == *" 0 failed"* ]] || status=FAILED

    # make run as a user would: on an X server from xvfb-run, and with no
    # display at all (a private desktop then, and a picture). Without
    # -noreset, xvfb-run's server resets when xauth leaves and can hang up on
    # the program as it connects (seen once: SDL then failed to start).
    runs=""
    for how in 'xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" make run' "make run"; do
        if in_release sh -c "cd /root/quorvantel && $how" >>"$dir/make-run.log" 2>&1; then
            runs="$runs${runs:+, }ok"
        else
            runs="$runs${runs:+, }FAILED"
            status=FAILED
        fi
    done
    [ -s "$root/root/quorvantel/build/run/quorvantel.png" ] || { runs="$runs (no picture)"; status=FAILED; }
    stacks=$(cut -f 1,3 "$root/root/quorvantel/build/ci/sdl-stacks.tsv" 2>/dev/null | sed 's/\t/: /' |
        paste -sd ';' | sed 's/;/; /g' || true)
    [ "${KEEP_ROOTS:-0}" = 1 ] || rm -rf "$root"

    # The package built here, tested in a testbed of the release: its
    # autopkgtests, from the source package's debian/tests, in a testbed
    # unpacked from the same pristine root; and piuparts.
    say "$release: autopkgtest of $(basename "$deb") (log: $dir/autopkgtest.log)"
    autopkgtest_on "$tar" "$release" "$deb" "$dsc" "$dir/autopkgtest" || status=FAILED
    summary=$(autopkgtest_summary "$dir/autopkgtest")
    run=$(cat "$dir/autopkgtest/window-stdout" 2>/dev/null || :)
    say "$release: piuparts (log: $dir/piuparts.log)"
    piuparts=ok
    piuparts_on "$tar" "$release" "$deb" >"$dir/piuparts.log" 2>&1 || { piuparts=FAILED; status=FAILED; }

    if [ "$status" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    rows+=("| $release | $stacks | $tests | ${took} s | $runs | ${wayland:-none} | ${gnome:-none} | ${kwin:-none} | $summary | $piuparts | $(figure "$run" caption) | $(figure "$run" hold) | $(figure "$run" gone_to_exit) | $status |")
done

echo
echo "| release | SDL 1.2 stacks | make test | make test wall time | make run (xvfb-run, no display) | Wayland tests | GNOME tests | KWin tests | autopkgtest | piuparts | installed: start → caption (ms) | hold (ms) | gone → exit (ms) | result |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "test-debian: $passed passed, $failed failed"
[ $failed -eq 0 ]
