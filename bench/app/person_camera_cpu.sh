#!/usr/bin/env bash
# What the whole client costs in a meeting on a machine without a GPU, as a
# person sees it: the runner of scripts/run (the loopback world and one
# meeting bot) runs the program on a private Xvfb with openbox; xdotool signs
# in with the printed account, starts a meeting (the camera off, as a quick
# start joins), and later turns the camera on from the toolbar (the beauty
# option on, as on a first launch). The program and every process under it
# (the web engine's helpers) are measured from /proc over SECONDS each:
#   camera off   the room with the bot's video and voice
#   camera on    the same with the user's camera (and its beauty filter)
# as a share of one core, and the program's page faults a second with the
# camera on. The bot is another process of the runner's and is not counted.
#   bench/app/person_camera_cpu.sh [SECONDS] [BUILD_DIR]
# ORVANE_BENCH_DISPLAY names the X display to start (a number of one's own
# on a shared machine); by default one is picked at random. ORVANE_BENCH_PERF
# names a file for a profile of the program (perf record -g) over the
# camera-on measurement; the profiler's own cost then falls in the figure.
# Needs Xvfb, openbox and xdotool; the build needs the targets Orvane,
# orvane_app_peers, orvane_meeting_bot and OrvaneCaptureHelper.
set -euo pipefail
seconds="${1:-10}"
build="$(cd "${2:-build}" && pwd)"
work="$(mktemp -d /tmp/orvane-person-cpu.XXXXXX)"
display=":${ORVANE_BENCH_DISPLAY:-$((200 + RANDOM % 400))}"
# shellcheck source=bench/app/person_desktop.sh
source "$(dirname "$0")/person_desktop.sh"
trap stop_desktop EXIT
start_desktop

# ALSA's default device made of its file and null plugins: plays into a
# file, captures silence.
head -c 960000 /dev/zero >"$work/voice.raw"
start_runner 1 "$work/played.raw" "$work/voice.raw"

sign_in_and_quick_start

app="$(pgrep -P "$runner" -x Orvane | head -1)"
# Processor seconds of the program and everything under it.
tree_cpu() {
  local total=0 p
  local all=("$app")
  local queue=("$app")
  while [ ${#queue[@]} -gt 0 ]; do
    p="${queue[0]}"
    queue=("${queue[@]:1}")
    for c in $(pgrep -P "$p" 2>/dev/null); do all+=("$c"); queue+=("$c"); done
  done
  for p in "${all[@]}"; do
    [ -r "/proc/$p/stat" ] || continue
    local s
    s="$(sed 's/.*) //' "/proc/$p/stat")"
    set -- $s
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}
measure() {
  local c0 t0 c1 t1
  c0="$(tree_cpu)"; t0="$(date +%s.%N)"
  sleep "$seconds"
  c1="$(tree_cpu)"; t1="$(date +%s.%N)"
  awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%.0f", 100 * c / hz / (t1 - t0) }'
}

# Settle: the bot's stream is up and the room has drawn.
sleep 8
off="$(measure)"
click "$room" 70 728
x mousemove --sync 1599 999
sleep 4
# The program's page faults while the camera is on: a picture stream that
# takes fresh memory for each picture faults in every page of it.
faults() { sed 's/.*) //' "/proc/$app/stat" | cut -d' ' -f8; }
f0="$(faults)"
if [ -n "${ORVANE_BENCH_PERF:-}" ]; then
  perf record -q -g -F 499 -o "$ORVANE_BENCH_PERF" -p "$app" -- sleep "$seconds" >/dev/null 2>&1 &
  pids+=($!)
fi
on="$(measure)"
f1="$(faults)"
echo "whole client, camera off: ${off} % of one core; camera on: ${on} % of one core (${seconds} s each)"
echo "page faults of the program with the camera on: $(( (f1 - f0) / seconds )) a second"
