#!/usr/bin/env bash
# Runs the whole suite with BUSY busy processes beside it, as on a CI machine that builds
# something else at the same time: the tests must give the same verdict there as on an idle
# machine. The busy processes are shell loops at the suite's own priority; each is ended by
# its process id afterwards, however the suite ends.
#   scripts/stress-test.sh [BUSY] [--ctest]
# BUSY: how many busy processes (default 4). --ctest: only the tests of the existing build
# (ctest -j2), without installing, building, the formatting check and the sanitizer and fuzz
# runs of scripts/test.sh. Exits with the suite's status.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"
busy=4
only_ctest=0
for argument in "$@"; do
    case "$argument" in
    --ctest) only_ctest=1 ;;
    '' | *[!0-9]*)
        echo "usage: scripts/stress-test.sh [BUSY] [--ctest]" >&2
        exit 2
        ;;
    *) busy="$argument" ;;
    esac
done

busy_pids=()
end_busy() {
    local pid
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${busy_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    busy_pids=()
}
trap end_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < busy; i++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
done
echo "stress-test: $busy busy processes beside the suite (pids ${busy_pids[*]:-none})"

started=$SECONDS
status=0
if ((only_ctest)); then
    ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 300 --no-tests=error \
        -LE intermittent ||
        status=$?
else
    bash "$root/scripts/test.sh" || status=$?
fi
end_busy
echo "stress-test: the suite took $((SECONDS - started)) s beside $busy busy processes:" \
    "$( ((status == 0)) && echo passed || echo "FAILED (status $status)")"
exit "$status"
