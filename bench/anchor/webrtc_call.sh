#!/usr/bin/env bash
# Chromium's own WebRTC call between two peer connections of one page
# (webrtc_call.html), headless, as the anchor beside the project's call
# benches: prints the page's result line and the CPU the whole browser took
# over the measured span, as a share of one core.
#   bench/anchor/webrtc_call.sh [SECONDS] [direct|relay|camera]
# With "relay" the sender's media goes through a TURN relay on loopback
# (coturn) to the far peer's own address, two hops as a meeting's proxy
# carries it, instead of straight between the peers; with "camera" the browser's own fake 720p camera and microphone are
# sent instead of the page's measured picture and bursts (what the call
# itself costs). Run it inside bench/anchor/lossy_namespace.sh to lose datagrams on
# every hop. Needs chromium (and coturn for relay): bench/anchor/deps.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-30}"
mode="${2:-direct}"
work="$(mktemp -d /tmp/orvane-anchor.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The browser's helpers may still be writing into its profile as they
  # go: once more after a moment, and a leftover is no failure of the run.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
}
trap cleanup EXIT
command -v chromium >/dev/null || { echo "anchor: skipped: chromium is not installed (bench/anchor/deps)"; exit 0; }

query="seconds=$seconds"
[ "$mode" = camera ] && query="$query&camera=fake"
if [ "$mode" = relay ]; then
  command -v turnserver >/dev/null || { echo "anchor: skipped: coturn is not installed (bench/anchor/deps)"; exit 0; }
  # A relay of this run's own: a user and password made up for it.
  pass="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  turnserver --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 --listening-port=3478 --lt-cred-mech \
    --user="anchor:$pass" --realm=anchor --no-tls --no-dtls --no-cli --allow-loopback-peers \
    --log-file=stdout --simple-log >"$work/turn.log" 2>&1 &
  pids+=($!)
  sleep 1
  query="$query&relay=turn:127.0.0.1:3478?transport=udp&user=anchor&pass=$pass"
fi

# The page over http from loopback: an audio worklet does not load from a
# file page.
command -v python3 >/dev/null || { echo "anchor: skipped: python3 is not installed"; exit 0; }
port=$((20000 + RANDOM % 20000))
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$here" >"$work/http.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

flags=(--headless=new --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile"
  --allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns
  --autoplay-policy=no-user-gesture-required --disable-audio-output
  --use-fake-device-for-media-stream --use-fake-ui-for-media-stream --enable-logging=stderr --v=0)
# Chromium refuses to start as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
# The browser's own silent output (paced as a device is: ALSA's null
# device takes samples as fast as they come, and the far end then conceals
# nearly all of them); the page's graph hears the far voice.
chromium "${flags[@]}" "http://127.0.0.1:$port/webrtc_call.html?$query" \
  >"$work/out.log" 2>&1 &
browser=$!
pids+=($browser)

# CPU seconds of the browser and every process under it.
tree_ticks() {
  local all
  all="$(for s in /proc/[0-9]*/stat; do cat "$s" 2>/dev/null; done)"
  # The command may hold spaces: the fields count from its closing bracket.
  echo "$all" | awk -v root="$browser" '
    { line = $0; id = $1; sub(/^[0-9]+ \(.*\) /, "", line); n = split(line, f, " ");
      parent[id] = f[2]; ticks[id] = f[12] + f[13] }
    END { total = 0
      for (id in ticks) { p = id; while (p != "" && p != 0 && p != root) p = parent[p]; if (p == root) total += ticks[id] }
      print total }'
}
deadline=$((SECONDS + seconds + 60))
until grep -q "anchor-measuring" "$work/out.log"; do
  grep -q "anchor-error" "$work/out.log" && break
  [ $SECONDS -gt $deadline ] && break
  sleep 0.2
done
t0=$(date +%s.%N); c0=$(tree_ticks)
until grep -qE "anchor-result|anchor-error" "$work/out.log"; do
  [ $SECONDS -gt $deadline ] && { echo "anchor: no result in time"; tail -20 "$work/out.log"; exit 1; }
  sleep 0.2
done
t1=$(date +%s.%N); c1=$(tree_ticks)
hz=$(getconf CLK_TCK)
line="$(grep -oE '(anchor-result|anchor-error) .*' "$work/out.log" | head -1 | sed 's/", source:.*$//; s/^\(anchor-[a-z]*\) "\(.*\)"$/\1 \2/')"
echo "$line"
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v mode="$mode" \
  'BEGIN { printf "anchor-cpu {\"mode\":\"%s\",\"browser_cpu_pct\":%.1f}\n", mode, 100 * (c1 - c0) / hz / (t1 - t0) }'
