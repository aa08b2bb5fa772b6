#!/usr/bin/env bash
# Benchmark of the room storage recount. Builds chatBatTallyroom and the
# minimal libpq loop (Release), starts a throwaway cluster, generates the data
# (bench/gen-data.sql) and times, in the same run:
#   (a) the recount by chatBatTallyroom,
#   (b) bench/recount_loop.cpp: the same statements straight on libpq,
#   (c) one set-based UPDATE of all rooms,
# each --runs times (median), resetting total_size before every run. Then the
# peak memory of (a) on a second, smaller database. Checks that (a), (b) and
# (c) leave the same total_size column.
#
#   bench/recount.sh [--scale S] [--small-scale S2] [--runs N]
#
#   --scale        size of the main database: 1 = 20,000 rooms, 1,000,000
#                  messages (default 1)
#   --small-scale  size of the second database for the memory check
#                  (default: scale / 4)
#   --runs         timed runs of each of (a), (b), (c) (default 3)
# Environment: QV_BENCH_BUILD_DIR (default build-bench), QV_BENCH_JOBS (4).
# Exit code: 0 when every run succeeded and the results agree (a missed
# target is reported, not an error), 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

scale=1
small_scale=""
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --small-scale) small_scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done
[ -n "$small_scale" ] || small_scale=$(awk -v s="$scale" 'BEGIN { printf "%g", s / 4 }')
[ "$runs" -ge 1 ] 2>/dev/null || { echo "--runs must be a positive number" >&2; exit 1; }

# --- dependencies: the project's list, plus GNU time for the peak memory
bash "$root/scripts/install-deps.sh"
if ! /usr/bin/time -v true >/dev/null 2>&1; then
  echo "installing: time"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends time
fi

# --- build
build=${QV_BENCH_BUILD_DIR:-$root/build-bench}
echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QV_BENCH_JOBS:-4}" --target chatBatTallyroom recount_loop >/dev/null
prog=$build/src/server/batch/chatBatTallyroom
loop=$build/bench/recount_loop

# --- cluster, role, databases
. "$root/scripts/pgcluster.sh"
work=""
cleanup() {
  qv_pg_stop
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
qv_pg_start
export PGHOST=$QV_TEST_PGSOCKET PGPORT=$QV_TEST_PGPORT PGUSER=$QV_TEST_PGUSER
work=$(mktemp -d /tmp/qvbench.XXXXXX)
chmod 700 "$work"

appuser=vykqjq
apppw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
psql -q -v ON_ERROR_STOP=1 -d postgres -v pw="$apppw" -v u="$appuser" <<'SQL'
CREATE ROLE :"u" LOGIN PASSWORD :'pw';
SQL
# The loop and psql read the password from a password file, never from a
# command line.
umask 077
printf '127.0.0.1:%s:*:%s:%s\n' "$QV_TEST_PGPORT" "$appuser" "$apppw" > "$work/pgpass"
errlogpass=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | head -c 16)

make_db() {  # name scale
  local db=$1 s=$2 home=$work/home-$1
  psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $db"
  psql -q -v ON_ERROR_STOP=1 -d "$db" -f "$root/db/schema.sql"
  echo "== generating $db (scale $s)"
  local t0=$(date +%s%N)
  psql -v ON_ERROR_STOP=1 -d "$db" -v scale="$s" -f "$root/bench/gen-data.sql"
  echo "   generated in $(( ($(date +%s%N) - t0) / 1000000 )) ms"
  psql -q -v ON_ERROR_STOP=1 -d "$db" -c "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO $appuser"
  mkdir -p "$home/rserver/config" "$home/data"
  cp -r "$root/tests/fixtures/home/." "$home/"
  cat > "$home/rserver/config/default.json" <<JSON
{
  "db": {
    "dbs": "127.0.0.1",
    "dbport": "$QV_TEST_PGPORT",
    "dbname": "$db",
    "dbuser": "$appuser",
    "dbpwd": "$apppw",
    "errlogpass": "$errlogpass"
  }
}
JSON
}
make_db qvbench "$scale"
make_db qvbench_small "$small_scale"
umask 022
[ "$(id -u)" -eq 0 ] && chown -R "$QV_PG_OWNER" "$work"

