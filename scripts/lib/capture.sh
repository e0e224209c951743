# shellcheck shell=bash
# The screenshot loop of the preview (scripts/run.sh) and of scripts/make-screenshots.sh, run
# inside the private desktop of tests/e2e/duskell_e2e.py: the whole virtual screen, again and
# again, until the program ends.

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# capture_until_ended PID FOLDER EVERY_US GIVE_UP_US [ON_SHOT]
# Saves a screenshot about every EVERY_US microseconds into FOLDER as NNN-at-S.Ss.png (S.S
# seconds since the call) while process PID runs, running the command ON_SHOT after each one.
# Answers 1, leaving the process running, when it still runs after GIVE_UP_US; sets
# captured_shots to the number of screenshots.
capture_until_ended() {
    local pid="$1" folder="$2" every_us="$3" give_up_us="$4" on_shot="${5:-}"
    local start_us elapsed_us wait_us
    start_us="$(now_us)"
    captured_shots=0
    while kill -0 "$pid" 2>/dev/null; do
        elapsed_us=$(($(now_us) - start_us))
        if ((elapsed_us > give_up_us)); then
            return 1
        fi
        captured_shots=$((captured_shots + 1))
        import -window root "$(printf '%s/%03d-at-%d.%ds.png' "$folder" "$captured_shots" \
            $((elapsed_us / 1000000)) $((elapsed_us / 100000 % 10)))" 2>/dev/null || true
        if [[ -n "$on_shot" ]]; then
            "$on_shot"
        fi
        wait_us=$((start_us + captured_shots * every_us - $(now_us)))
        if ((wait_us > 0)); then
            sleep "$(printf '%d.%06d' $((wait_us / 1000000)) $((wait_us % 1000000)))"
        fi
    done
}
