# SPDX-License-Identifier: Zlib
# Pristine Debian roots, for scripts/test-debian.sh and scripts/test-arch.sh
# (sourced by both). Pristine roots and apt's downloads are cached in
# QUORVANTEL_CACHE (default /var/cache/quorvantel). The roots named in
# COLD_ROOTS (RELEASE, or RELEASE-ARCH for another architecture's) are made
# anew from the mirror even where one is cached, so that the cold path is
# taken. Needs root and Debian's mirror.
top=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORVANTEL_CACHE:-/var/cache/quorvantel}
say() { echo "$(basename "$0" .sh): $*" >&2; }
[ "$(id -u)" -eq 0 ] || { say "needs root (it makes and enters chroots); run it as root"; exit 1; }
"$top/scripts/install-deps.sh" debian
mirror=$("$top/scripts/debian-mirror.sh") || { say "needs Debian's mirror in apt's sources"; exit 1; }
# autopkgtest's unshare backend maps root to the subordinate ids given to it.
for ids in /etc/subuid /etc/subgid; do
    grep -q '^root:' "$ids" 2>/dev/null || echo root:100000:65536 >>"$ids"
done

# pristine RELEASE [ARCH]: a pristine root of RELEASE as a tarball (its path
# printed): what a user has after installing Debian and the tools to clone
# and make; for another architecture ARCH, a testbed for the package's
# autopkgtests, holding what the tests and SDL 1.2's runtime depend on (but
# not the runtime, which the package must bring) and what autopkgtest
# installs, with no translations and no appstream apt hook (over a minute of
# CPU at each apt-get update under qemu). A root made otherwise is made anew.
pristine() {
    local release=$1 arch=${2:-} name=$1${2:+-$2}
    local tar=$cache/roots/$name.tar
    local opts=(--include=git,make,ca-certificates)
    [ "$release" = forky ] && opts+=(--aptopt='Acquire::Check-Valid-Until "false"')
    [ -n "$arch" ] && opts=(--architectures="$arch" --include="libsdl1.2debian,apt-utils,dpkg-dev,$(test_depends)"
        --aptopt='Acquire::Languages "none"'
        --customize-hook='chroot "$1" sh -c "apt-mark showauto | xargs -r apt-mark manual && dpkg --purge libsdl1.2debian" >/dev/null'
        --customize-hook='rm -f "$1/etc/apt/apt.conf.d/50appstream"')
    if [ ! -s "$tar" ] || [ "$(cat "$tar.made-with" 2>/dev/null)" != "${opts[*]}" ] ||
        [[ " ${COLD_ROOTS:-} " == *" $name "* ]]; then
        mkdir -p "$cache/roots"
        say "making a pristine $name root (kept in $tar)"
        mmdebstrap --quiet --variant=apt --format=tar "${opts[@]}" \
            "$release" "$tar.new" "$mirror" >&2
        mv "$tar.new" "$tar"
        echo "${opts[*]}" >"$tar.made-with"
    fi
    echo "$tar"
}

# test_depends: what the autopkgtests depend on but the package, from
# debian/tests/control, by python3-debian, which autopkgtest brings.
test_depends() {
    /usr/bin/python3 -P -c '
import sys
from debian.deb822 import Deb822, PkgRelation
names = set()
for paragraph in Deb822.iter_paragraphs(open(sys.argv[1])):
    for alternatives in PkgRelation.parse_relations(paragraph.get("Depends", "")):
        names.update(a["name"] for a in alternatives)
names.discard("quorvantel")
print(",".join(sorted(names)))
' "$top/debian/tests/control"
}

# autopkgtest_on TAR RELEASE DEB SOURCE OUT [ARCH]: DEB's autopkgtests from
# SOURCE (a .dsc or a tree), in a testbed unpacked from TAR (the unshare
# backend); the summary and each test's output in OUT, the log in OUT.log.
autopkgtest_on() {
    rm -rf "$5"
    autopkgtest -B -U --output-dir "$5" "$3" "$4" \
        -- unshare --release "$2" ${6:+--arch "$6"} --tarball "$1" >"$5.log" 2>&1
}

# piuparts_on TAR RELEASE DEB: install, purge, install again in TAR's root;
# nothing may be left behind (but debconf's own tmp.ci/, Debian 13 on).
piuparts_on() {
    local tar=$1 tgz=${1%.tar}.tgz
    shift
    [ "$tgz" -nt "$tar" ] || { gzip -1 -c "$tar" >"$tgz.new" && mv "$tgz.new" "$tgz"; }
    piuparts --basetgz="$tgz" --distribution="$1" --mirror="$mirror main" --install-purge-install \
        --ignore=/var/cache/debconf/tmp.ci/ "$2"
}

# unpack TAR ROOT NAME: a fresh copy of the pristine root TAR in ROOT, whose
# apt downloads are cached under NAME.
unpack() {
    rm -rf "$2"
    mkdir -p "$2" "$cache/apt/$3"
    tar -C "$2" -xf "$1"
    cp /etc/resolv.conf "$2/etc/resolv.conf"
}

# in_root ROOT NAME [BIND=PATH...] COMMAND...: COMMAND as root in ROOT, apt's
# downloads cached under NAME, each BIND mounted at PATH, in mount and pid
# namespaces that take every mount with them.
in_root() {
    local root=$1 name=$2
    shift 2
    local binds=()
    while [[ "${1:-}" == /*=* ]]; do binds+=("$1"); shift; done
    unshare --mount --pid --fork --mount-proc="$root/proc" -- sh -c '
        root=$1 apt=$2 binds=$3; shift 3
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        mount -t tmpfs tmpfs "$root/tmp"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount --bind "$apt" "$root/var/cache/apt/archives"
        for bind in $binds; do
            mkdir -p "$root${bind#*=}"
            mount --rbind "${bind%%=*}" "$root${bind#*=}"
        done
        exec chroot "$root" env -i HOME=/root TERM=xterm LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    ' in_root "$root" "$cache/apt/$name" "${binds[*]}" "$@"
}
