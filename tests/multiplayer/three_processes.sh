#!/bin/sh
# The match with each of three players in its own `sim` process against a real room server:
# every process must see the match end and print the same standings. With "kill-master" the
# first process (the room's creator and master) is killed outright 8 s into the match; the
# other two must carry on and agree.
set -u
server="$1"
sim="$2"
mode="${3:-}"
. "$(dirname "$0")/../support/room_server.sh"

for i in 0 1 2; do
  "$sim" --match --server "127.0.0.1:$port" --players 3 --local 1 --first "$i" --room Three \
    --time 20 --kills 10 --seed $((i + 1)) > "$work/sim$i.log" 2>&1 &
  eval "pid$i=\$!"
  sleep 0.3
done
first=0
players=3
if [ "$mode" = "kill-master" ]; then
  sleep 8
  kill -KILL $pid0
  wait $pid0 2>/dev/null
  first=1
  players=2
fi
status=0
for i in $(seq $first 2); do
  eval "wait \$pid$i" || status=1
done
for i in $(seq $first 2); do
  echo "---- process $i"
  cat "$work/sim$i.log"
done
[ $status -eq 0 ] || { echo "a process failed"; exit 1; }
# The standings block: every player's line, the team scores and the winner.
for i in $(seq $first 2); do
  grep -E '^Player[0-9]+ \(|^Team scores|^Winner' "$work/sim$i.log" > "$work/standings$i"
done
if cmp -s "$work/standings$first" "$work/standings1" && cmp -s "$work/standings$first" "$work/standings2"; then
  lines=$(wc -l < "$work/standings$first")
  [ "$lines" -eq $((players + 2)) ] || { echo "expected $players players, team scores and a winner"; exit 1; }
  echo "the processes agree on the standings"
  exit 0
fi
echo "the processes disagree"
exit 1
