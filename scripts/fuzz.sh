#!/usr/bin/env bash
# Runs each libFuzzer harness of tests/fuzz for a time budget (default 60 s each), as many
# side by side as there are processors ($DUSKELL_FUZZ_JOBS to choose), starting from the seed
# corpora in tests/fuzz/corpus. New inputs the fuzzer keeps
# go to a working corpus in the build directory, never into the repository.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]    e.g. scripts/fuzz.sh 600 settings command_line
#
# DUSKELL_FUZZ_RUNS=N ends each harness after N executions, if that comes before the budget.
#
# Prints executions, executions per second and coverage for each; exits non-zero on any
# finding (the crashing input is saved in the build directory and named in the output).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/sanitize.sh
source "$root/scripts/lib/sanitize.sh"

seconds="${1:-60}"
shift || true
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
    harnesses=(settings settings_encoding command_line text_reveal darken picture)
fi

targets=()
for name in "${harnesses[@]}"; do
    targets+=("fuzz_$name")
done
sanitize_build "${targets[@]}" >/dev/null

# Pictures up to 1 KiB already reach every header and coding; a larger input would only
# make bigger pictures of the same kinds.
declare -A max_len=([settings]=1024 [settings_encoding]=1024 [command_line]=256 [text_reveal]=128 [darken]=2048
    [picture]=1024)

# One harness for the budget; its line for the summary goes to $work/summary, and its status
# (non-zero on a finding) is the function's.
fuzz_one() {
    local name="$1" work="$sanitize_build_dir/fuzz/$1"
    mkdir -p "$work/corpus" "$work/findings"
    local log="$work/last-run.log"
    # Qt's own caches (fonts) live until exit: leak checks per input would flag them.
    local status=0
    QT_QPA_PLATFORM=offscreen "$sanitize_build_dir/tests/fuzz/fuzz_$name" \
        -max_total_time="$seconds" -max_len="${max_len[$name]}" -timeout=10 \
        -rss_limit_mb=2048 -detect_leaks=0 -print_final_stats=1 \
        -runs="${DUSKELL_FUZZ_RUNS:--1}" \
        -artifact_prefix="$work/findings/" \
        "$work/corpus" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    local runs speed coverage
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)"
    printf '%-13s %12s execs %9s execs/s  %s\n' "$name" "${runs:-?}" "${speed:-?}" \
        "${coverage:-cov: ?}" >"$work/summary"
    return "$status"
}

# Each harness is one process on one processor, and its budget is time: side by side they
# run as many inputs each as one after the other, in a fraction of the time.
jobs="${DUSKELL_FUZZ_JOBS:-$(nproc)}"
declare -A running=() # process id -> harness
failed=()
finish_one() {
    local pid status=0
    wait -n -p pid "${!running[@]}" || status=$?
    local name="${running[$pid]}"
    unset "running[$pid]"
    if ((status != 0)); then
        failed+=("$name")
        local log="$sanitize_build_dir/fuzz/$name/last-run.log"
        echo "fuzz: $name FOUND A PROBLEM (exit $status); the log is $log:" >&2
        grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$log" | head -n 20 >&2 || true
    fi
}
for name in "${harnesses[@]}"; do
    while ((${#running[@]} >= jobs)); do
        finish_one
    done
    echo "fuzz: $name for ${seconds} s"
    fuzz_one "$name" &
    running[$!]="$name"
done
while ((${#running[@]} > 0)); do
    finish_one
done
summary=()
for name in "${harnesses[@]}"; do
    summary+=("$(cat "$sanitize_build_dir/fuzz/$name/summary")")
done

echo "fuzz: summary (${seconds} s each)"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
    echo "fuzz: FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: no findings"
