#!/usr/bin/env bash
# Benchmark of the room storage recount. Builds chatBatTallyroom and the
# minimal libpq loop (Release), starts a throwaway cluster, generates one
# database per size and kind of data (bench/gen-data.sql) and times on each,
# in the same run:
#   (a) the recount by chatBatTallyroom,
#   (b) bench/recount_loop --keyset --prepared: the same statements straight
#       on libpq, pages by key, the UPDATE prepared once, one round trip per
#       room,
#   (c) bench/recount_loop --keyset --pipelined: the same with a page's
#       UPDATEs in one batch (one round trip per page) and no flush request:
#       the yardstick of (a),
#   (d) one set-based UPDATE of all rooms,
# each --runs times (median), resetting total_size before every run, with the
# peak memory of (a). Checks that (a) to (d) leave the same total_size column.
#
#   bench/recount.sh [--sizes S1,S2,...] [--scale S] [--large-scale L]
#                    [--data K1,K2] [--runs N]
#
#   --sizes        the sizes of the databases, comma-separated: 1 = 20,000
#                  rooms, 1,000,000 messages (default 1,4)
#   --scale        the same as --sizes S,L with L of --large-scale (default:
#   --large-scale  4 times S)
#   --data         the kinds of data, comma-separated (default skewed,few):
#                  skewed = the generator's rooms as they are; few = the
#                  same rooms with a twentieth of the rows (about 2.5
#                  messages a room), where a room's UPDATE is cheap
#   --runs         timed runs of each of (a) to (d) per database (default 5)
# Environment: QV_BENCH_BUILD_DIR (default build-bench), QV_BENCH_JOBS (4).
# Exit code: 0 when every run succeeded and the results agree (a missed
# target is reported, not an error), 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sizes=""
scale=""
large_scale=""
runs=5
data_kinds=skewed,few
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --large-scale) large_scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --data) data_kinds=$2; shift 2 ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done
if [ -z "$sizes" ]; then
  [ -n "$scale" ] || scale=1
  [ -n "$large_scale" ] || large_scale=$(awk -v s="$scale" 'BEGIN { printf "%g", s * 4 }')
  sizes="$scale,$large_scale"
elif [ -n "$scale$large_scale" ]; then
  echo "--sizes replaces --scale and --large-scale" >&2; exit 1
fi
IFS=, read -r -a size_list <<< "$sizes"
for s in "${size_list[@]}"; do
  awk -v s="$s" 'BEGIN { exit !(s + 0 > 0) }' || { echo "not a size: $s" >&2; exit 1; }
done
[ "$runs" -ge 1 ] 2>/dev/null || { echo "--runs must be a positive number" >&2; exit 1; }
IFS=, read -r -a kind_list <<< "$data_kinds"
for k in "${kind_list[@]}"; do
  case "$k" in skewed|few) ;; *) echo "not a kind of data: $k (skewed or few)" >&2; exit 1 ;; esac
done
# The generator's :content for each kind: the share of the rows per room.
content_of() { case "$1" in few) echo 0.05 ;; *) echo 1 ;; esac; }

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
work=$(qv_scratch_dir qvbench)
chmod 700 "$work"

appuser=vykqjq
apppw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
# The password reaches psql on its standard input, and the loop and psql
# read it from a password file: never from a command line, where other local
# users read it (ps). Base64 without '/', '+' and '=' is letters and digits,
# which stand in the quotes as they are.
psql -q -v ON_ERROR_STOP=1 -d postgres -v u="$appuser" <<SQL
\set pw '$apppw'
CREATE ROLE :"u" LOGIN PASSWORD :'pw';
SQL
umask 077
printf '127.0.0.1:%s:*:%s:%s\n' "$QV_TEST_PGPORT" "$appuser" "$apppw" > "$work/pgpass"
# 16 hexadecimal digits: the error log is written only under a pass phrase of
# exactly 16 bytes.
errlogpass=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')

