#!/usr/bin/env bash
# A meeting that lives through short outages, watched long after them, as a
# person sees it: the runner of scripts/run with eight meeting bots runs the
# program on a private Xvfb with openbox; xdotool signs in with the printed
# account, starts a meeting and turns the microphone and the camera on from
# the toolbar. Once every bot receives the user's pictures, the servers go
# and come back five times in a row (the runner's SIGUSR1, 3 s, SIGUSR2,
# 5 s), and from the last return on both ways are watched for MINUTES:
#   the user's way   the bots receive his pictures (the runner's lines
#                    "<bot> receives the pictures of <uid>" and "... receives
#                    no new pictures of <uid>")
#   the bots' way    the bots' pictures move in the room's gallery strip
#                    (its tiles read every second)
# Each minute prints how many bots receive his pictures at its end and in
# how many of its readings a bot's picture moved; the room closing (with or
# without "网络异常，请重新加入会议") ends the watch. The figure at the end:
# the minutes in a row both ways held (all eight bots receiving, a picture
# moving in three readings of four), and how often the program's media
# engine logged the proxy link's trouble over the run.
#   bench/app/outages_soak.sh [MINUTES] [BUILD_DIR]
# ORVANE_BENCH_DISPLAY names the X display to start (a number of one's own
# on a shared machine); by default one is picked at random. ORVANE_SOAK_KEEP
# names a folder to keep the runner's and the program's logs in.
# Needs Xvfb, openbox, xdotool and xwininfo; the build needs the targets
# Orvane, orvane_app_peers, orvane_meeting_bot, OrvaneCaptureHelper and
# orvane_bench_screen_areas (configured with -DORVANE_BENCH=ON).
set -euo pipefail
minutes="${1:-10}"
build="$(cd "${2:-build}" && pwd)"
work="$(mktemp -d /tmp/orvane-outages-soak.XXXXXX)"
display=":${ORVANE_BENCH_DISPLAY:-$((200 + RANDOM % 400))}"
areas="$build/bench/app/orvane_bench_screen_areas"
[ -x "$areas" ] || { echo "no $areas: build it (-DORVANE_BENCH=ON)" >&2; exit 2; }
# shellcheck source=bench/app/person_desktop.sh
source "$(dirname "$0")/person_desktop.sh"
cleanup() {
  if [ -n "${ORVANE_SOAK_KEEP:-}" ]; then
    mkdir -p "$ORVANE_SOAK_KEEP"
    cp "$work/runner.log" "$ORVANE_SOAK_KEEP/" 2>/dev/null || true
    [ -d "$work/home/data/orvane/Logs" ] && cp -r "$work/home/data/orvane/Logs" "$ORVANE_SOAK_KEEP/" 2>/dev/null
    [ -n "${output:-}" ] && cp "$output" "$ORVANE_SOAK_KEEP/program-output.log" 2>/dev/null
  fi
  stop_desktop
}
trap cleanup EXIT
start_desktop

# Its sound plays into the void, and it captures silence for as long as
# the run lasts.
start_runner 8 /dev/null /dev/zero

say() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }
# Areas of the room (offsets in its client area) read now: one line each.
read_room() {
  local id wx wy spec=()
  read -r id wx wy <<<"$room"
  for a in "$@"; do
    IFS=, read -r ax ay aw ah <<<"$a"
    spec+=("$((wx + ax)),$((wy + ay)),$aw,$ah")
  done
  DISPLAY="$display" "$areas" "${spec[@]}"
}

sign_in_and_quick_start
uid="$(sed -n 's/.*(uid \([0-9]*\); made up.*/\1/p' "$work/runner.log" | head -1)"
output="$(sed -n "s/.*the program's own output: //p" "$work/runner.log" | head -1)"
say "in the meeting (uid $uid); the runner is $runner"

