#!/usr/bin/env bash
# Installs the Debian packages Duskell needs, only those that are missing. Meant for Debian 12;
# needs root or sudo when something is missing.
#   scripts/install-deps.sh [--for preview|package|test]
# preview: building and the preview of scripts/run.sh; package: that, and making the Debian
# package (scripts/package.sh); test (the default): everything, the tests and benchmarks too.
set -euo pipefail

# What building and previewing need.
BUILD_PACKAGES=(
    build-essential cmake               # compiler and build system
    qt6-base-dev qt6-base-dev-tools     # Qt Core, Gui, Widgets, DBus and Test; moc, uic, rcc
    qt6-wayland                         # Qt's Wayland platform, for Wayland sessions
    qt6-base-private-dev                # QPlatformNativeInterface: Qt's wl_display and window surfaces (own buffers at fractional scales)
    qt6-image-formats-plugins           # Qt's WebP reader, for WebP pictures (PNG/JPEG: Qt's own)
    qt6-l10n-tools qt6-tools-dev qt6-tools-dev-tools # Linguist: lrelease builds the Japanese texts
    libgl-dev                           # Qt6Gui's CMake package looks for the OpenGL headers
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev # X11 snapshot (shared memory, monitors); bench/startup
    libwayland-dev wayland-protocols    # Wayland: the screen copy, each output's mode, scale and place (xdg-output), viewporter, fractional-scale
    libxcb-shape0-dev                   # X11: the early frozen windows take no input (input shape)
    fonts-kouzan-mouhitsu               # calligraphic face for the farewell message
    fonts-ipafont-gothic                # Japanese fallback face
    xvfb xauth x11-xserver-utils        # the preview's virtual screen; xrandr, xsetroot
    xdotool imagemagick                 # the preview's keys and screenshots on that screen
    dbus-daemon dbus-bin dbus           # private throwaway buses (and dbus-monitor) of the preview
    libdbus-1-dev pkg-config            # the start-up reaches the buses itself, with a time limit
    python3 python3-dbus                # the private desktop's harness (tests/e2e/duskell_e2e.py)
)

# What making the Debian package needs besides.
PACKAGING_PACKAGES=(
    dpkg-dev                            # dpkg-buildflags, dpkg-shlibdeps for cpack
    lintian                             # scripts/package.sh and the package test check the .deb
)

# What only the tests, the checks of CI and the benchmarks need.
TEST_PACKAGES=(
    clang-format                        # the formatting check of scripts/test.sh
    clang-14 libclang-rt-14-dev         # ASan/UBSan test build and libFuzzer (scripts/fuzz.sh)
    x11-utils x11-apps                  # xprop, xwininfo, xwd: windows and pixels in the tests
    strace                              # tests: how many connections the program opens to a Wayland compositor
    picom                               # tests: the early frozen windows under a compositing manager
    libx11-6 libxtst6                   # the tests' own X connection: grabs, captures, keys
    weston                              # private Wayland compositors for tests (and screenshots)
    kwin-wayland                        # tests: a real KWin, its own screenshot and the benchmark
    libkf5screen-bin                    # tests: kscreen-doctor scales KWin's outputs, as its display settings do
    xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 # tests: the KDE portal (aborts without qtwayland5)
    gnome-shell mutter xdg-desktop-portal-gnome # real GNOME Shell and its portal for the tests
    sway grim pipewire xdg-desktop-portal-wlr # real sway (its own screen copy, and its portal) for the tests
    wtype                               # tests: keys typed into sway's focused view (an editor's question)
    python3-dbusmock                    # stand-in desktop services for the tests
    xfce4-session xfce4-settings xfconf gnome-session-bin # real session managers for the tests
    xfwm4                               # a real window manager and compositor for the tests
    # more real session managers for the tests (cinnamon-session needs the settings schemas of
    # the other two), and libSM/libICE for the tests' application of a session
    lxqt-session mate-session-manager cinnamon-session cinnamon-settings-daemon cinnamon-common
    plasma-workspace libsm-dev libice-dev
    fonts-dejavu-core                   # European letters the brush face lacks (UTF-8 messages)
    # real desktops without a session manager and real editors, for the tests of the windows
    # asked to close (LXDE runs Openbox, lxpanel and pcmanfm under lxsession)
    openbox lxsession lxpanel pcmanfm lxde-common lxde-core i3-wm mousepad featherpad
    fonts-dejavu-extra                  # the font fallback test: an oblique face without Arabic
    libbenchmark-dev                    # bench/bench_fade
    desktop-file-utils appstream man-db # the install tests validate the launcher, metainfo, man page
    tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn # tests read the refusal note off the screen
    at-spi2-core python3-pyatspi        # tests: a private accessibility bus and a screen reader's view
)

purpose="test"
if (($# == 2)) && [[ "$1" == --for ]] && [[ "$2" =~ ^(preview|package|test)$ ]]; then
    purpose="$2"
elif (($# != 0)); then
    echo "install-deps: usage: $0 [--for preview|package|test]" >&2
    exit 2
fi
PACKAGES=("${BUILD_PACKAGES[@]}")
if [[ "$purpose" != preview ]]; then
    PACKAGES+=("${PACKAGING_PACKAGES[@]}")
fi
if [[ "$purpose" == test ]]; then
    PACKAGES+=("${TEST_PACKAGES[@]}")
fi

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
    echo "install-deps: all ${#PACKAGES[@]} Debian packages for the $purpose are installed."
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
