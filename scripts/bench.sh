#!/usr/bin/env bash
# Builds with the benchmarks and measures:
#   - the fade's work per tick (bench_fade), beside a memcpy of the same frame;
#   - start-up time until every monitor shows its frozen picture and until every window of the
#     program is mapped, and peak memory (bench_startup), on
#     Xvfb with one 1920x1080 screen and with two screens (1920x1080 + 2560x1440), each run
#     beside a bare Qt program that maps one full-screen window (bench_bare_window), several
#     runs each (DUSKELL_BENCH_RUNS, default 5) after unmeasured warm-up runs of each
#     (DUSKELL_BENCH_WARMUP, default 2);
#   - the tick period and each kind of tick's work in the real window (bench_tick_period);
#   - start-up on a real KWin (two outputs): exec until the first frame is committed, with
#     KWin's own screenshot (installed) and with the KDE portal, each beside the bare Qt
#     program (bench/kwin_startup.py; skipped with DUSKELL_BENCH_KWIN=0);
#   - start-up through the screenshot portal on the real sway and GNOME Shell (two outputs):
#     exec until the first frame is committed, beside the bare Qt program
#     (bench/portal_startup.py; skipped with DUSKELL_BENCH_PORTAL=0); on sway without any
#     portal, through its own screen copy (bench/screencopy_startup.py; skipped with
#     DUSKELL_BENCH_SCREENCOPY=0), and there with an output at scale 2 against the same modes
#     at scale 1 and against a smaller output (bench/scale_startup.py; skipped with
#     DUSKELL_BENCH_SCALES=0).
# Then prints a summary against the targets. Duskell always runs with --dry-run here.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"
runs="${DUSKELL_BENCH_RUNS:-5}"
warmups="${DUSKELL_BENCH_WARMUP:-2}"
# Start-up layouts: name, the X screen, and its monitors as the harness takes them (none: the
# X screen is the one monitor).
layouts=("1920x1080" "1920x1080+2560x1440")
declare -A layout_screen=([1920x1080]=1920x1080 [1920x1080+2560x1440]=4480x1440)
declare -A layout_monitors=(
    [1920x1080]=""
    [1920x1080+2560x1440]="--monitor A 1920/508x1080/286+0+0 screen --monitor B 2560/677x1440/381+1920+0 none"
)
declare -A layout_windows=([1920x1080]=1 [1920x1080+2560x1440]=2)
tick_sizes=(1920x1080 3840x2160)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DDUSKELL_BUILD_BENCH=ON

program="$build_dir/bin/duskell"
bench_fade="$build_dir/bench/bench_fade"
bench_startup="$build_dir/bench/bench_startup"
bench_bare_window="$build_dir/bench/bench_bare_window"
bench_tick_period="$build_dir/bench/bench_tick_period"
for executable in "$program" "$bench_fade" "$bench_startup" "$bench_bare_window" \
    "$bench_tick_period"; do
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
# Each figure is the median of several repetitions, run in a random order among the other
# benchmarks', so that a moment when the machine is busy or its memory slow does not fall on
# one benchmark alone (the ratios set a tick against a memcpy measured at other moments).
"$bench_fade" --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$fade_json" \
    --benchmark_out_format=json

# One start-up run of `what` (duskell or bare) with `windows` windows; appends
# "mapped_ms peak_kib frozen_ms" to the layout's results unless `run` is a warm-up ("warm-up N")
# (frozen_ms: Duskell's only, until every monitor shows its frozen picture).
startup_run() {
    local what="$1" windows="$2" layout="$3" run="$4"
    local launcher=("$bench_startup" --windows "$windows" "$program")
    if [[ "$what" == bare ]]; then
        launcher=("$bench_startup" --bare "$bench_bare_window")
    fi
    if ! "${launcher[@]}" >"$results/run.txt"; then
        echo "bench: start-up run $run of $what at $layout failed; see the messages above." >&2
        exit 1
    fi
    local mapped_ms peak_kib sizes frozen_ms
    mapped_ms="$(sed -n 's/^mapped_ms=//p' "$results/run.txt")"
    frozen_ms="$(sed -n 's/^frozen_ms=//p' "$results/run.txt")"
    peak_kib="$(sed -n 's/^peak_rss_kib=//p' "$results/run.txt")"
    sizes="$(sed -n 's/^window_sizes=//p' "$results/run.txt")"
    printf '    %-20s %-7s run %s: %swindows %s mapped after %s ms, peak RSS %s KiB\n' \
        "$layout" "$what" "$run" "${frozen_ms:+screens frozen after $frozen_ms ms, }" "$sizes" \
        "$mapped_ms" "$peak_kib"
    if [[ "$run" != warm-up* ]]; then
        echo "$mapped_ms $peak_kib ${frozen_ms:-0}" >>"$results/startup-$what-$layout.txt"
    fi
}

