#!/usr/bin/env bash
# Load benchmark of the account service over loopback: ranking (top 100) and progress saves on
# SQLite and on PostgreSQL, sign-ins at the configured argon2id cost, and nginx serving a small
# static file as the loopback ceiling. Everything runs on free local ports and is stopped at the end.
#
# Usage: bench/account/run.sh [build-dir]        (default: build/release)
# Environment: DURATION (seconds per load, default 10), CONNECTIONS (default 64),
#              WRK_THREADS (default 4), SERVICE_THREADS (default 0 = one per core),
#              ACCOUNTS (accounts registered per database, default 200),
#              KEEP=1 keeps the work folder (service logs with per-request durations).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
duration="${DURATION:-10}"
connections="${CONNECTIONS:-64}"
wrkThreads="${WRK_THREADS:-4}"
serviceThreads="${SERVICE_THREADS:-0}"
accounts="${ACCOUNTS:-200}"

service="$(find "$build" -type f -name account-service -perm -u+x | head -n 1)"
hashBench="$(find "$build" -type f -name account_hash_bench -perm -u+x | head -n 1)"
[ -n "$service" ] || { echo "run.sh: no account-service binary under $build (build it first)" >&2; exit 1; }
for tool in wrk nginx curl md5sum base64; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed" >&2; exit 1; }
done
pgbin="${FIELDOPS_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}"
[ -x "$pgbin/pg_ctl" ] || { echo "run.sh: PostgreSQL server programs not found" >&2; exit 1; }

work="$(mktemp -d /tmp/fo-bench-XXXXXX)"
chmod 755 "$work"
pids=()
pgdir=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$pgdir" ]; then as_postgres "$pgbin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1 || true; fi
  if [ "${KEEP:-0}" = 1 ]; then echo "run.sh: kept $work" >&2; else rm -rf "$work"; fi
  [ -z "$pgdir" ] || rm -rf "$pgdir"
}
trap cleanup EXIT

as_postgres() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }

# The shared secret lives in a file readable by the service only; signatures are computed here.
secret="$(head -c 24 /dev/urandom | base64 | tr -d '/+=')"
printf '%s\n' "$secret" >"$work/secret"
chmod 600 "$work/secret"

# ---- nginx: the loopback ceiling ----
nginxPort="$(free_port)"
mkdir -p "$work/nginx/html"
printf 'hello, world\n' >"$work/nginx/html/hello.txt"
chmod -R a+rX "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginxPort;
    root $work/nginx/html;
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)

