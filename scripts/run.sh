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

bash "$root/scripts/install-deps.sh" --for preview
# The program only: the tests need more packages (scripts/test.sh builds and runs them).
bash "$root/scripts/build.sh" -DDUSKELL_BUILD_TESTS=OFF
if [[ ! -x "$program" ]]; then
    echo "run: the build finished but $program is missing; see the build output above." >&2
    exit 1
fi

echo "run: dry run: no session will be ended; Duskell only prints what it would ask for."
if [[ "${DUSKELL_PREVIEW_ON_XVFB:-0}" != 1 ]] && [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "run: starting $program --dry-run $* on your display."
    echo "run: right-click for the menu; Ctrl+Z stops it at once."
    settings="$("$program" --settings-path)"
    if [[ -e "$settings" ]]; then
        exec "$program" --dry-run "$@"
    fi
    # No settings yet: the preview writes its first-run stub into a folder of its own, so that
    # the first real start still asks before it ends anything.
    preview_config="$(mktemp -d "${TMPDIR:-/tmp}/duskell-preview.XXXXXX")"
    trap 'rm -rf "$preview_config"' EXIT
    echo "run: $settings does not exist yet; this preview asks the first-run question and keeps"
    echo "run: its stub in $preview_config (removed afterwards), so your first real start asks too."
    status=0
    XDG_CONFIG_HOME="$preview_config" "$program" --dry-run "$@" || status=$?
    exit "$status"
fi

# --- No display: a private desktop, and screenshots until the program ends. ---
# The end-to-end tests' harness sets the desktop up: a virtual screen (Xvfb) with a made-up
# desktop painted on it, and private throwaway D-Bus buses (it refuses to start anything unless
# both bus addresses point into its own temporary folder); it ends all of them afterwards.
# shellcheck source=lib/capture.sh
source "$root/scripts/lib/capture.sh"

preview_dir="$root/preview-$(date +%Y%m%d-%H%M%S)"
suffix=1
while [[ -e "$preview_dir" ]]; do
    preview_dir="$root/preview-$(date +%Y%m%d-%H%M%S)-$suffix"
    suffix=$((suffix + 1))
done
mkdir -p "$preview_dir"

# Runs inside the private desktop: starts Duskell, takes the screenshots and answers the
# first-run question. Its status is Duskell's, or 1 when Duskell had to be stopped.
# shellcheck disable=SC2317  # run by the bash inside the private desktop
capture_preview() {
    # Should this end early, Duskell ends too, by its id.
    program_pid=""
    trap 'if [[ -n "$program_pid" ]]; then kill "$program_pid" 2>/dev/null || true; fi' EXIT
    # With no window manager, keys go to the window under the pointer: keep it mid-screen on
    # the primary monitor, where the program's window and its dialogs are.
    xdotool mousemove $((primary_width / 2)) $((primary_height / 2))
    import -window root "$preview_dir/000-desktop.png"

    local settings asks_first_run_question=0
    # The settings file this run reads, or writes on its first run (the program names it).
    settings="$("$program" --settings-path)"
    if [[ ! -e "$settings" ]]; then
        asks_first_run_question=1
        echo "run: $settings does not exist yet: Duskell writes it and asks once whether to go on;"
        echo "run: this script answers Yes (Enter) for you."
    fi

    echo "run: starting $program --dry-run $*"
    "$program" --dry-run "$@" >"$preview_dir/output.txt" 2>&1 &
    program_pid=$!

    local question_seen_us="" gave_up=0
    # The settings stub is written just before the question appears.
    answer_question() {
        if ((asks_first_run_question)) && [[ -e "$settings" ]]; then
            if [[ -z "$question_seen_us" ]]; then
                question_seen_us="$(now_us)"
            elif (($(now_us) - question_seen_us >= answer_after_us)); then
                xdotool key Return
                echo "run: answered the first-run question with Enter (Yes)."
                asks_first_run_question=0
            fi
        fi
    }
    capture_until_ended "$program_pid" "$preview_dir" "$capture_every_us" "$give_up_after_us" \
        answer_question || gave_up=1

    local status=0
    if ((gave_up)); then
        echo "run: Duskell was still running after $((give_up_after_us / 1000000)) s; stopping it." >&2
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
        status=1
    else
        wait "$program_pid" || status=$?
    fi
    program_pid=""
    return "$status"
}
export -f capture_preview capture_until_ended now_us
export program preview_dir primary_width primary_height capture_every_us give_up_after_us \
    answer_after_us

echo "run: no display here, so Duskell runs on a virtual screen (Xvfb) with two monitors:"
echo "run: 1280x720 (the primary one) and 1024x768 beside it."
status=0
monitor_options=()
for monitor in "${monitors[@]}"; do
    read -r -a fields <<<"$monitor"
    monitor_options+=(--monitor "${fields[@]}")
done
/usr/bin/python3 "$root/tests/e2e/duskell_e2e.py" run --size "${screen_width}x${screen_height}" \
    "${monitor_options[@]}" --paint-desktop -- \
    bash -c 'set -euo pipefail; capture_preview "$@"' capture "$@" || status=$?
frames="$(find "$preview_dir" -maxdepth 1 -name '[0-9][0-9][0-9]-at-*.png' | wc -l)"

overview_font=()
if [[ -f /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf ]]; then
    overview_font=(-font /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf)
fi
montage "${overview_font[@]}" -label '%t' "$preview_dir"/[0-9]*.png -tile 4x \
    -geometry 480x160+4+4 -background '#202020' -fill white \
    "$preview_dir/overview.png" 2>/dev/null || true

echo
if [[ ! -f "$preview_dir/output.txt" ]]; then
    echo "run: Duskell did not start: the private desktop failed; see the messages above." >&2
    exit "$status"
fi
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
