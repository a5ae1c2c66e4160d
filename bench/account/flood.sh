#!/usr/bin/env bash
# Flood benchmarks of the account service over loopback, on SQLite:
#  1. sign-in flood: CONNECTIONS (256) keep-alive connections signing in with one valid account
#     at the default argon2id cost, while a probe sends qv_GetIP on a fresh connection every
#     10 ms; compared with the bare hash (the service's own hasher, as many threads as the
#     service hashes on, scheduled as its hash threads), measured by the driver in rounds that
#     alternate with the flood, so that both meet the same background load;
#  2. connection flood: IDLE (20000) idle connections held for DURATION seconds while the probe
#     runs; the service's resident memory idle, during the flood and SETTLE (60) seconds after.
# Targets: probe p99 < 20 ms and sign-ins/s >= 95 % of the bare hash (1); probe p99 < 50 ms and
# memory after the flood within 2x of idle (2).
#
# Usage: bench/account/flood.sh [build-dir]        (default: build/release; run as root so
#        that the driver may raise its own descriptor limit for the connection flood)
# Environment: ROUNDS x ROUND_SECONDS of sign-in flood, each followed by as long a bare hash
#              (default 8 x 2.5), DURATION (seconds of connection flood, default 10),
#              CONNECTIONS, IDLE, SETTLE, HASH_THREADS (default 0 = one per core),
#              HASH_SCHEDULING (idle, batch or normal; default idle), HASH_NICE (default 10),
#              KEEP=1 keeps the work folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
duration="${DURATION:-10}"
rounds="${ROUNDS:-8}"
roundSeconds="${ROUND_SECONDS:-2.5}"
connections="${CONNECTIONS:-256}"
idle="${IDLE:-20000}"
settle="${SETTLE:-60}"
hashThreads="${HASH_THREADS:-0}"
hashScheduling="${HASH_SCHEDULING:-idle}"
hashNice="${HASH_NICE:-10}"

service="$(find "$build" -type f -name account-service -perm -u+x | head -n 1)"
driver="$(find "$build" -type f -name account_flood -perm -u+x | head -n 1)"
for f in "$service" "$driver"; do
  [ -n "$f" ] || { echo "flood.sh: build account-service and account_flood under $build first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "flood.sh: curl is not installed" >&2; exit 1; }

work="$(mktemp -d /tmp/fo-flood-XXXXXX)"
servicePid=""
cleanup() {
  [ -z "$servicePid" ] || { kill "$servicePid" 2>/dev/null || true; wait "$servicePid" 2>/dev/null || true; }
  if [ "${KEEP:-0}" = 1 ]; then echo "flood.sh: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

secret="$(head -c 24 /dev/urandom | base64 | tr -d '/+=')"
printf '%s\n' "$secret" >"$work/secret"
chmod 600 "$work/secret"
cores="$(nproc)"
threads="$hashThreads"
[ "$threads" -gt 0 ] || threads="$cores"

start_service() {  # extra options...
  local port
  port="$(free_port)"
  "$service" --bind 127.0.0.1 --port "$port" --database "$work/flood.db" --secret-file "$work/secret" \
    --outbox "$work/outbox" --require-email-verification false --hash-threads "$hashThreads" \
    --hash-scheduling "$hashScheduling" --hash-nice "$hashNice" "$@" \
    >"$work/service.log" 2>&1 &
  servicePid=$!
  servicePort="$port"
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "http://127.0.0.1:$servicePort/qv_GetIP.php" && return 0
    sleep 0.1
  done
  echo "flood.sh: the service does not answer" >&2
  exit 1
}

stop_service() {
  kill "$servicePid" 2>/dev/null || true
  wait "$servicePid" 2>/dev/null || true
  servicePid=""
}

echo "flood.sh: $cores cores, $threads hash threads ($hashScheduling scheduling, nice +$hashNice unless idle); load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# ---- 1. sign-in flood ----
start_service
name=flooder; pass=floodpass1
code="$(curl -s -o /dev/null -w '%{http_code}' --data-urlencode "name=$name" --data-urlencode "nick=Flooder" \
  --data-urlencode "password=$pass" -d email=none -d multiemail=0 -d emailVerification=1 \
  -d "hash=$(printf '%s' "$name$pass$secret" | md5sum | cut -d' ' -f1)" "http://127.0.0.1:$servicePort/qv_Register.php")"
[ "$code" = 200 ] || { echo "flood.sh: registration answered $code" >&2; exit 1; }
signin="$("$driver" signin --port "$servicePort" --login "$name" --password "$pass" \
  --connections "$connections" --seconds "$roundSeconds" --rounds "$rounds" --hash-threads "$threads" \
  --hash-scheduling "$hashScheduling" --hash-nice "$hashNice")"
echo "$signin" >&2
stop_service
line="$(grep '^signin' <<<"$signin")"
get() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$line"; }
echo "sign-ins: $(get signins_per_s)/s, bare hash on $threads threads in the same rounds: $(get bare_per_s)/s" \
  "(ratio $(get ratio)); busy refusals $(get busy), other failures $(get other)"
echo "cheap request during the sign-in flood: $(grep '^probe' <<<"$signin")"
echo "load average after the sign-in flood: $(cut -d' ' -f1-3 /proc/loadavg) (the flood's own threads count too)"

# ---- 2. connection flood ----
rm -f "$work/flood.db"*
start_service
# A few requests first, so that the idle figure is the service's working size.
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$servicePort/qv_GetIP.php"; done
flood="$("$driver" connections --port "$servicePort" --connections "$idle" --seconds "$duration" \
  --pid "$servicePid" --settle "$settle")"
echo "$flood" >&2
echo "$(grep '^connections' <<<"$flood"); cap: $(grep -o 'at most [0-9]* connections (descriptor limit [0-9]*)' "$work/service.log")"
echo "cheap request during the connection flood: $(grep '^probe' <<<"$flood")"
echo "resident memory: $(grep '^rss' <<<"$flood")"
stop_service
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) ($cores cores; other work on the machine lowers every figure)"
