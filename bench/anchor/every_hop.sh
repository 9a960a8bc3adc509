#!/usr/bin/env bash
# Loss on every hop through the kernel, the project's call beside the
# browser's: for each loss, a private namespace drops that share of every
# UDP datagram as it arrives (lossy_namespace.sh), and in it run
#   video   the video call bench (the synthetic camera through the product's
#           encoder to the viewer's draw, over the loopback media road: two
#           hops), at the bench's own loss 0
#   voice   the two-engine voice call bench, the same way
#   chromium direct / relay   the browser's call (webrtc_call.sh) straight
#           between its peers (one hop) and through a TURN relay that only
#           the sender uses (two hops, as a meeting's proxy carries it: the
#           sender to the relay, the relay to the far peer's own address)
# and one line is printed a row: pictures shown, camera -> view p50/p90,
# voice concealed, mouth -> ear p50, and for the browser the picture size
# it sent and the far end received (its getStats) and the candidate types
# of the path it chose (relay->host: only the sender relays).
#   bench/anchor/every_hop.sh [SECONDS] [BUILD_DIR] [LOSSES...]
# The build needs -DORVANE_BENCH=ON (media_engine_video_call_bench,
# media_engine_call_bench). Needs root and bench/anchor/deps; a part that
# cannot run says why and the rest go on.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-30}"
build="$(cd "${2:-build}" && pwd)"
shift $(($# > 2 ? 2 : $#))
losses=("$@")
[ ${#losses[@]} -eq 0 ] && losses=(0 5 10)
video="$build/bench/media_engine/media_engine_video_call_bench"
voice="$build/bench/media_engine/media_engine_call_bench"

# A counter of the bench's JSON output.
counter() { python3 -c 'import json,sys
d=json.load(open(sys.argv[1]))["benchmarks"]
v=d[0].get(sys.argv[2]) if d else None
print("-" if v is None else "%.1f" % v)' "$1" "$2"; }
field() { python3 -c 'import json,sys
line=sys.stdin.read().strip()
d=json.loads(line.split(" ",1)[1]) if line else {}
v=d.get(sys.argv[1])
print("-" if v is None else "%.1f" % v)' "$1"; }
# The picture size under <prefix>_width and <prefix>_height, and a text field.
size() { python3 -c 'import json,sys
line=sys.stdin.read().strip()
d=json.loads(line.split(" ",1)[1]) if line else {}
w,h=d.get(sys.argv[1]+"_width"),d.get(sys.argv[1]+"_height")
print("-" if w is None or h is None else "%dx%d" % (w,h))' "$1"; }
text() { python3 -c 'import json,sys
line=sys.stdin.read().strip()
d=json.loads(line.split(" ",1)[1]) if line else {}
print(d.get(sys.argv[1]) or "-")' "$1"; }

printf '%-6s %-16s %8s %10s %10s %10s %10s %10s %10s %s\n' loss what shown_pct view_p50 view_p90 conceal_pct ear_p50 \
  sent far path
for loss in "${losses[@]}"; do
  out="$(mktemp -d /tmp/orvane-every-hop.XXXXXX)"
  if [ -x "$video" ]; then
    "$here/lossy_namespace.sh" "$loss" "$video" --benchmark_filter='BM_VideoCallCameraToDraw/loss_pct:0/hop_pct:0/' \
      --benchmark_out="$out/video.json" --benchmark_out_format=json >"$out/video.log" 2>&1 || true
    if [ -s "$out/video.json" ]; then
      printf '%-6s %-16s %8s %10s %10s %10s %10s\n' "$loss%" "orvane video" "$(counter "$out/video.json" shown_pct)" \
        "$(counter "$out/video.json" capture_to_draw_p50_ms)" "$(counter "$out/video.json" capture_to_draw_p90_ms)" - -
    else
      echo "$loss% orvane video: $(tail -1 "$out/video.log")"
    fi
  else
    echo "orvane video: skipped: $video is not built (-DORVANE_BENCH=ON)"
  fi
  if [ -x "$voice" ]; then
    "$here/lossy_namespace.sh" "$loss" "$voice" --benchmark_filter='BM_TwoEngineCall/loss:0/lowlat:0/hop:0/' \
      --benchmark_out="$out/voice.json" --benchmark_out_format=json >"$out/voice.log" 2>&1 || true
    if [ -s "$out/voice.json" ]; then
      printf '%-6s %-16s %8s %10s %10s %10s %10s\n' "$loss%" "orvane voice" - - - \
        "$(counter "$out/voice.json" here_concealed_pct)" "$(counter "$out/voice.json" here_p50_ms)"
    else
      echo "$loss% orvane voice: $(tail -1 "$out/voice.log")"
    fi
  else
    echo "orvane voice: skipped: $voice is not built (-DORVANE_BENCH=ON)"
  fi
  for mode in direct relay; do
    "$here/lossy_namespace.sh" "$loss" "$here/webrtc_call.sh" "$seconds" "$mode" >"$out/$mode.log" 2>&1 || true
    r="$(grep '^anchor-result' "$out/$mode.log" || true)"
    if [ -n "$r" ]; then
      printf '%-6s %-16s %8s %10s %10s %10s %10s %10s %10s %s\n' "$loss%" "chromium $mode" "$(field shown_pct <<<"$r")" \
        "$(field camera_to_view_p50_ms <<<"$r")" "$(field camera_to_view_p90_ms <<<"$r")" \
        "$(field concealed_pct <<<"$r")" "$(field mouth_to_ear_p50_ms <<<"$r")" \
        "$(size sent <<<"$r")" "$(size far <<<"$r")" "$(text path <<<"$r")"
    else
      echo "$loss% chromium $mode: $(tail -1 "$out/$mode.log")"
    fi
  done
  rm -rf "$out"
done
