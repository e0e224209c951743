#!/usr/bin/env bash
# Installs the Debian packages needed to build, run, test and benchmark Duskell, only those
# that are missing. Meant for Debian 12; needs root or sudo when something is missing.
set -euo pipefail

# The one list of what the project needs from Debian.
PACKAGES=(
    build-essential cmake               # compiler and build system
    qt6-base-dev qt6-base-dev-tools     # Qt Core, Gui, Widgets, DBus and Test; moc, uic, rcc
    qt6-wayland                         # Qt's Wayland platform, for Wayland sessions
    libgl-dev                           # Qt6Gui's CMake package looks for the OpenGL headers
    clang-format                        # the formatting check of scripts/test.sh
    clang-14 libclang-rt-14-dev         # ASan/UBSan test build and libFuzzer (scripts/fuzz.sh)
    xvfb xauth x11-utils x11-apps x11-xserver-utils # virtual screen, xsetroot, for previews and tests
    xdotool imagemagick                 # clicks, keys and screenshots on that screen
    dbus-daemon dbus-bin dbus           # private throwaway buses (and dbus-monitor) for tests
    weston                              # private Wayland compositors for tests (and screenshots)
    kwin-wayland                        # tests: a real KWin, its own screenshot and the benchmark
    xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 # tests: the KDE portal (aborts without qtwayland5)
    gnome-shell mutter xdg-desktop-portal-gnome # real GNOME Shell and its portal for the tests
    sway grim pipewire xdg-desktop-portal-wlr # real sway and its portal for the tests
    python3 python3-dbus python3-dbusmock # stand-in desktop services for the tests
    xfce4-session xfce4-settings xfconf gnome-session-bin # real session managers for the tests
    xfwm4                               # a real window manager and compositor for the tests
    # more real session managers for the tests (cinnamon-session needs the settings schemas of
    # the other two), and libSM/libICE for the tests' application of a session (issue 15)
    lxqt-session mate-session-manager cinnamon-session cinnamon-settings-daemon cinnamon-common
    plasma-workspace libsm-dev libice-dev
    fonts-kouzan-mouhitsu               # calligraphic face for the farewell message
    fonts-ipafont-gothic                # Japanese fallback face
    libbenchmark-dev                    # bench/bench_fade
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev # X11 snapshot (shared memory, monitors); bench/startup
    desktop-file-utils appstream man-db # the install tests validate the launcher, metainfo, man page
    lintian                             # the package test checks the .deb for errors
)

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "install-deps: this script needs a Debian system with dpkg and apt-get (Debian 12)." >&2
    echo "install-deps: on another system install the equivalents of: ${PACKAGES[*]}" >&2
    exit 1
fi

missing=()
for package in "${PACKAGES[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
    if [[ "$status" != installed ]]; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all ${#PACKAGES[@]} Debian packages are installed."
    exit 0
fi

echo "install-deps: installing ${#missing[@]} missing Debian package(s): ${missing[*]}"
if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "install-deps: installing packages needs root, and sudo is not available." >&2
    echo "install-deps: run this script as root, or ask an administrator to run:" >&2
    echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
if ! "${apt_get[@]}" update || ! "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"; then
    echo "install-deps: apt-get failed; see its messages above." >&2
    echo "install-deps: check the network and /etc/apt/sources.list, then run this script again." >&2
    exit 1
fi
echo "install-deps: done."
