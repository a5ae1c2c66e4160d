#!/bin/sh
# Two players, each in its own `sim` process, and six bots in one room of a real room server.
# The first process (the room's creator, master, and so the one running the bots) is killed
# outright 10 s in; the other must take the bots over: they go on shooting under it, and it
# ends the match with the bots' figures in its standings.
set -u
server="$1"
sim="$2"
. "$(dirname "$0")/../support/room_server.sh"

for i in 0 1; do
  "$sim" --match --server "127.0.0.1:$port" --players 2 --local 1 --first "$i" --room Bots \
    --bots 6 --time 30 --kills 100 --seed $((i + 1)) > "$work/sim$i.log" 2>&1 &
  eval "pid$i=\$!"
  sleep 0.3
done
sleep 10
kill -KILL $pid0
wait $pid0 2>/dev/null
status=0
wait $pid1 || status=1
cat "$work/sim1.log"
[ $status -eq 0 ] || { echo "the surviving process failed"; exit 1; }
bots=$(grep -c '^.* (bot, ' "$work/sim1.log")
[ "$bots" -ge 6 ] || { echo "expected the six bots in the standings, saw $bots"; exit 1; }
shots=$(sed -n 's/^bots: .*left; \([0-9]*\) shots.*/\1/p' "$work/sim1.log")
[ "${shots:-0}" -gt 0 ] || { echo "the bots did not shoot under the new master"; exit 1; }
echo "the bots went on under the new master ($shots shots decided there)"
