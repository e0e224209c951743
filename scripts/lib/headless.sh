# shellcheck shell=bash
# Sourced by scripts that run Duskell without the user's display: a virtual screen (Xvfb) and
# private throwaway D-Bus buses, each process ended by its own id when the script exits.
# Callers set `set -euo pipefail` and call headless_cleanup from their EXIT trap.

headless_pids=()   # processes started here, ended by headless_cleanup
headless_dir=""    # scratch folder for sockets, configs and the display number

headless_scratch() {
    if [[ -z "$headless_dir" ]]; then
        headless_dir="$(mktemp -d "${TMPDIR:-/tmp}/duskell-headless.XXXXXX")"
    fi
}

# Reads the first line a background process writes to `file`, waiting up to `seconds`.
headless_wait_for_line() {
    local file="$1" seconds="$2" what="$3" tries=$(($2 * 20))
    while ((tries-- > 0)); do
        if [[ -s "$file" ]] && [[ "$(wc -l <"$file")" -ge 1 ]]; then
            head -n 1 "$file"
            return 0
        fi
        sleep 0.05
    done
    echo "headless: $what did not start within $seconds s" >&2
    return 1
}

# Starts Xvfb on a free display number with one screen of `geometry` (e.g. 1280x720x24) and
# exports DISPLAY. -noreset keeps the server and the root window's picture when the last
# client leaves, so a desktop picture set by one client is still there for the next one.
headless_start_xvfb() {
    local geometry="$1"
    headless_scratch
    if ! command -v Xvfb >/dev/null; then
        echo "headless: Xvfb is missing; run scripts/install-deps.sh first." >&2
        return 1
    fi
    local number_file="$headless_dir/display.$geometry"
    : >"$number_file"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$geometry" \
        3>"$number_file" >"$headless_dir/xvfb.$geometry.log" 2>&1 &
    headless_xvfb_pid=$!
    headless_pids+=($!)
    local number
    if ! number="$(headless_wait_for_line "$number_file" 10 "Xvfb ($geometry)")"; then
        cat "$headless_dir/xvfb.$geometry.log" >&2 || true
        return 1
    fi
    export DISPLAY=":$number"
}

# Cuts the X screen into monitors, as two physical screens would: `xrandr --setmonitor NAME
# W/mmWxH/mmH+X+Y OUTPUT` for each "NAME GEOMETRY OUTPUT" argument (OUTPUT "screen" for the
# first, "none" for the others). Qt shows each monitor as a screen of its own.
headless_set_monitors() {
    local monitor name geometry output
    for monitor in "$@"; do
        read -r name geometry output <<<"$monitor"
        if ! xrandr --setmonitor "$name" "$geometry" "$output" >/dev/null; then
            echo "headless: xrandr could not add the monitor $name ($geometry)." >&2
            return 1
        fi
    done
}

# Ends the Xvfb started last (by its id) and forgets DISPLAY.
headless_stop_xvfb() {
    if [[ -n "${headless_xvfb_pid:-}" ]]; then
        kill "$headless_xvfb_pid" 2>/dev/null || true
        wait "$headless_xvfb_pid" 2>/dev/null || true
        headless_xvfb_pid=""
    fi
    unset DISPLAY
}

# Starts one private bus with no services and no activation; sets headless_bus_address.
headless_start_bus() {
    local name="$1"
    headless_scratch
    local config="$headless_dir/$name-bus.conf" address_file="$headless_dir/$name-bus.address"
    cat >"$config" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$headless_dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    : >"$address_file"
    dbus-daemon --config-file="$config" --nofork --print-address=3 3>"$address_file" \
        >/dev/null 2>"$headless_dir/$name-bus.log" &
    headless_pids+=($!)
    headless_bus_address="$(headless_wait_for_line "$address_file" 10 "the private $name bus")"
}

# Points the program's session and system bus at two empty private buses, so that nothing it
# does can reach this machine's own desktop session or power management, and gives it a
# private runtime folder.
headless_start_private_session() {
    if ! command -v dbus-daemon >/dev/null; then
        echo "headless: dbus-daemon is missing; run scripts/install-deps.sh first." >&2
        return 1
    fi
    headless_start_bus session
    DBUS_SESSION_BUS_ADDRESS="$headless_bus_address"
    headless_start_bus system
    DBUS_SYSTEM_BUS_ADDRESS="$headless_bus_address"
    export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
    export XDG_RUNTIME_DIR="$headless_dir/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# The real ImageMagick convert (a same-named program earlier on PATH may be something else).
headless_convert() {
    if [[ -x /usr/bin/convert ]]; then
        /usr/bin/convert "$@"
    else
        convert "$@"
    fi
}

# Paints a recognisable desktop onto the root window: a gradient, a line, two window-like
# panels and a caption, so a frozen snapshot is easy to tell from a blank screen.
headless_paint_desktop() {
    local width="$1" height="$2" picture
    headless_scratch
    picture="$headless_dir/desktop-${width}x${height}.png"
    local font=()
    if [[ -f /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf ]]; then
        font=(-font /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf)
    fi
    local w1=$((width * 45 / 100)) h1=$((height * 40 / 100))
    local x1=$((width * 8 / 100)) y1=$((height * 30 / 100))
    local x2=$((width * 58 / 100)) y2=$((height * 22 / 100))
    local w2=$((width * 34 / 100)) h2=$((height * 60 / 100))
    local size=$((height / 18))
    headless_convert -size "${width}x${height}" gradient:'#2a6f97-#f4a259' \
        -fill none -stroke '#ffffff30' -strokewidth 1 \
        -draw "path 'M 0,$((height / 2)) L $width,$((height / 2))'" \
        -stroke none \
        -fill '#1d3557e0' -draw "roundrectangle $x1,$y1 $((x1 + w1)),$((y1 + h1)) 12,12" \
        -fill '#e63946' -draw "rectangle $x1,$y1 $((x1 + w1)),$((y1 + size))" \
        -fill '#f1faee' -draw "roundrectangle $x2,$y2 $((x2 + w2)),$((y2 + h2)) 12,12" \
        -fill '#457b9d' -draw "rectangle $x2,$y2 $((x2 + w2)),$((y2 + size))" \
        "${font[@]}" -fill white -pointsize "$((size * 3 / 2))" -gravity northwest \
        -annotate "+$((width / 20))+$((height / 20))" 'Duskell preview desktop' \
        -pointsize "$size" -fill '#f1faee' \
        -annotate "+$((x1 + 20))+$((y1 + size * 2))" "\$ scripts/run.sh\ndry run: nothing ends" \
        -fill '#1d3557' \
        -annotate "+$((x2 + 20))+$((y2 + size * 2))" "Notes\n- frozen screen\n- eight dark steps\n- farewell text" \
        "$picture"
    # display sets the root window's background and exits (with status 1 even when it worked,
    # so its status says nothing); -noreset keeps the background there.
    display -window root "$picture" || true
}

headless_cleanup() {
    local pid
    for pid in "${headless_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${headless_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    headless_pids=()
    if [[ -n "$headless_dir" ]]; then
        rm -rf "$headless_dir"
        headless_dir=""
    fi
}