sql() {  # db, statement...: runs as the cluster's administrator, prints tuples only
  local db=$1; shift
  local args=()
  for s in "$@"; do args+=(-c "$s"); done
  psql -X -q -At -v ON_ERROR_STOP=1 -d "$db" "${args[@]}"
}
reset_sizes() {  # db: every room back to 0, dead rows gone, same start for each run
  sql "$1" "UPDATE TM_CHAT SET total_size = 0" "VACUUM (ANALYZE) TM_CHAT" "CHECKPOINT" >/dev/null
}
checksum() {  # db -> md5 of every "id:total_size", the sum and the rooms not 0
  sql "$1" "SELECT md5(string_agg(id || ':' || total_size, ',' ORDER BY id)) || ' sum=' || sum(total_size)
                   || ' nonzero=' || count(*) FILTER (WHERE total_size <> 0) FROM TM_CHAT"
}
as_app() {  # command...: as the cluster's owner, with the app user's libpq settings
  local db=$1; shift
  qv_pg_as env PGHOST=127.0.0.1 PGPORT="$QV_TEST_PGPORT" PGDATABASE="$db" PGUSER="$appuser" \
      PGPASSFILE="$work/pgpass" "$@"
}
elapsed() {  # t0 (ns) -> seconds since
  awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
median() {  # numbers... -> median
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
cpu_of() {  # GNU time -v output -> user + system seconds of the client process
  awk -F': *' '/User time \(seconds\)/ { u = $2 } /System time \(seconds\)/ { s = $2 } END { printf "%.2f", u + s }' "$1"
}
fail=0
results=()  # "label checksum"
record() {  # label db
  local c
  c=$(checksum "$2")
  results+=("$1|$c")
  echo "   $1: $c"
}

run_program() {  # db -> sets secs, rss_kb; checks the status file says 0
  local db=$1 home=$work/home-$1 t0 st
  t0=$(date +%s%N)
  if ! qv_pg_as /usr/bin/time -v -o "$work/time.txt" "$prog" -h "$home/" >"$work/prog.out" 2>&1; then
    echo "!! chatBatTallyroom failed:"; cat "$work/prog.out"; fail=1
  fi
  secs=$(elapsed "$t0")
  rss_kb=$(awk -F': *' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  cpu=$(cpu_of "$work/time.txt")
  st=$(tr -d '\r' < "$home/data/status/tallyroom/status_tallyroom" | awk -F= '$1 == "result" { print $2 }')
  if [ "$st" != "0" ]; then
    echo "!! chatBatTallyroom reported result [$st]:"; tr -d '\r' < "$home/data/status/tallyroom/status_tallyroom"
    fail=1
  fi
}
run_loop() {  # db -> sets secs, loop_rooms; per-statement times in $work/loop.err
  local db=$1 t0
  t0=$(date +%s%N)
  if ! loop_rooms=$(as_app "$db" /usr/bin/time -v -o "$work/time-loop.txt" "$loop" 2>"$work/loop.err"); then
    echo "!! recount_loop failed:"; cat "$work/loop.err"; fail=1
  fi
  secs=$(elapsed "$t0")
  loop_rss_kb=$(awk -F': *' '/Maximum resident set size/ { print $2 }' "$work/time-loop.txt")
  cpu=$(cpu_of "$work/time-loop.txt")
}
set_based_sql="UPDATE TM_CHAT t SET total_size = x.total FROM (
  SELECT c.id, COALESCE(m.s, 0) + COALESCE(f.s, 0) + COALESCE(ta.s, 0) + COALESCE(sc.s, 0) + COALESCE(ci.s, 0) AS total
  FROM TM_CHAT c
  LEFT JOIN (SELECT chat_id, SUM(message_size) s FROM TT_CHAT_MSG GROUP BY chat_id) m ON m.chat_id = c.id
  LEFT JOIN (SELECT chat_id, SUM(file_size) s FROM TT_FILE GROUP BY chat_id) f ON f.chat_id = c.id
  LEFT JOIN (SELECT chat_id, SUM(file_size) s FROM TT_TASK a JOIN TT_ATTACH_TASK b ON a.id = b.id GROUP BY chat_id) ta ON ta.chat_id = c.id
  LEFT JOIN (SELECT chat_id, SUM(file_size) s FROM TT_SCHEDULE a JOIN TT_ATTACH_SCHEDULE b ON a.id = b.id GROUP BY chat_id) sc ON sc.chat_id = c.id
  LEFT JOIN (SELECT chat_id, SUM(file_size) s FROM TT_CHAT_INFO a JOIN TT_ATTACH_CHATINFO b ON a.id = b.id GROUP BY chat_id) ci ON ci.chat_id = c.id
) x WHERE t.id = x.id"
run_set_based() {  # db -> sets secs
  local db=$1 t0
  t0=$(date +%s%N)
  if ! as_app "$db" psql -X -q -v ON_ERROR_STOP=1 -c "$set_based_sql" >"$work/set.out" 2>&1; then
    echo "!! set-based UPDATE failed:"; cat "$work/set.out"; fail=1
  fi
  secs=$(elapsed "$t0")
}

rooms=$(sql qvbench "SELECT count(*) FROM TM_CHAT")
rooms_small=$(sql qvbench_small "SELECT count(*) FROM TM_CHAT")

echo "== warm-up (untimed): one pass of the loop over each database"
reset_sizes qvbench; run_loop qvbench
reset_sizes qvbench_small; run_loop qvbench_small

ta=(); tb=(); tc=(); rss=(); rss_small=(); ta_small=(); loop_rss=(); cpua=(); cpub=()
for i in $(seq 1 "$runs"); do
  echo "== run $i of $runs, $rooms rooms"
  reset_sizes qvbench; run_program qvbench; ta+=("$secs"); rss+=("$rss_kb"); cpua+=("$cpu")
  echo "   (a) chatBatTallyroom  ${secs} s, client CPU ${cpu} s, max RSS ${rss_kb} kB"; record "(a) run $i" qvbench
  reset_sizes qvbench; run_loop qvbench; tb+=("$secs"); loop_rss+=("$loop_rss_kb"); cpub+=("$cpu")
  echo "   (b) recount_loop      ${secs} s, client CPU ${cpu} s, max RSS ${loop_rss_kb} kB, $loop_rooms rooms"; record "(b) run $i" qvbench
  sed 's/^/      /' "$work/loop.err"
  reset_sizes qvbench; run_set_based qvbench; tc+=("$secs")
  echo "   (c) set-based UPDATE  ${secs} s"; record "(c) run $i" qvbench
done
for i in $(seq 1 "$runs"); do
  reset_sizes qvbench_small; run_program qvbench_small; ta_small+=("$secs"); rss_small+=("$rss_kb")
  echo "== small database, run $i: (a) on $rooms_small rooms ${secs} s, max RSS ${rss_kb} kB"
done

# --- agreement of the results
ref=${results[0]#*|}
mismatch=0
for r in "${results[@]}"; do
  [ "${r#*|}" = "$ref" ] || mismatch=1
done
case "$ref" in *" nonzero=0") mismatch=1 ;; esac

# --- report
ma=$(median "${ta[@]}"); mb=$(median "${tb[@]}"); mc=$(median "${tc[@]}")
mas=$(median "${ta_small[@]}")
rss_big=$(median "${rss[@]}"); rss_sm=$(median "${rss_small[@]}"); mloop_rss=$(median "${loop_rss[@]}")
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0) ? n / s : 0 }'; }
ratio=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.3f", a / b }')
ratio_c=$(awk -v a="$ma" -v c="$mc" 'BEGIN { printf "%.1f", a / c }')
verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "NOT MET"; fi; }
mb_of() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
echo "================ recount benchmark: scale $scale, $rooms rooms, median of $runs runs ================"
printf '%-28s %9s s %10s rooms/s   (runs: %s)\n' "(a) chatBatTallyroom" "$ma" "$(rate "$rooms" "$ma")" "${ta[*]}"
printf '%-28s %9s s %10s rooms/s   (runs: %s)\n' "(b) minimal libpq loop" "$mb" "$(rate "$rooms" "$mb")" "${tb[*]}"
printf '%-28s %9s s %10s rooms/s   (runs: %s)\n' "(c) one set-based UPDATE" "$mc" "$(rate "$rooms" "$mc")" "${tc[*]}"
echo "client CPU (user+sys, median): (a) $(median "${cpua[@]}") s, (b) $(median "${cpub[@]}") s; the rest of the wall time is the server and the round trips"
echo "ratio (a)/(b): $ratio   target <= 1.10: $(verdict "$ratio <= 1.10")"
echo "ratio (a)/(c): $ratio_c  (what the per-room statement costs against one statement; no target)"
echo "peak memory (max RSS) of (a): $(mb_of "$rss_big") MB at $rooms rooms, $(mb_of "$rss_sm") MB at $rooms_small rooms" \
     "(small database: $mas s, $(rate "$rooms_small" "$mas") rooms/s); the loop: $(mb_of "$mloop_rss") MB"
echo "   target < 16 MB: $(verdict "$rss_big < 16384 && $rss_sm < 16384")"
echo "   independent of the number of rooms (within 5% or 512 kB): $(verdict "($rss_big - $rss_sm) <= 512 || ($rss_big - $rss_sm) <= $rss_sm * 0.05")" \
     "(difference $(( rss_big - rss_sm )) kB)"
if [ "$mismatch" -ne 0 ]; then
  echo
  echo "!!!!!!!! MISMATCH: the total_size column differs between the runs (or is all 0) !!!!!!!!"
  printf '   %s\n' "${results[@]}"
  fail=1
else
  echo "results agree: (a), (b) and (c) leave the same total_size column ($ref)"
fi
[ "$fail" -eq 0 ] || { echo "!! the benchmark had failures (see above)"; exit 1; }
