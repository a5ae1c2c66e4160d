# Sourced by the multi-process tests and the match benchmark: starts the room server binary "$server" on a free loopback
# port with a fresh working folder. Sets work, server_pid and port; everything is cleaned up when
# the test script exits.
work=$(mktemp -d)
trap 'kill $server_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

"$server" --bind 127.0.0.1 --port 0 > "$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the room server did not start"; cat "$work/server.log"; exit 1; }
