#!/bin/bash
# SPDX-License-Identifier: Zlib
# Proves quorvantel on every architecture of tests/architectures.txt but this
# machine's own, from each release its row names. For each release: a fresh
# root of this machine's architecture made by mmdebstrap, the committed tree
# cloned into it, each architecture cross-built and packaged there (make
# cross) and tested on an Xvfb under qemu-user (make test-cross); then each
# .deb's autopkgtests (debian/tests) in a testbed of its own architecture,
# whose programs the kernel runs through qemu-user (binfmt_misc). Each
# architecture's results are a row of facts, and scripts/results.py makes
# the one table of them.
#   scripts/test-arch.sh [RELEASE...]   (default: every release a row names)
# Roots are cached and made anew as scripts/debian-roots.sh says (COLD_ROOTS
# names RELEASE for the build root, RELEASE-ARCH for another architecture's);
# each run's build root is removed after its tests unless KEEP_ROOTS=1; the
# logs, the packages and the autopkgtest results stay in build/arch/RELEASE.
set -euo pipefail
shopt -s inherit_errexit
. "$(dirname "$0")/debian-roots.sh"
native=$(dpkg --print-architecture)
# The rows of tests/architectures.txt as configure wrote them (make test-arch
# configures first): each architecture's emulator and releases.
declare -A qemu=() releases_of=()
all_releases=()
while IFS=$'\t' read -r name _ emulator releases; do
    [ "$name" != "$native" ] || continue
    qemu[$name]=$emulator releases_of[$name]=",$releases,"
    for release in ${releases//,/ }; do
        [[ " ${all_releases[*]} " == *" $release "* ]] || all_releases+=("$release")
    done
done <"$top/build/ci/architectures.tsv"
# arches_of RELEASE: the architectures whose row names RELEASE.
arches_of() { for arch in "${!releases_of[@]}"; do [[ "${releases_of[$arch]}" != *",$1,"* ]] || echo "$arch"; done | sort; }
releases=("$@")
[ $# -gt 0 ] || releases=("${all_releases[@]}")
work=$top/build/arch

# register ARCH: the kernel runs ARCH's programs through its row's qemu-user,
# as qemu-user-static's own binfmt entry says, the emulator opened now: so
# also in a root of that architecture. Only where the kernel cannot run them
# itself, as the tests found, and taken back before the next release's tests.
binfmt=/proc/sys/fs/binfmt_misc
registered=()
unregister() { for entry in "${registered[@]}"; do echo -1 >"$binfmt/$entry" || true; done; registered=(); }
trap unregister EXIT
register() {
    local entry=quorvantel-$1
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
    [ -e "$binfmt/$entry" ] || {
        sed "s/^:${qemu[$1]}:/:$entry:/" "/usr/lib/binfmt.d/${qemu[$1]}.conf" >"$binfmt/register"
        registered+=("$entry")
    }
}

results=()
for release in "${releases[@]}"; do
    mapfile -t arches < <(arches_of "$release")
    [ ${#arches[@]} -gt 0 ] || { say "$release: no row of tests/architectures.txt names it"; continue; }
    dir=$work/$release
    root=$dir/root
    rm -rf "$dir"
    mkdir -p "$dir"
    unpack "$(pristine "$release")" "$root" "$release"
    git clone --quiet "$top" "$root/root/quorvantel"
    build() { in_root "$root" "$release" "$@"; }

    # Each architecture built and packaged, then all tested here.
    declare -A built=()
    for arch in "${arches[@]}"; do
        say "$release: make cross ARCH=$arch (log: $dir/cross-$arch.log)"
        start=$(date +%s)
        if build sh -c "cd /root/quorvantel && make cross ARCH=$arch" >"$dir/cross-$arch.log" 2>&1; then
            built[$arch]="ok, $(($(date +%s) - start)) s"
        else
            built[$arch]=FAILED
        fi
    done
    say "$release: make test-cross (log: $dir/test-cross.log)"
    build sh -c 'cd /root/quorvantel && make test-cross' >"$dir/test-cross.log" 2>&1 || true
    cp "$root"/root/quorvantel/build/cross-tests/{arch-runners.tsv,sdl-stacks-*.tsv} "$dir/" 2>/dev/null || :
    cp "$root/root/quorvantel/build/cross-tests/junit.xml" "$dir/cross-tests.xml" 2>/dev/null || :
    cp "$root"/root/quorvantel/dist/*.deb "$dir/" 2>/dev/null || :
    [ "${KEEP_ROOTS:-0}" = 1 ] || rm -rf "$root"

    # How the tests ran each: natively, or under the row's qemu-user.
    declare -A runner=()
    while IFS=$'\t' read -r arch how; do runner[$arch]=$how; done <"$dir/arch-runners.tsv" 2>/dev/null || :

    # Each .deb's autopkgtests in a testbed of its own architecture, made
    # from the committed tree's debian/tests, as many at once as there are
    # cores: each keeps one busy, under qemu-user.
    git -C "$top" archive --prefix=source/ HEAD | tar -C "$dir" -xf -
    for arch in "${arches[@]}"; do
        [ "${built[$arch]}" != FAILED ] || continue
        [ "${runner[$arch]:-}" = natively ] || register "$arch"
        while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || :; done
        say "$release: $arch: autopkgtest in a testbed of its own (log: $dir/autopkgtest-$arch.log)"
        (
            tar=$(pristine "$release" "$arch") &&
                autopkgtest_on "$tar" "$release" "$(ls "$dir"/quorvantel_*_"$arch".deb)" "$dir/source/" \
                    "$dir/autopkgtest-$arch" "$arch"
        ) &
    done
    wait
    unregister

    for arch in "${arches[@]}"; do
        "$top/scripts/results.py" row "$dir/$arch.json" arch="$arch" release="$release" built="${built[$arch]}" \
            runner="${runner[$arch]:-not run}" junit="$dir/cross-tests.xml" stacks="$dir/sdl-stacks-$arch.tsv" \
            autopkgtest="$dir/autopkgtest-$arch"
        results+=("$dir/$arch.json")
    done
    unset built runner
done
"$top/scripts/results.py" table arch "${results[@]}"