make_db() {  # name scale content
  local db=$1 s=$2 c=$3 home=$work/home-$1
  psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $db"
  psql -q -v ON_ERROR_STOP=1 -d "$db" -f "$root/db/schema.sql"
  echo "== generating $db (scale $s, content $c)"
  local t0=$(date +%s%N)
  psql -v ON_ERROR_STOP=1 -d "$db" -v scale="$s" -v content="$c" -f "$root/bench/gen-data.sql"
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
dbs=()        # one per kind of data and size, each kind's sizes in order
db_kind=()
db_size=()
for k in "${kind_list[@]}"; do
  for i in "${!size_list[@]}"; do
    make_db "qvbench_${k}_$((i + 1))" "${size_list[$i]}" "$(content_of "$k")"
    dbs+=("qvbench_${k}_$((i + 1))")
    db_kind+=("$k")
    db_size+=("${size_list[$i]}")
  done
done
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
run_loop() {  # db [--prepared] -> sets secs, loop_rooms; per-statement times in $work/loop.err
  local db=$1 t0
  shift
  t0=$(date +%s%N)
  if ! loop_rooms=$(as_app "$db" /usr/bin/time -v -o "$work/time-loop.txt" "$loop" "$@" 2>"$work/loop.err"); then
    echo "!! recount_loop $* failed:"; cat "$work/loop.err"; fail=1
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
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0) ? n / s : 0 }'; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "NOT MET"; fi; }
mb_of() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# bench_db db: the timed runs on one database; appends its report to
# $work/report.txt, leaves the median peak memory of (a) in rss_median and
# the medians of (a) and (d) in us_per_room (microseconds per room) and
# ratio_d.
bench_db() {
  local db=$1 rooms i ta=() tb=() tc=() td=() rss=() rss_b=() rss_c=() cpua=() cpub=() cpuc=()
  rooms=$(sql "$db" "SELECT count(*) FROM TM_CHAT")
  echo "== $db: $rooms rooms; warm-up (untimed): one pass of (c)"
  reset_sizes "$db"; run_loop "$db" --keyset --pipelined
  for i in $(seq 1 "$runs"); do
    echo "== $db, run $i of $runs"
    reset_sizes "$db"; run_program "$db"; ta+=("$secs"); rss+=("$rss_kb"); cpua+=("$cpu")
    echo "   (a) chatBatTallyroom   ${secs} s, client CPU ${cpu} s, max RSS ${rss_kb} kB"; record "$db (a) run $i" "$db"
    reset_sizes "$db"; run_loop "$db" --keyset --prepared; tb+=("$secs"); rss_b+=("$loop_rss_kb"); cpub+=("$cpu")
    echo "   (b) recount_loop --keyset --prepared  ${secs} s, client CPU ${cpu} s, max RSS ${loop_rss_kb} kB, $loop_rooms rooms"
    record "$db (b) run $i" "$db"
    sed 's/^/      /' "$work/loop.err"
    reset_sizes "$db"; run_loop "$db" --keyset --pipelined; tc+=("$secs"); rss_c+=("$loop_rss_kb"); cpuc+=("$cpu")
    echo "   (c) recount_loop --keyset --pipelined ${secs} s, client CPU ${cpu} s, max RSS ${loop_rss_kb} kB, $loop_rooms rooms"
    record "$db (c) run $i" "$db"
    sed 's/^/      /' "$work/loop.err"
    reset_sizes "$db"; run_set_based "$db"; td+=("$secs")
    echo "   (d) set-based UPDATE   ${secs} s"; record "$db (d) run $i" "$db"
  done
  local ma mb mc md ratio ratio_b
  ma=$(median "${ta[@]}"); mb=$(median "${tb[@]}"); mc=$(median "${tc[@]}"); md=$(median "${td[@]}")
  rss_median=$(median "${rss[@]}")
  us_per_room=$(awk -v a="$ma" -v n="$rooms" 'BEGIN { printf "%.1f", a * 1e6 / n }')
  ratio=$(awk -v a="$ma" -v c="$mc" 'BEGIN { printf "%.3f", a / c }')
  ratio_b=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.3f", a / b }')
  ratio_d=$(awk -v a="$ma" -v d="$md" 'BEGIN { printf "%.2f", a / d }')
  # (a)/(c) of each run with the (c) right after it: on a shared machine the
  # pairs show the spread that a ratio of medians hides.
  local pairs=""
  for i in "${!ta[@]}"; do pairs+=$(awk -v a="${ta[$i]}" -v c="${tc[$i]}" 'BEGIN { printf "%.3f ", a / c }'); done
  {
    echo
    echo "---- $rooms rooms ($db), median of $runs runs ----"
    printf '%-34s %9s s %10s rooms/s   (runs: %s)\n' "(a) chatBatTallyroom" "$ma" "$(rate "$rooms" "$ma")" "${ta[*]}"
    printf '%-34s %9s s %10s rooms/s   (runs: %s)\n' "(b) loop, keyset, prepared" "$mb" "$(rate "$rooms" "$mb")" "${tb[*]}"
    printf '%-34s %9s s %10s rooms/s   (runs: %s)\n' "(c) loop, keyset, pipelined" "$mc" "$(rate "$rooms" "$mc")" "${tc[*]}"
    printf '%-34s %9s s %10s rooms/s   (runs: %s)\n' "(d) one set-based UPDATE" "$md" "$(rate "$rooms" "$md")" "${td[*]}"
    echo "(a) per room: $us_per_room us"
    echo "client CPU (user+sys, median): (a) $(median "${cpua[@]}") s, (b) $(median "${cpub[@]}") s, (c) $(median "${cpuc[@]}") s"
    echo "ratio (a)/(c): $ratio   target <= 1.05: $(verdict "$ratio <= 1.05")   (each run: ${pairs% })"
    echo "ratio (a)/(d): $ratio_d   target <= 4: $(verdict "$ratio_d <= 4")"
    echo "ratio (a)/(b): $ratio_b   (against the loop with one round trip per room; no target)"
    echo "peak memory (max RSS, median): (a) $(mb_of "$rss_median") MB, (b) $(mb_of "$(median "${rss_b[@]}")") MB," \
         "(c) $(mb_of "$(median "${rss_c[@]}")") MB"
  } >> "$work/report.txt"
}

