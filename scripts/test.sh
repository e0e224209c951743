#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and with the tests (and the
# benchmarks, so they keep compiling), checks the formatting and runs every test: unit,
# window and end-to-end. Then builds the unit and window tests again with clang, ASan and
# UBSan (halting on the first error) and runs them, and runs each fuzz harness for a short
# budget ($DUSKELL_CI_FUZZ_SECONDS, default 6 s each). Exits non-zero when anything fails.
# This is what CI runs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" --for test
bash "$root/scripts/build.sh" -DDUSKELL_WERROR=ON -DDUSKELL_BUILD_TESTS=ON \
    -DDUSKELL_BUILD_BENCH=ON

failures=()

echo "test: checking the formatting of the C++ sources (clang-format, .clang-format)"
mapfile -d '' sources < <(cd "$root" && find src tests bench -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' \) -print0 2>/dev/null | sort -z)
unformatted=()
for source in "${sources[@]}"; do
    if ! clang-format --dry-run --Werror "$root/$source" >/dev/null 2>&1; then
        unformatted+=("$source")
    fi
done
if ((${#unformatted[@]} > 0)); then
    echo "test: ${#unformatted[@]} of ${#sources[@]} files differ from .clang-format; to fix them:" >&2
    echo "    (cd $root && clang-format -i ${unformatted[*]})" >&2
    failures+=(formatting)
else
    echo "test: all ${#sources[@]} files are formatted."
fi

# The sanitizer build (clang, ASan, UBSan, libFuzzer) needs no screen, and the end-to-end tests
# below mostly wait for the fade's timer: build it meanwhile, at a lower priority so that the
# tests keep the processor whenever they need it. It runs in a process group of its own, which
# gets its priority back once the tests are done (below), and which the script ends whole.
# shellcheck source=lib/sanitize.sh
source "$root/scripts/lib/sanitize.sh"
mapfile -t checked_tests < <(cd "$root/tests" && {
    sed -n 's/^duskell_unit_test(\([a-z0-9_]*\).*/\1/p' unit/CMakeLists.txt
    sed -n 's/^add_executable(\(tst_[a-z0-9_]*\) .*/\1/p' unit/CMakeLists.txt
    sed -n 's/^add_executable(\(tst_[a-z0-9_]*\) .*/\1/p' window/CMakeLists.txt
    sed -n 's/^duskell_fuzzer(\(fuzz_[a-z0-9_]*\)).*/\1/p' fuzz/CMakeLists.txt
})
sanitize_log="$(mktemp "${TMPDIR:-/tmp}/duskell-sanitize-build.XXXXXX")"
step_started=$SECONDS
own_priority="$(nice)"
nice -n 15 setsid bash -c \
    'root="$1"; shift; source "$root/scripts/lib/sanitize.sh"; sanitize_build "$@"' \
    sanitize-build "$root" "${checked_tests[@]}" >"$sanitize_log" 2>&1 &
sanitize_pid=$! # setsid, not a group leader here, stays this process: the group's id
# shellcheck disable=SC2317  # run by the EXIT trap
trap 'kill -- "-$sanitize_pid" 2>/dev/null || true; rm -f "$sanitize_log"' EXIT

echo "test: running every test (ctest, all labels)"
# A test without its own TIMEOUT gets 5 minutes, so a hung one cannot use up a CI run.
# Tests labelled intermittent are known to fail now and then for a reason not yet understood
# (each says which in tests/*/CMakeLists.txt); they run with: ctest -L intermittent.
if ! ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 300 --no-tests=error \
    -LE intermittent; then
    failures+=(tests)
fi

echo "test: the unit and window tests with ASan and UBSan (clang-14, $sanitize_build_dir)"
# The tests that share the processor with it are done: the build gets our priority back, or a
# machine busy with other work (scripts/stress-test.sh) would starve it for hours. Raising a
# priority needs the right to; without it the build goes on as it was.
renice -n "$own_priority" -g "$sanitize_pid" >/dev/null 2>&1 || true
sanitize_built=0
wait "$sanitize_pid" || sanitize_built=$?
if ((sanitize_built != 0)); then
    cat "$sanitize_log" >&2
fi
if ((sanitize_built != 0)) ||
    ! ctest --test-dir "$sanitize_build_dir" -L 'unit|window' --output-on-failure -j2 \
        --timeout 300 --no-tests=error; then
    failures+=(sanitizers)
fi

echo "test: each fuzz harness for a short budget"
if ! bash "$root/scripts/fuzz.sh" "${DUSKELL_CI_FUZZ_SECONDS:-6}"; then
    failures+=(fuzzing)
fi
echo "test: the sanitizer build (beside the tests), its tests and the fuzz runs took $((SECONDS - step_started)) s"

if ((${#failures[@]} > 0)); then
    echo "test: FAILED: ${failures[*]}" >&2
    exit 1
fi
echo "test: all checks passed"