# Runs inside a private desktop of one layout (below).
# shellcheck disable=SC2317  # run by the bash inside the private desktop
measure_startup() {
    local layout="$1" windows="$2" run
    # Not measured: a freshly started Xvfb takes in fresh memory for its first screen-sized
    # pixmaps (tens of milliseconds here), which the long-running X server of a desktop has
    # done long before. Printed all the same.
    for run in $(seq 1 "$warmups"); do
        startup_run bare 1 "$layout" "warm-up $run"
        startup_run duskell "$windows" "$layout" "warm-up $run"
    done
    # Alternating, so that both see the same machine at the same moments.
    for run in $(seq 1 "$runs"); do
        startup_run bare 1 "$layout" "$run"
        startup_run duskell "$windows" "$layout" "$run"
    done
}
# Runs inside a private desktop of one screen size: one whole farewell in the real window.
# shellcheck disable=SC2317  # run by the bash inside the private desktop
measure_ticks() {
    "$bench_tick_period" | grep "^screen" | tee -a "$results/tick-period.txt"
}
export -f startup_run measure_startup measure_ticks
export program bench_startup bench_bare_window bench_tick_period results runs warmups

echo
echo "bench: start-up on Xvfb, $runs runs per layout (after $warmups warm-up runs), each beside the bare Qt program"
echo "bench: (dry run: no session will be ended)"
# Each layout gets a desktop of its own from the end-to-end tests' harness: Xvfb (cut into
# monitors where the layout has several) with a made-up desktop painted on it, and private
# throwaway D-Bus buses, all ended afterwards.
for layout in "${layouts[@]}"; do
    read -r -a monitor_options <<<"${layout_monitors[$layout]}"
    # shellcheck disable=SC2016  # "$1" and "$2" belong to the bash inside the private desktop
    /usr/bin/python3 "$root/tests/e2e/duskell_e2e.py" run --size "${layout_screen[$layout]}" \
        "${monitor_options[@]}" --paint-desktop -- \
        bash -c 'set -euo pipefail; measure_startup "$1" "$2"' measure "$layout" \
        "${layout_windows[$layout]}"
done

echo
echo "bench: one whole farewell in the real window per screen size"
for size in "${tick_sizes[@]}"; do
    /usr/bin/python3 "$root/tests/e2e/duskell_e2e.py" run --size "$size" --paint-desktop -- \
        bash -c 'set -euo pipefail; measure_ticks' ticks
done

echo
/usr/bin/python3 - "$fade_json" "$results" "${layouts[@]}" <<'PY'
import json
import statistics
import sys

fade_json, results, layouts = sys.argv[1], sys.argv[2], sys.argv[3:]

times = {}  # (name, "WxH") -> real time in ms
sizes = []
long_steps = []  # ("kind:K/KiB:N/step:S", processor time in ms)
for bench in json.load(open(fade_json))["benchmarks"]:
    if bench.get("aggregate_name", "median") != "median":
        continue
    parts = bench.get("run_name", bench["name"]).split("/")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
    # The long-message steps are measured by message length, not by screen size.
    if not parts[1].startswith("width:"):
        long_steps.append(("/".join(parts[1:4]), bench["cpu_time"] * scale))
        continue
    name, width, height = parts[:3]
    size = width.split(":")[1] + "x" + height.split(":")[1]
    times[(name, size)] = bench["real_time"] * scale
    if size not in sizes:
        sizes.append(size)

print("Summary")
print("  Fade work per tick (ms; x = times the memcpy of one frame in the same run)")
columns = (("BM_DarkenStep", "darken"), ("BM_Tick", "darken tick"),
           ("BM_BlackOutTick", "black-out tick"), ("BM_MessageTick", "message tick"))
print(f"  {'size':>10} {'memcpy':>8}" + "".join(f" {title:>17}" for _, title in columns))
verdicts = []
for size in sizes:
    base = times[("BM_Memcpy", size)]
    cells = "".join(f" {times[(name, size)]:8.3f} ({times[(name, size)] / base:5.3f}x)"
                    for name, _ in columns)
    print(f"  {size:>10} {base:8.3f}{cells}")
    darken = times[("BM_DarkenStep", size)] / base
    tick = times[("BM_Tick", size)] / base
    verdicts.append((f"darkening step no slower than memcpy at {size}", darken <= 1.0,
                     f"{darken:.2f}x"))
    verdicts.append((f"whole darkening tick within 2.5x memcpy at {size}", tick <= 2.5,
                     f"{tick:.2f}x"))
    if size == "3840x2160":
        for name, what in (("BM_MessageTick", "a letter"), ("BM_MessageTickKanji", "a kanji")):
            message = times[(name, size)] / base
            verdicts.append((f"message tick ({what}) within 0.1x memcpy at {size}",
                             message <= 0.1, f"{message:.3f}x"))

if long_steps:
    print("  One message step of a long message (processor ms; flat over the length is the aim)")
    def order(step):  # kind, then step, then length
        values = dict(part.split(":") for part in step[0].split("/"))
        return int(values["kind"]), int(values["step"]), int(values["KiB"])
    for what, ms in sorted(long_steps, key=order):
        print(f"  {what:>28} {ms:8.3f}")

