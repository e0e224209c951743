#!/usr/bin/env bash
# Makes the README's screenshots in docs/: the first-run question, the frozen desktop
# darkening, the farewell message, and the settings window. Builds first, then runs Duskell with --dry-run on a
# virtual screen with private buses (as scripts/run.sh does without a display) and a settings
# folder of its own, so the first-run question appears and nothing of yours is read or
# written. Never ends a session.
#   scripts/make-screenshots.sh [mode]      mode 0 by default (shut down, "さらば友よ！")
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"
program="$build_dir/bin/duskell"
mode="${1:-0}"
width=960
height=540
shot_width=640   # the committed pictures are scaled down to keep them small

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/duskell-screenshots.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export program mode width height shot_width root scratch

# Runs inside the private desktop of the test harness (a virtual screen with a painted desktop,
# private buses, and a HOME of its own with no settings in it: the first run, with its
# question).
# shellcheck disable=SC2317  # run by the bash inside the private desktop
take_screenshots() {
    program_pid=""
    trap 'if [[ -n "$program_pid" ]]; then kill "$program_pid" 2>/dev/null || true; fi' EXIT
    # Without a window manager keys go to the window under the pointer: mid-screen, where the
    # question is.
    xdotool mousemove $((width / 2)) $((height / 2))

    frames="$scratch/frames"
    mkdir -p "$frames" "$root/docs"
    save() { # save NAME FRAME: scaled down, as docs/NAME.png
        /usr/bin/convert "$2" -resize "${shot_width}x" -strip "$root/docs/$1.png"
        echo "make-screenshots: docs/$1.png"
    }
    mean_brightness() { /usr/bin/convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

    "$program" --dry-run "$mode" >"$scratch/output.txt" 2>&1 &
    program_pid=$!

    # The question comes before the first darkening step, over the frozen desktop.
    for _ in $(seq 100); do
        if xdotool search --onlyvisible --name '^(Warning|警告)' >/dev/null 2>&1; then
            break
        fi
        sleep 0.1
    done
    sleep 0.5
    import -window root "$frames/question.png"
    save first-run-question "$frames/question.png"
    xdotool key Return

    # Then a screenshot about every 0.15 s until the program ends.
    if ! capture_until_ended "$program_pid" "$frames" 150000 60000000; then
        echo "make-screenshots: Duskell was still running after 60 s; stopping it." >&2
        kill "$program_pid" 2>/dev/null || true
    fi
    wait "$program_pid" || true
    program_pid=""

    # Darkening: the frame nearest half the desktop's brightness, cropped rather than scaled so
    # that the dithered pattern shows pixel for pixel.
    desktop_mean="$(mean_brightness "$frames/question.png")"
    darkening=""
    best=""
    for frame in "$frames"/[0-9]*.png; do
        distance="$(awk -v m="$(mean_brightness "$frame")" -v d="$desktop_mean" \
            'BEGIN { x = m - d / 2; print (x < 0 ? -x : x) }')"
        if [[ -z "$best" ]] || awk -v a="$distance" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best="$distance"
            darkening="$frame"
        fi
    done
    /usr/bin/convert "$darkening" -crop "${shot_width}x$((shot_width * height / width))+0+0" +repage \
        -strip "$root/docs/darkening.png"
    echo "make-screenshots: docs/darkening.png"
    # The message: the last frame that is still mostly black (the window closes at the end).
    last=""
    for frame in "$frames"/[0-9]*.png; do
        if awk -v mean="$(mean_brightness "$frame")" 'BEGIN { exit !(mean < 0.1) }'; then
            last="$frame"
        fi
    done
    if [[ -z "$last" ]]; then
        echo "make-screenshots: no frame showed the message; see $scratch/output.txt" >&2
        cat "$scratch/output.txt" >&2
        exit 1
    fi
    save message "$last"
    echo "make-screenshots: Duskell said: $(cat "$scratch/output.txt")"
}
# shellcheck source=lib/capture.sh
source "$root/scripts/lib/capture.sh"
export -f take_screenshots capture_until_ended now_us
/usr/bin/python3 "$root/tests/e2e/duskell_e2e.py" run --size "${width}x${height}" --paint-desktop \
    -- bash -c 'set -euo pipefail; take_screenshots'

# The settings window (duskell --settings), on a screen of its own large enough for it, with
# the defaults of a first start; it is ended unsaved, so no file is written.
# shellcheck disable=SC2317  # run by the bash inside the private desktop
take_settings_screenshot() {
    "$program" --settings >"$scratch/settings.txt" 2>&1 &
    settings_pid=$!
    trap 'kill "$settings_pid" 2>/dev/null || true' EXIT
    window=""
    for _ in $(seq 150); do
        window="$(xdotool search --onlyvisible --name '^(Duskell Settings|Duskell の設定)$' \
            2>/dev/null | head -n 1 || true)"
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    if [[ -z "$window" ]]; then
        echo "make-screenshots: the settings window did not open" >&2
        cat "$scratch/settings.txt" >&2
        exit 1
    fi
    sleep 0.5
    import -window "$window" "$scratch/settings.png"
    /usr/bin/convert "$scratch/settings.png" -strip "$root/docs/settings-window.png"
    echo "make-screenshots: docs/settings-window.png"
    kill "$settings_pid" # nothing was saved: the file stays as it is
    wait "$settings_pid" || true
}
export -f take_settings_screenshot
/usr/bin/python3 "$root/tests/e2e/duskell_e2e.py" run --size 1280x900 --paint-desktop \
    -- bash -c 'set -euo pipefail; take_settings_screenshot'
