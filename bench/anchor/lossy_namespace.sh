#!/usr/bin/env bash
# Runs a command inside a private network namespace whose kernel drops the
# given share of UDP datagrams at random as they arrive: every datagram, on
# every hop between two programs on its loopback (a client to a relay, the
# relay to the other client), is lost with that chance, both ways, as on a
# real lossy network. TCP is left whole.
#   bench/anchor/lossy_namespace.sh PERCENT COMMAND [ARGS...]
# Needs root, iproute2 and nftables (bench/anchor/deps); says why it skips
# otherwise and exits 0, so a comparison run goes on without these rows.
set -euo pipefail
percent="$1"
shift
if [ "$(id -u)" -ne 0 ]; then echo "namespace: skipped: a network namespace needs root"; exit 0; fi
command -v nft >/dev/null || { echo "namespace: skipped: nftables is not installed (bench/anchor/deps)"; exit 0; }
ns="orvane-loss-$$"
ip netns add "$ns" || { echo "namespace: skipped: this machine refuses a network namespace"; exit 0; }
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip netns exec "$ns" ip link set lo up
# An address besides loopback's: a browser gathers no candidate from
# loopback alone. Datagrams to it still go through the namespace's input.
ip netns exec "$ns" ip link add orvane0 type veth peer name orvane1
ip netns exec "$ns" ip addr add 10.213.0.1/24 dev orvane0
ip netns exec "$ns" ip link set orvane0 up
ip netns exec "$ns" ip link set orvane1 up
ip netns exec "$ns" ip route add default via 10.213.0.2 dev orvane0 onlink
if [ "$percent" -gt 0 ]; then
  ip netns exec "$ns" nft add table inet orvane_loss
  ip netns exec "$ns" nft add chain inet orvane_loss input '{ type filter hook input priority 0; }'
  ip netns exec "$ns" nft add rule inet orvane_loss input meta l4proto udp numgen random mod 100 '<' "$percent" drop \
    || { echo "namespace: skipped: this kernel refuses the random drop rule"; exit 0; }
fi
ip netns exec "$ns" "$@"
