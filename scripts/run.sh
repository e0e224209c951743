#!/usr/bin/env bash
# Installs what is missing, builds, and runs Duskell as a harmless preview: always with
# --dry-run, so it only prints the session exit it would ask for and never ends a session.
#   scripts/run.sh [mode] [picture.bmp]     any further arguments go to duskell as they are
# With a display (DISPLAY or WAYLAND_DISPLAY) it runs there. Without one (or with
# DUSKELL_PREVIEW_ON_XVFB=1) it runs on a virtual screen and saves screenshots into
# preview-<timestamp>/ in the repository.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"
program="$build_dir/bin/duskell"
# The virtual screen: two monitors side by side, a 1280x720 primary one and a 1024x768 one,
# so the preview shows what every screen does.
screen_width=2304
screen_height=768
monitors=("LEFT 1280/338x720/190+0+0 screen" "RIGHT 1024/270x768/203+1280+0 none")
primary_width=1280
primary_height=720
capture_every_us=600000    # time between screenshots
give_up_after_us=30000000  # a dry run ends by itself after about 7 s; 30 s means it is stuck
answer_after_us=1000000    # the first-run question gets its Enter about 1 s after it appears

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [[ ! -x "$program" ]]; then
    echo "run: the build finished but $program is missing; see the build output above." >&2
    exit 1
fi

echo "run: dry run: no session will be ended; Duskell only prints what it would ask for."
if [[ "${DUSKELL_PREVIEW_ON_XVFB:-0}" != 1 ]] && [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "run: starting $program --dry-run $* on your display."
    echo "run: right-click for the menu; Ctrl+Z stops it at once."
    exec "$program" --dry-run "$@"
fi

# --- No display: a virtual screen, private buses, and screenshots until the program ends. ---
source "$root/scripts/lib/headless.sh"

now_us() { echo "${EPOCHREALTIME/./}"; }

preview_dir="$root/preview-$(date +%Y%m%d-%H%M%S)"
suffix=1
while [[ -e "$preview_dir" ]]; do
    preview_dir="$root/preview-$(date +%Y%m%d-%H%M%S)-$suffix"
    suffix=$((suffix + 1))
done
mkdir -p "$preview_dir"

program_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
    if [[ -n "$program_pid" ]]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    headless_cleanup
}
trap finish EXIT

echo "run: no display here, so Duskell runs on a virtual screen (Xvfb) with two monitors:"
echo "run: 1280x720 (the primary one) and 1024x768 beside it."
headless_start_xvfb "${screen_width}x${screen_height}x24"
headless_set_monitors "${monitors[@]}"
headless_start_private_session
headless_paint_desktop "$screen_width" "$screen_height"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# With no window manager, keys go to the window under the pointer: keep it mid-screen on the
# primary monitor, where the program's window and its dialogs are.
xdotool mousemove $((primary_width / 2)) $((primary_height / 2))
import -window root "$preview_dir/000-desktop.png"

settings="$(dirname "$program")/Duskell.ini"
asks_first_run_question=0
if [[ ! -e "$settings" ]]; then
    asks_first_run_question=1
    echo "run: $settings does not exist yet: Duskell writes it and asks once whether to go on;"
    echo "run: this script answers Yes (Enter) for you."
fi

echo "run: starting $program --dry-run $*"
start_us="$(now_us)"
"$program" --dry-run "$@" >"$preview_dir/output.txt" 2>&1 &
program_pid=$!

frames=0
question_seen_us=""
gave_up=0
while kill -0 "$program_pid" 2>/dev/null; do
    elapsed_us=$(($(now_us) - start_us))
    if ((elapsed_us > give_up_after_us)); then
        gave_up=1
        break
    fi
    frames=$((frames + 1))
    shot="$(printf '%s/%03d-at-%d.%ds.png' "$preview_dir" "$frames" \
        $((elapsed_us / 1000000)) $((elapsed_us / 100000 % 10)))"
    import -window root "$shot" 2>/dev/null || true
    next_us=$((start_us + frames * capture_every_us))
    # The settings stub is written just before the question appears.
    if ((asks_first_run_question)) && [[ -e "$settings" ]]; then
        if [[ -z "$question_seen_us" ]]; then
            question_seen_us="$(now_us)"
        elif (($(now_us) - question_seen_us >= answer_after_us)); then
            xdotool key Return
            echo "run: answered the first-run question with Enter (Yes)."
            asks_first_run_question=0
        fi
    fi
    wait_us=$((next_us - $(now_us)))
    if ((wait_us > 0)); then
        sleep "$(printf '%d.%06d' $((wait_us / 1000000)) $((wait_us % 1000000)))"
    fi
done

status=0
if ((gave_up)); then
    echo "run: Duskell was still running after $((give_up_after_us / 1000000)) s; stopping it." >&2
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    status=1
else
    wait "$program_pid" || status=$?
fi
program_pid=""

overview_font=()
if [[ -f /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf ]]; then
    overview_font=(-font /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf)
fi
montage "${overview_font[@]}" -label '%t' "$preview_dir"/[0-9]*.png -tile 4x \
    -geometry 480x160+4+4 -background '#202020' -fill white \
    "$preview_dir/overview.png" 2>/dev/null || true

echo
echo "run: Duskell said:"
sed 's/^/    /' "$preview_dir/output.txt"
echo "run: Duskell exited with status $status."
echo
echo "run: preview saved in $preview_dir"
echo "    000-desktop.png        the virtual desktop before Duskell started"
echo "    NNN-at-S.Ss.png        $frames screenshots, about every 0.6 s, S.S s after the start"
if [[ -f "$preview_dir/overview.png" ]]; then
    echo "    overview.png           all of them on one contact sheet"
fi
echo "    output.txt             what Duskell printed (the dry run names the session exit)"
exit "$status"