# The microphone (24, 728) and the camera (70, 728) on: their icons lose
# their red strokes.
for button in "24 728 12,716,24,24" "70 728 58,716,24,24"; do
  read -r bx by icon <<<"$button"
  for _ in $(seq 1 60); do
    red="$(read_room "$icon" | cut -d' ' -f2)"
    [ "$red" -ge 10 ] && break
    sleep 0.5
  done
  click "$room" "$bx" "$by"
  x mousemove --sync 1599 999
  for _ in $(seq 1 60); do
    red="$(read_room "$icon" | cut -d' ' -f2)"
    [ "$red" -eq 0 ] && break
    sleep 0.5
  done
  [ "$red" -eq 0 ] || { say "the toolbar button at $bx,$by did not go on"; exit 1; }
done
say "microphone and camera on"

# Bots receiving his pictures: those whose last line about them says so.
receiving() {
  awk -v uid="$uid" -v from="${1:-0}" '
    NR > from && index($0, " receives the pictures of " uid) { s = $0; sub(/^ */, "", s); sub(/ receives.*/, "", s); on[s] = 1 }
    NR > from && index($0, " receives no new pictures of " uid) { s = $0; sub(/^ */, "", s); sub(/ receives.*/, "", s); on[s] = 0 }
    END { n = 0; for (b in on) n += on[b]; print n }' "$work/runner.log"
}
for _ in $(seq 1 240); do
  [ "$(receiving)" -ge 8 ] && break
  sleep 0.5
done
say "bots receiving his pictures before the outages: $(receiving) of 8"

for outage in 1 2 3 4 5; do
  kill -USR1 "$runner"
  sleep 3
  kill -USR2 "$runner"
  if [ "$outage" -lt 5 ]; then sleep 5; fi
done
back_line="$(wc -l <"$work/runner.log")"
say "five outages done; watching both ways for $minutes minutes"

# The gallery strip's tiles (160 x 90 each; the name bar's rows left out).
strip=()
for i in 0 1 2 3 4; do strip+=("$((64 + i * 168)),41,160,68"); done
declare -a last=()
held=0
failed=""
start=$SECONDS
for minute in $(seq 1 "$minutes"); do
  readings=0 moved=0
  while [ $((SECONDS - start)) -lt $((minute * 60)) ]; do
    if ! window 960 752 >/dev/null; then
      say "minute $minute: the room closed; the runner said last:"
      tail -5 "$work/runner.log"
      break 2
    fi
    mapfile -t now < <(read_room "${strip[@]}" | cut -d' ' -f1)
    any=0
    for k in "${!now[@]}"; do
      [ -n "${last[$k]:-}" ] && [ "${now[$k]}" != "${last[$k]}" ] && any=1
    done
    last=("${now[@]}")
    readings=$((readings + 1))
    moved=$((moved + any))
    sleep 1
  done
  bots="$(receiving "$back_line")"
  say "minute $minute: $bots of 8 bots receive his pictures; a bot's picture moved in $moved of $readings readings"
  if [ "$bots" -ge 8 ] && [ "$moved" -ge $((readings * 3 / 4)) ]; then
    [ -z "$failed" ] && held=$((held + 1))
  else
    failed="${failed:-$minute}"
  fi
done

# What the program's media engine said of its proxy link over the run (its
# log and the parts it set aside as it grew).
mapfile -t engine_logs < <(find "$work/home/data/orvane/Logs" -name 'LiveEngine.txt*' 2>/dev/null)
if [ "${#engine_logs[@]}" -gt 0 ]; then
  echo "the program's proxy link, over the whole run:"
  for line in "check tcp link receive timeout" "udp no data more than" "recv lines Info is empty" \
    "forbidden proxy videoProxyInfo" "media tcp channel login successful"; do
    printf '  %-40s %s\n' "$line" "$(cat "${engine_logs[@]}" | grep -c "$line" || true)"
  done
fi
echo "figure: both ways held for $held of $minutes minutes after five outages with eight bots"
