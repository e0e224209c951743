#!/usr/bin/env bash
# Builds the Debian package duskell_VERSION-REVISION_ARCH.deb from a clean build of its own
# (build-package/, or $DUSKELL_PACKAGE_BUILD_DIR), with Debian's hardening flags, and checks it
# with lintian when lintian is installed. The package lands in the repository's top folder,
# or in $DUSKELL_PACKAGE_OUTPUT_DIR.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_PACKAGE_BUILD_DIR:-$root/build-package}"
output_dir="${DUSKELL_PACKAGE_OUTPUT_DIR:-$root}"

bash "$root/scripts/install-deps.sh"
for tool in dpkg-buildflags dpkg-shlibdeps cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "package: $tool is missing; run scripts/install-deps.sh first." >&2
        exit 1
    fi
done

# A clean build: nothing from an earlier configuration can slip into the package.
rm -rf "$build_dir"
export CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DDUSKELL_BUILD_TESTS=OFF -DDUSKELL_WERROR=ON
cmake --build "$build_dir" -j2

mkdir -p "$output_dir"
(cd "$build_dir" && cpack -G DEB -B "$build_dir/cpack")
package="$(find "$build_dir/cpack" -maxdepth 1 -name 'duskell_*.deb' -print -quit)"
if [[ -z "$package" ]]; then
    echo "package: cpack made no duskell_*.deb; see its messages above." >&2
    exit 1
fi
cp "$package" "$output_dir/"
package="$output_dir/$(basename "$package")"

echo "package: $package"
dpkg-deb --field "$package" Package Version Architecture Maintainer Depends Recommends
if command -v lintian >/dev/null; then
    echo "package: lintian says (nothing below means nothing to say):"
    # Errors fail this script; warnings and notes are shown.
    lintian --info --display-info "$package"
else
    echo "package: lintian is not installed; apt-get install lintian to check the package."
fi
echo "package: install it with:  apt-get install $package"