# ---- PostgreSQL: a throwaway cluster with default durability (fsync on) ----
pgdir="$(mktemp -d /tmp/fo-bpg-XXXXXX)"
[ "$(id -u)" -ne 0 ] || chown postgres "$pgdir"
(cd "$pgdir" && as_postgres "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres -E UTF8 --no-sync >"$work/initdb.log" 2>&1) ||
  { cat "$work/initdb.log" >&2; exit 1; }
(cd "$pgdir" && as_postgres "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
  -o "-k $pgdir -p 5432 -c listen_addresses='' -c shared_buffers=256MB -c max_connections=200" start >/dev/null) ||
  { cat "$pgdir/server.log" >&2; exit 1; }
pgconn="host=$pgdir port=5432 user=postgres dbname=postgres"

wait_http() {  # url
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "run.sh: $1 does not answer" >&2
  return 1
}
wait_http "http://127.0.0.1:$nginxPort/hello.txt"

start_service() {  # database, log file -> sets servicePort, servicePid
  local port
  port="$(free_port)"
  "$service" --bind 127.0.0.1 --port "$port" --threads "$serviceThreads" --database "$1" \
    --secret-file "$work/secret" --outbox "$work/outbox" --require-email-verification false \
    >"$2" 2>&1 &
  servicePid=$!
  pids+=($servicePid)
  servicePort="$port"
  wait_http "http://127.0.0.1:$servicePort/qv_GetIP.php"
}

stop_service() {
  kill "$servicePid" 2>/dev/null || true
  wait "$servicePid" 2>/dev/null || true
}

register_accounts() {  # port
  local i name nick pass
  echo "return {" >"$work/accounts.lua"
  for i in $(seq -w 1 "$accounts"); do
    name="bench$i"; nick="Runner$i"; pass="benchpass$i"
    printf '%s %s %s\n' "$name" "$nick" "$pass"
    printf '  {name="%s", hash="%s", auth="%s", pass="%s"},\n' "$name" "$(md5 "$name$secret")" \
      "$(printf '%s:%s' "$name" "$pass" | base64 -w0)" "$pass" >>"$work/accounts.lua"
  done | xargs -P 8 -n 3 sh -c '
    curl -s -o /dev/null -w "%{http_code}\n" --data-urlencode "name=$0" --data-urlencode "nick=$1" \
      --data-urlencode "password=$2" -d kills=0 -d deaths=0 -d score=0 -d coins=0 -d email=none \
      -d multiemail=0 -d emailVerification=1 -d uIP=127.0.0.1 \
      -d "hash=$(printf "%s" "$0$2$SECRET" | md5sum | cut -d" " -f1)" \
      "http://127.0.0.1:'"$1"'/qv_Register.php"' >"$work/register.codes"
  echo "}" >>"$work/accounts.lua"
  local ok
  ok="$(grep -c '^200$' "$work/register.codes" || true)"
  [ "$ok" -eq "$accounts" ] || { echo "run.sh: only $ok of $accounts registrations answered 200" >&2; exit 1; }
}
export SECRET="$secret"

# One signed save per account first, so that the measured round sees the steady state in which
# the service's credential cache already knows every account (a miss costs a full hash).
prime_credentials() {  # port
  for i in $(seq -w 1 "$accounts"); do printf '%s %s\n' "bench$i" "benchpass$i"; done |
    xargs -P 8 -n 2 sh -c '
      curl -s -o /dev/null -u "$0:$1" -d kills=0 -d deaths=0 -d score=0 --data-urlencode "name=$0" -d typ=1 \
        -d "hash=$(printf "%s" "$0$SECRET" | md5sum | cut -d" " -f1)" "http://127.0.0.1:'"$1"'/qv_DataBase.php"'
}

# Lua for wrk: requests spread over the registered accounts; replies without the success word
# are counted and reported, so a refusal cannot pass for throughput.
cat >"$work/bench.lua" <<'EOF'
local kind = os.getenv("BENCH_KIND")
local accounts = dofile(os.getenv("BENCH_ACCOUNTS"))
local marker = os.getenv("BENCH_MARKER")
local threads = {}
local nextId = 0
function setup(thread)
  thread:set("tid", nextId)
  nextId = nextId + 1
  table.insert(threads, thread)
end
local counter = 0
bad = 0
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
function request()
  counter = counter + 1
  if kind == "static" then
    return wrk.format("GET", "/hello.txt")
  end
  if kind == "ranking" then
    return wrk.format("POST", "/qv_Ranking.php", form, "top=100")
  end
  local a = accounts[((tid * 7919 + counter) % #accounts) + 1]
  if kind == "progress" then
    local h = { ["Content-Type"] = form["Content-Type"], ["Authorization"] = "Basic " .. a.auth }
    local body = "kills=" .. counter .. "&deaths=" .. counter .. "&score=" .. counter ..
                 "&name=" .. a.name .. "&typ=1&hash=" .. a.hash
    return wrk.format("POST", "/qv_DataBase.php", h, body)
  end
  return wrk.format("POST", "/qv_Login.php", form, "name=" .. a.name .. "&password=" .. a.pass)
end
function response(status, headers, body)
  if status ~= 200 or not string.find(body, marker, 1, true) then bad = bad + 1 end
end
function done(summary, latency, requests)
  local refused = 0
  for _, t in ipairs(threads) do refused = refused + t:get("bad") end
  io.write(string.format("BENCH requests=%d seconds=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f refused=%d errors=%d\n",
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, refused,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status +
    summary.errors.timeout))
end
EOF

results=()
run_wrk() {  # label, url, kind, marker, connections, seconds
  local out
  # A short unmeasured round first: connections open, caches (credentials, pages) warm.
  BENCH_KIND="$3" BENCH_ACCOUNTS="$work/accounts.lua" BENCH_MARKER="$4" \
    wrk -t "$(( $5 < wrkThreads ? $5 : wrkThreads ))" -c "$5" -d 2s --timeout 10s -s "$work/bench.lua" "$2" >/dev/null 2>&1 || true
  out="$(BENCH_KIND="$3" BENCH_ACCOUNTS="$work/accounts.lua" BENCH_MARKER="$4" \
    wrk -t "$(( $5 < wrkThreads ? $5 : wrkThreads ))" -c "$5" -d "${6}s" --timeout 10s -s "$work/bench.lua" "$2" 2>&1 | grep '^BENCH' || true)"
  [ -n "$out" ] || { echo "run.sh: wrk gave no result for $1" >&2; exit 1; }
  results+=("$1|$out")
  echo "  $1: $out" >&2
}

echo "run.sh: $(nproc) cores, $connections connections, ${duration}s per load; load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
echo "return {}" >"$work/accounts.lua"
run_wrk "nginx static file" "http://127.0.0.1:$nginxPort/hello.txt" static "hello" "$connections" "$duration"

for db in sqlite postgresql; do
  if [ "$db" = sqlite ]; then database="$work/bench.db"; else database="$pgconn"; fi
  start_service "$database" "$work/service-$db.log"
  echo "run.sh: service on $db at port $servicePort; registering $accounts accounts" >&2
  register_accounts "$servicePort"
  url="http://127.0.0.1:$servicePort"
  run_wrk "$db ranking top 100" "$url/qv_Ranking.php" ranking "|" "$connections" "$duration"
  prime_credentials "$servicePort"
  run_wrk "$db progress save" "$url/qv_DataBase.php" progress "success" "$connections" "$duration"
  if [ "$db" = sqlite ]; then
    run_wrk "sign-in, 1 connection" "$url/qv_Login.php" signin "success" 1 "$duration"
    run_wrk "sign-in, $connections connections" "$url/qv_Login.php" signin "success" "$connections" "$duration"
  fi
  stop_service
done

printf '\n%-28s %12s %10s %10s %9s\n' "load" "requests/s" "p50 ms" "p99 ms" "refused"
for r in "${results[@]}"; do
  label="${r%%|*}"; line="${r#*|}"
  get() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$line"; }
  printf '%-28s %12s %10s %10s %9s\n' "$label" "$(get rps)" "$(get p50_ms)" "$(get p99_ms)" "$(( $(get refused) + $(get errors) ))"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores; other work on the machine lowers every figure)"
if [ -n "$hashBench" ]; then
  # The same argon2id cost hashed bare on as many threads as the service runs: the ceiling.
  bare="$("$hashBench" --benchmark_filter="BM_Argon2idVerify/min_time:1.000/real_time/threads:$(nproc)\$" 2>/dev/null |
    sed -n 's/.*items_per_second=\([0-9.]*\)\([kM]\?\)\/s.*/\1 \2/p' | awk '{ v = $1; if ($2 == "k") v *= 1000; printf "%.0f", v }')"
  single="$("$hashBench" --benchmark_filter='BM_Argon2idVerify/min_time:1.000/real_time/threads:1$' 2>/dev/null |
    sed -n 's/.*items_per_second=\([0-9.]*\)\/s.*/\1/p')"
  printf '\nbare argon2id verify (19 MiB, 2 passes): %s/s on 1 thread, %s/s on %d threads\n' "$single" "$bare" "$(nproc)"
fi
