#!/usr/bin/env bash
# Builds the Debian package duskell_VERSION-REVISION_ARCH.deb from a clean build of its own
# (build-package/, or $DUSKELL_PACKAGE_BUILD_DIR), with Debian's hardening flags, and checks it
# with lintian (--pedantic). The package lands in the repository's top folder, or in
# $DUSKELL_PACKAGE_OUTPUT_DIR.
#   scripts/package.sh [--check-reproducible]
# Every date in the package is the last commit's (SOURCE_DATE_EPOCH, unless already set), so
# two builds of one commit give the same bytes; --check-reproducible builds it twice from
# scratch and compares them (a few minutes: two whole builds).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_PACKAGE_BUILD_DIR:-$root/build-package}"
output_dir="${DUSKELL_PACKAGE_OUTPUT_DIR:-$root}"

check_reproducible=0
if (($# == 1)) && [[ "$1" == --check-reproducible ]]; then
    check_reproducible=1
elif (($# != 0)); then
    echo "package: usage: $0 [--check-reproducible]" >&2
    exit 2
fi

bash "$root/scripts/install-deps.sh" --for package
for tool in dpkg-buildflags dpkg-shlibdeps cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "package: $tool is missing; run scripts/install-deps.sh first." >&2
        exit 1
    fi
done

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    if SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" &&
        [[ -n "$SOURCE_DATE_EPOCH" ]]; then
        :
    else
        # Not a git checkout: CMake falls back to the date of the last release.
        unset SOURCE_DATE_EPOCH
    fi
fi
if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    export SOURCE_DATE_EPOCH
    echo "package: every date in the package is $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC') (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
fi
export CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

# Builds the package from scratch into the folder $1; prints its path.
build_package() {
    local into="$1" made
    # A clean build: nothing from an earlier configuration can slip into the package.
    rm -rf "$build_dir"
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DDUSKELL_BUILD_TESTS=OFF -DDUSKELL_WERROR=ON >&2
    cmake --build "$build_dir" -j2 >&2
    (cd "$build_dir" && cpack -G DEB -B "$build_dir/cpack") >&2
    made="$(find "$build_dir/cpack" -maxdepth 1 -name 'duskell_*.deb' -print -quit)"
    if [[ -z "$made" ]]; then
        echo "package: cpack made no duskell_*.deb; see its messages above." >&2
        return 1
    fi
    mkdir -p "$into"
    cp "$made" "$into/"
    echo "$into/$(basename "$made")"
}

if ((check_reproducible)); then
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/duskell-reproducible.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
    started=$SECONDS
    first="$(build_package "$scratch/first")"
    echo "package: first build took $((SECONDS - started)) s"
    started=$SECONDS
    second="$(build_package "$scratch/second")"
    echo "package: second build took $((SECONDS - started)) s"
    if cmp -s "$first" "$second"; then
        echo "package: reproducible: both builds gave $(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -d' ' -f1)"
        exit 0
    fi
    echo "package: NOT reproducible: the two builds differ ($(stat -c %s "$first") and $(stat -c %s "$second") bytes)." >&2
    if ! cmp -s <(dpkg-deb --ctrl-tarfile "$first") <(dpkg-deb --ctrl-tarfile "$second"); then
        echo "package: the control parts differ." >&2
    fi
    if ! cmp -s <(dpkg-deb --fsys-tarfile "$first") <(dpkg-deb --fsys-tarfile "$second"); then
        echo "package: the files differ; their listings:" >&2
        diff <(dpkg-deb --fsys-tarfile "$first" | tar -tv --full-time) \
            <(dpkg-deb --fsys-tarfile "$second" | tar -tv --full-time) >&2 || true
    fi
    exit 1
fi

package="$(build_package "$output_dir")"
echo "package: $package"
dpkg-deb --field "$package" Package Version Architecture Maintainer Depends Recommends
if command -v lintian >/dev/null; then
    echo "package: lintian --pedantic says (a first upload closes no bug: that warning is expected):"
    # Errors fail this script; warnings, notes and pedantic remarks are shown.
    lintian --pedantic --info --display-info "$package"
else
    echo "package: lintian is not installed; apt-get install lintian to check the package."
fi
echo "package: install it with:  apt-get install $package"
