#!/bin/sh
# A 16-player match of scripted players over a real room server: the server's CPU time over the
# match and the state stream's delay from writer to reader (p50 / p99).
#   bench/multiplayer/match_load.sh [build folder, default build/release] [seconds, default 60]
set -eu
build="${1:-build/release}"
seconds="${2:-60}"
server="$build/services/room-server/room-server"
sim="$build/apps/sim/sim"
. "$(dirname "$0")/../../tests/support/room_server.sh"
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
before=$(cpu)
start=$(date +%s.%N)
"$sim" --match --server "127.0.0.1:$port" --players 16 --time "$seconds" --kills 1000 \
  --measure-latency | grep -vE '^  Player[0-9]+ killed'
end=$(date +%s.%N)
after=$(cpu)
awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$start" -v e="$end" 'BEGIN {
  cpu = (a - b) / t; wall = e - s;
  printf "room server: %.2f s of CPU over %.1f s of wall time (%.1f %% of one core)\n", cpu, wall, 100 * cpu / wall }'
