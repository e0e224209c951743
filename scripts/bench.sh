#!/usr/bin/env bash
# Builds with the benchmarks and measures:
#   - the fade's work per tick (bench_fade), beside a memcpy of the same frame;
#   - start-up time until the frozen screen is mapped, and peak memory (bench_startup), on
#     Xvfb at 1920x1080 and 3840x2160, several runs each (DUSKELL_BENCH_RUNS, default 5).
# Then prints a summary against the targets. Duskell always runs with --dry-run here.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"
runs="${DUSKELL_BENCH_RUNS:-5}"
sizes=(1920x1080 3840x2160)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DDUSKELL_BUILD_BENCH=ON

program="$build_dir/bin/duskell"
bench_fade="$build_dir/bench/bench_fade"
bench_startup="$build_dir/bench/bench_startup"
bench_tick_period="$build_dir/bench/bench_tick_period"
for executable in "$program" "$bench_fade" "$bench_startup" "$bench_tick_period"; do
    if [[ ! -x "$executable" ]]; then
        echo "bench: the build finished but $executable is missing; see the build output above." >&2
        exit 1
    fi
done

results="$(mktemp -d "${TMPDIR:-/tmp}/duskell-bench.XXXXXX")"
trap 'rm -rf "$results"' EXIT

echo
echo "bench: fade steps (Google Benchmark)"
fade_json="$build_dir/bench/bench_fade.json"
"$bench_fade" --benchmark_out="$fade_json" --benchmark_out_format=json

echo
echo "bench: start-up on Xvfb, $runs runs per screen size (dry run: no session will be ended)"
# Runs inside a private desktop of one screen size (below).
# shellcheck disable=SC2317  # run by the bash inside the private desktop
measure_startup() {
    local size="$1" run mapped_ms peak_kib window
    for run in $(seq 1 "$runs"); do
        if ! "$bench_startup" "$program" >"$results/run.txt"; then
            echo "bench: start-up run $run at $size failed; see the messages above." >&2
            exit 1
        fi
        mapped_ms="$(sed -n 's/^mapped_ms=//p' "$results/run.txt")"
        peak_kib="$(sed -n 's/^peak_rss_kib=//p' "$results/run.txt")"
        window="$(sed -n 's/^window_size=//p' "$results/run.txt")"
        echo "    $size run $run: window $window mapped after $mapped_ms ms, peak RSS $peak_kib KiB"
        echo "$mapped_ms $peak_kib" >>"$results/startup-$size.txt"
    done
    # One whole farewell in the window itself, to see the tick period the user gets.
    "$bench_tick_period" | grep "^screen" | tee -a "$results/tick-period.txt"
}
export -f measure_startup
export program bench_startup bench_tick_period results runs
# Each size gets a desktop of its own from the end-to-end tests' harness: Xvfb with a made-up
# desktop painted on it, and private throwaway D-Bus buses, all ended afterwards.
for size in "${sizes[@]}"; do
    # shellcheck disable=SC2016  # "$1" belongs to the bash inside the private desktop
    /usr/bin/python3 "$root/tests/e2e/duskell_e2e.py" run --size "$size" --paint-desktop -- \
        bash -c 'set -euo pipefail; measure_startup "$1"' measure "$size"
done

echo
/usr/bin/python3 - "$fade_json" "$results" "${sizes[@]}" <<'PY'
import json
import statistics
import sys

fade_json, results, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]

times = {}  # (name, "WxH") -> real time in ms
for bench in json.load(open(fade_json))["benchmarks"]:
    name, width, height = bench["name"].split("/")[:3]
    size = width.split(":")[1] + "x" + height.split(":")[1]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
    times[(name, size)] = bench["real_time"] * scale

print("Summary")
print("  Fade work per tick (ms; x = times the memcpy of one frame in the same run)")
print(f"  {'size':>10} {'memcpy':>8} {'darken':>15} {'message':>15} {'tick':>15}")
verdicts = []
for size in sizes:
    base = times[("BM_Memcpy", size)]
    cells = []
    for name in ("BM_DarkenStep", "BM_MessageStep", "BM_Tick"):
        t = times[(name, size)]
        cells.append(f"{t:7.3f} ({t / base:4.2f}x)")
    print(f"  {size:>10} {base:8.3f} {cells[0]:>15} {cells[1]:>15} {cells[2]:>15}")
    darken = times[("BM_DarkenStep", size)] / base
    tick = times[("BM_Tick", size)] / base
    verdicts.append((f"darkening step no slower than memcpy at {size}", darken <= 1.0,
                     f"{darken:.2f}x"))
    verdicts.append((f"whole tick within 2.5x memcpy at {size}", tick <= 2.5, f"{tick:.2f}x"))

print()
print("  Start-up on Xvfb (time until the frozen screen is mapped; peak RSS of the program)")
print(f"  {'size':>10} {'runs':>5} {'median ms':>10} {'max ms':>8} {'median MB':>10} "
      f"{'max MB':>8} {'memory target MB':>17}")
for size in sizes:
    rows = [line.split() for line in open(f"{results}/startup-{size}.txt")]
    mapped = [float(r[0]) for r in rows]
    peak_mb = [int(r[1]) * 1024 / 1e6 for r in rows]
    width, height = (int(v) for v in size.split("x"))
    target_mb = 3 * width * height * 4 / 1e6 + 40  # three screen-sized surfaces plus 40 MB
    print(f"  {size:>10} {len(rows):>5} {statistics.median(mapped):10.1f} {max(mapped):8.1f} "
          f"{statistics.median(peak_mb):10.1f} {max(peak_mb):8.1f} {target_mb:17.1f}")
    if size == "1920x1080":
        verdicts.append(("frozen screen within 100 ms at 1920x1080 (median)",
                         statistics.median(mapped) <= 100, f"{statistics.median(mapped):.1f} ms"))
    verdicts.append((f"peak memory within {target_mb:.1f} MB at {size} (max)",
                     max(peak_mb) <= target_mb, f"{max(peak_mb):.1f} MB"))

print()
print("  Tick period over one whole farewell (timer deliveries; tick work = fade step + copy)")
for line in open(f"{results}/tick-period.txt"):
    print("    " + line.strip())

print()
print("  Targets")
for text, met, value in verdicts:
    print(f"    {'met ' if met else 'MISS'}  {text}: {value}")
PY
echo
echo "bench: Google Benchmark's full results: $fade_json"