print()
print("  Start-up on Xvfb: exec until every window is mapped; peak RSS. Duskell beside a bare")
print("  Qt program mapping one full-screen window, alternating runs on the same screen; and")
print("  Duskell's exec until every monitor shows its frozen picture (read from the server).")
print(f"  {'layout':>20} {'program':>8} {'runs':>5} {'median ms':>10} {'max ms':>8} "
      f"{'median MB':>10} {'max MB':>8} {'frozen median ms':>17}")
for layout in layouts:
    rows = {}
    for what in ("bare", "duskell"):
        rows[what] = [line.split() for line in open(f"{results}/startup-{what}-{layout}.txt")]
        mapped = [float(r[0]) for r in rows[what]]
        peak_mb = [int(r[1]) * 1024 / 1e6 for r in rows[what]]
        frozen = (f"{statistics.median(float(r[2]) for r in rows[what]):17.1f}"
                  if what == "duskell" else "")
        print(f"  {layout:>20} {what:>8} {len(mapped):>5} {statistics.median(mapped):10.1f} "
              f"{max(mapped):8.1f} {statistics.median(peak_mb):10.1f} {max(peak_mb):8.1f} "
              f"{frozen}")
    bare = statistics.median(float(r[0]) for r in rows["bare"])
    ours = statistics.median(float(r[0]) for r in rows["duskell"])
    # Beside the verdict: each Duskell run against the bare run just before it, which saw the
    # machine at nearly the same moment (the median of those ratios).
    paired = statistics.median(float(d[0]) / float(b[0])
                               for b, d in zip(rows["bare"], rows["duskell"]))
    # What a person sees: the screens frozen, against the bare program's window mapped.
    frozen = statistics.median(float(r[2]) for r in rows["duskell"])
    frozen_paired = statistics.median(float(d[2]) / float(b[0])
                                      for b, d in zip(rows["bare"], rows["duskell"]))
    verdicts.append((f"screens frozen within 0.5x the bare program's window at {layout} "
                     "(medians)", frozen <= 0.5 * bare,
                     f"{frozen:.1f} ms vs {bare:.1f} ms = {frozen / bare:.2f}x "
                     f"(run by run: {frozen_paired:.2f}x)"))
    verdicts.append((f"start-up within 1.25x the bare program at {layout} (medians)",
                     ours <= 1.25 * bare, f"{ours:.1f} ms vs {bare:.1f} ms = {ours / bare:.2f}x "
                     f"(run by run: {paired:.2f}x)"))
    # The Surfaces the screens need: the primary screen's display and working Surfaces, one
    # for each other screen.
    screens = [tuple(int(v) for v in part.split("x")) for part in layout.split("+")]
    surfaces_mb = sum(w * h * 4 for w, h in screens) / 1e6 + screens[0][0] * screens[0][1] * 4 / 1e6
    target_mb = surfaces_mb + 40
    peak = max(int(r[1]) * 1024 / 1e6 for r in rows["duskell"])
    verdicts.append((f"peak memory within the Surfaces ({surfaces_mb:.1f} MB) + 40 MB at "
                     f"{layout} (max)", peak <= target_mb, f"{peak:.1f} MB of {target_mb:.1f} MB"))

print()
print("  Tick period over one whole farewell (timer deliveries; tick work = fade step, copy to")
print("  the display and repaint)")
for line in open(f"{results}/tick-period.txt"):
    print("    " + line.strip())

print()
print("  Targets")
for text, met, value in verdicts:
    print(f"    {'met ' if met else 'MISS'}  {text}: {value}")
PY

if [[ "${DUSKELL_BENCH_KWIN:-1}" != 0 ]]; then
    echo
    echo "bench: start-up on a real KWin, $runs runs each (after one warm-up run)"
    # Its own verdict line; a miss is reported, as the targets above are, not an error.
    /usr/bin/python3 "$root/bench/kwin_startup.py" --build-dir "$build_dir" --runs "$runs" || true
fi

if [[ "${DUSKELL_BENCH_PORTAL:-1}" != 0 ]]; then
    echo
    echo "bench: start-up through the portal on real sway and GNOME, $runs runs each (after one warm-up run)"
    /usr/bin/python3 "$root/bench/portal_startup.py" --build-dir "$build_dir" --runs "$runs"
fi
if [[ "${DUSKELL_BENCH_SCREENCOPY:-1}" != 0 ]]; then
    echo
    echo "bench: start-up on real sway without a portal (its own screen copy), $runs runs each (after one warm-up run)"
    # Its own verdict line; a miss is reported, as the targets above are, not an error.
    /usr/bin/python3 "$root/bench/screencopy_startup.py" --build-dir "$build_dir" --runs "$runs" || true
fi
if [[ "${DUSKELL_BENCH_SCALES:-1}" != 0 ]]; then
    echo
    echo "bench: start-up on real sway at scale 2 and 1, $runs runs each (after one warm-up run)"
    # Its own verdict line; a miss is reported, as the targets above are, not an error.
    /usr/bin/python3 "$root/bench/scale_startup.py" --build-dir "$build_dir" --runs "$runs" || true
fi
echo
echo "bench: Google Benchmark's full results: $fade_json"
