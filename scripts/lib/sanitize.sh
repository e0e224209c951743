# The sanitizer build shared by scripts/test.sh and scripts/fuzz.sh: clang-14 with ASan and
# UBSan (halting on the first error) and libFuzzer coverage, in a build directory of its own
# ($DUSKELL_SANITIZE_BUILD_DIR, default build-sanitize).
sanitize_build_dir="${DUSKELL_SANITIZE_BUILD_DIR:-$root/build-sanitize}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/fuzz/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Configures (once) and builds the given targets of the sanitizer build.
sanitize_build() {
    if [[ ! -f "$sanitize_build_dir/CMakeCache.txt" ]]; then
        CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$sanitize_build_dir" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
            -DDUSKELL_SANITIZE=ON -DDUSKELL_FUZZ=ON -DDUSKELL_BUILD_TESTS=ON >/dev/null
    fi
    cmake --build "$sanitize_build_dir" -j2 --target "$@"
}
