#!/usr/bin/env bash
# Exec to the sign-in window mapped: the program started again and again on a
# private bare Xvfb (no window manager, so the window is mapped as soon as the
# program asks), each time with a home of its own as on a first launch, and
# the same for a bare Qt window, the two interleaved so that the machine's
# load falls on both alike. Prints the median and the range of each in
# milliseconds. With a second build, its program is started in the same
# rounds and printed beside the first (a change's before and after).
#   bench/app/start_up_time.sh [RUNS] [BUILD_DIR] [OTHER_BUILD_DIR]
# Needs Xvfb; the build needs the targets Orvane, orvane_idle_bare_window and
# orvane_bench_map_watch (configured with -DORVANE_BENCH=ON).
set -euo pipefail
runs="${1:-9}"
build="$(cd "${2:-build}" && pwd)"
other="${3:+$(cd "$3" && pwd)}"
work="$(mktemp -d /tmp/orvane-start-up.XXXXXX)"
display=":$((200 + RANDOM % 400))"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY="$display"
# The web pages' engine refuses to start its sandbox as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
fi

once() {  # once NAME WINDOW-TITLE PROGRAM: one start, its milliseconds
  local home="$work/home-$1-$2"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    "$build/bench/app/orvane_bench_map_watch" ${3:+--name "$3"} "$4" 2>>"$work/$1.log" </dev/null
}
stats() {  # stats NAME: median, least and most of its figures
  sort -n "$work/$1.ms" | awk -v n="$1" '{v[NR]=$1} END {
    m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%-12s median %6.0f ms  range %.0f-%.0f ms  (%d runs)\n", n, m, v[1], v[NR], NR }'
}
for i in $(seq "$runs"); do
  once orvane "$i" Orvane "$build/app/Orvane" >>"$work/orvane.ms"
  [ -n "$other" ] && once other "$i" Orvane "$other/app/Orvane" >>"$work/other.ms"
  once bare "$i" "" "$build/bench/app/orvane_idle_bare_window" >>"$work/bare.ms"
done
echo "exec to the first window mapped, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
stats orvane
[ -n "$other" ] && echo "(other: $other)" && stats other
stats bare
