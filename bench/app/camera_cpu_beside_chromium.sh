#!/usr/bin/env bash
# The camera-on client beside the browser's 720p call, interleaved so that
# the machine's load falls on both alike: each run measures the whole
# client in a meeting through the runner (person_camera_cpu.sh, camera off
# and on) and Chromium's two-peer call with its fake 720p camera
# (bench/anchor/webrtc_call.sh camera: both peers, every process of the
# browser). Prints each run with the machine's load and the median and
# range of each figure, as a share of one core.
#   bench/app/camera_cpu_beside_chromium.sh [RUNS] [SECONDS] [BUILD_DIR] [FORMER_BUILD_DIR]
# With FORMER_BUILD_DIR each run measures that build's client too, just
# before this one's, so that a change is compared under the same load.
# Needs what person_camera_cpu.sh needs; the browser's rows are skipped
# (and said so) without chromium (bench/anchor/deps).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
runs="${1:-3}"
seconds="${2:-10}"
build="${3:-build}"
former="${4:-}"
off=() on=() browser=() formerOn=()
load() { cut -d' ' -f1 /proc/loadavg; } # the machine's, after each figure
for i in $(seq "$runs"); do
  if [ -n "$former" ]; then
    line="$("$here/person_camera_cpu.sh" "$seconds" "$former" | grep '^whole client' || true)"
    echo "run $i: former build: $line (load $(load))"
    if [[ "$line" =~ camera\ on:\ ([0-9]+)\ % ]]; then formerOn+=("${BASH_REMATCH[1]}"); fi
  fi
  line="$("$here/person_camera_cpu.sh" "$seconds" "$build" | grep '^whole client' || true)"
  echo "run $i: $line (load $(load))"
  if [[ "$line" =~ camera\ off:\ ([0-9]+)\ %.*camera\ on:\ ([0-9]+)\ % ]]; then
    off+=("${BASH_REMATCH[1]}")
    on+=("${BASH_REMATCH[2]}")
  fi
  b="$("$here/../anchor/webrtc_call.sh" "$seconds" camera | tail -n 2)"
  echo "run $i: chromium: $(tr '\n' ' ' <<<"$b") (load $(load))"
  if [[ "$b" =~ \"browser_cpu_pct\":([0-9.]+) ]]; then browser+=("${BASH_REMATCH[1]}"); fi
done
summary() { # name values...
  local name="$1"
  shift
  [ $# -eq 0 ] && { echo "$name: no figure"; return; }
  printf '%s\n' "$@" | sort -n | awk -v name="$name" '{ v[NR] = $1 }
    END { printf "%s: median %.0f %% of one core (%.0f-%.0f, %d runs)\n", name, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
summary "client, camera off" "${off[@]}"
summary "client, camera on" "${on[@]}"
[ -n "$former" ] && summary "former build's client, camera on" "${formerOn[@]}"
summary "chromium's 720p call, both peers" "${browser[@]}"
