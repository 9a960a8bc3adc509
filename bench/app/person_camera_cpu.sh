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
pids=()
cleanup() {
  [ -n "${runner:-}" ] && kill -TERM -- "-$runner" 2>/dev/null || true
  sleep 1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY="$display" openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# ALSA's default device made of its file and null plugins: plays into a
# file, captures silence.
head -c 960000 /dev/zero >"$work/voice.raw"
cat >"$work/asoundrc" <<EOF
pcm.null { type null }
pcm.toplayed { type file slave.pcm "null" file "$work/played.raw" format "raw" }
pcm.fromfile { type file slave.pcm "null" file "/dev/null" infile "$work/voice.raw" format "raw" }
pcm.!default { type asym
  playback.pcm { type plug slave { pcm "toplayed" format S16_LE channels 1 rate 48000 } }
  capture.pcm { type plug slave { pcm "fromfile" format S16_LE channels 1 rate 48000 } } }
EOF
mkdir -p "$work/home"
env_vars=(DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
  XDG_CACHE_HOME="$work/home/cache" QT_QPA_PLATFORM=xcb ALSA_CONFIG_PATH="$work/asoundrc"
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-session-bus)
[ "$(id -u)" -eq 0 ] && env_vars+=(QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox)
setsid env "${env_vars[@]}" "$build/tools/app_pages/orvane_app_peers" --bots 1 --exec "$build/app/Orvane" \
  >"$work/runner.log" 2>&1 &
runner=$!

x() { DISPLAY="$display" xdotool "$@"; }
# The first visible window whose size is W x H ("-" for any) and whose name
# matches.
window() {
  local w="$1" h="$2" name="${3:-.}"
  for id in $(x search --onlyvisible --name "$name" 2>/dev/null); do
    # The client area's place on the screen (xdotool's own geometry counts
    # the window manager's frame in).
    local info X Y WIDTH HEIGHT
    info="$(DISPLAY="$display" xwininfo -id "$id" 2>/dev/null)" || continue
    X="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
    Y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
    WIDTH="$(sed -n 's/.*Width: *//p' <<<"$info")"
    HEIGHT="$(sed -n 's/.*Height: *//p' <<<"$info")"
    if { [ "$w" = - ] || [ "$WIDTH" = "$w" ]; } && { [ "$h" = - ] || [ "$HEIGHT" = "$h" ]; }; then
      echo "$id $X $Y"
      return 0
    fi
  done
  return 1
}
wait_window() {
  local found=""
  for _ in $(seq 1 240); do
    if found="$(window "$@")"; then echo "$found"; return 0; fi
    sleep 0.5
  done
  echo "no window $*; the runner said:" >&2
  [ -n "${ORVANE_SHOT:-}" ] && xwd -root -display "$display" | convert xwd:- "$ORVANE_SHOT" 2>/dev/null
  tail -20 "$work/runner.log" >&2
  return 1
}
click() {
  local id wx wy
  read -r id wx wy <<<"$1"
  x mousemove --sync $((wx + $2)) $((wy + $3)) click 1
  sleep 0.3
}

for _ in $(seq 1 240); do grep -q "password: " "$work/runner.log" && break; sleep 0.5; done
password="$(grep -o 'password: [A-Za-z0-9]*' "$work/runner.log" | head -1 | cut -d' ' -f2)"
login="$(wait_window 720 480 '^Orvane$')"
click "$login" 60 160; x type --delay 40 "13600001234"
click "$login" 40 230; x type --delay 40 "$password"
click "$login" 18 381
click "$login" 180 419
home="$(wait_window - - '会议管理')"
click "$home" 400 135
room="$(wait_window 960 752)"
x mousemove --sync 1599 999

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