: > "$work/report.txt"
rss_all=()
per_room=()
for db in "${dbs[@]}"; do
  bench_db "$db"
  rss_all+=("$rss_median")
  per_room+=("$us_per_room")
done

# --- agreement of the results, per database
mismatch=0
for db in "${dbs[@]}"; do
  ref=""
  for r in "${results[@]}"; do
    case "$r" in "$db "*) ;; *) continue ;; esac
    c=${r#*|}
    [ -n "$ref" ] || ref=$c
    [ "$c" = "$ref" ] || mismatch=1
  done
  case "$ref" in ""|*" nonzero=0") mismatch=1 ;; esac
  agreed+=("$db: $ref")
done

# --- report
echo
echo "================ recount benchmark: sizes $sizes, data $data_kinds ================"
cat "$work/report.txt"
echo
# Each kind's first size is the one the others are held against.
first=0
for i in "${!per_room[@]}"; do
  if [ "$i" -eq 0 ] || [ "${db_kind[$i]}" != "${db_kind[$((i - 1))]}" ]; then
    first=$i
    echo "time per room of (a), ${db_kind[$i]} data: ${per_room[$i]} us at size ${db_size[$i]}"
    continue
  fi
  f=$(awk -v a="${per_room[$i]}" -v b="${per_room[$first]}" 'BEGIN { printf "%.2f", a / b }')
  echo "   ${per_room[$i]} us at size ${db_size[$i]}: $f times the figure at size ${db_size[$first]}" \
       "  target <= 1.3: $(verdict "$f <= 1.3")"
done
mem_list=""
for k in "${rss_all[@]}"; do mem_list+="$(mb_of "$k") MB "; done
echo "peak memory of (a): $mem_list"
under=$(printf '%s\n' "${rss_all[@]}" | awk '$1 >= 16384 { bad = 1 } END { print bad ? "NOT MET" : "met" }')
echo "   target < 16 MB: $under"
same=$(printf '%s\n' "${rss_all[@]}" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { d = hi - lo; print (d <= 512 || d <= lo * 0.05) ? "met" : "NOT MET"; }')
spread=$(printf '%s\n' "${rss_all[@]}" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print hi - lo }')
echo "   the same at every size (within 5% or 512 kB): $same (spread $spread kB)"
if [ "$mismatch" -ne 0 ]; then
  echo
  echo "!!!!!!!! MISMATCH: the total_size column differs between the runs (or is all 0) !!!!!!!!"
  printf '   %s\n' "${results[@]}"
  fail=1
else
  printf 'results agree: (a) to (d) leave the same total_size column (%s)\n' "${agreed[@]}"
fi
[ "$fail" -eq 0 ] || { echo "!! the benchmark had failures (see above)"; exit 1; }
