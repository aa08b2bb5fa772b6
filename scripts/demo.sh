#!/usr/bin/env bash
# Builds the program, creates a local demo database with a few hundred rooms,
# runs the recount on a demo home directory, shows what it left and checks
# the recounted sizes against one set-based sum. Then the database is stopped
# and removed, and a second run, which cannot connect, shows the error log
# that a failed run leaves, read with scripts/errlog-read.sh. The program, the
# home directory and the pass phrase file beside it stay, owned by the user
# who ran the demo (as root the runs are made as the cluster's owner).
#
#   QV_DEMO_BUILD_DIR  build directory (default build-demo)
#   QV_DEMO_HOME       demo home directory (default demo-run/home)
#   QV_DEMO_ROOMS      number of sample rooms (default 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${QV_DEMO_BUILD_DIR:-$root/build-demo}
# The build type the tests use: GCC's -O3 of a Release build gives false
# -Wrestrict reports inside the standard library's string code.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target chatBatTallyroom
program=$build/src/server/batch/chatBatTallyroom

. "$root/scripts/pgcluster.sh"
qv_pg_start
trap qv_pg_stop EXIT
export PGHOST=$QV_TEST_PGSOCKET PGPORT=$QV_TEST_PGPORT PGUSER=$QV_TEST_PGUSER

rooms=${QV_DEMO_ROOMS:-300}
apppw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE quorvkdb"
# The password reaches psql on its standard input: on the command line other
# local users would read it (ps). Base64 without '/', '+' and '=' is letters
# and digits, which stand in the quotes as they are.
psql -q -v ON_ERROR_STOP=1 -d postgres <<SQL
\set pw '$apppw'
CREATE ROLE vykqjq LOGIN PASSWORD :'pw';
SQL
psql -q -v ON_ERROR_STOP=1 -d quorvkdb -f "$root/db/schema.sql"
psql -q -v ON_ERROR_STOP=1 -d quorvkdb -v rooms="$rooms" -f "$root/scripts/demo-data.sql"
psql -q -v ON_ERROR_STOP=1 -d quorvkdb -c "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO vykqjq"

home=${QV_DEMO_HOME:-$root/demo-run/home}
rm -rf "$home"
mkdir -p "$home/local/ja_JP" "$home/rserver/config" "$home/data"
cp -r "$root/tests/fixtures/home/local/." "$home/local/"
umask 077
# 16 hexadecimal digits: the error log is written only under a pass phrase of
# exactly 16 bytes.
errlogpass=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
[ ${#errlogpass} -eq 16 ] || { echo "FAILED: the pass phrase is not 16 bytes" >&2; exit 1; }
passfile=$(dirname "$home")/errlogpass.txt
printf '%s\n' "$errlogpass" > "$passfile"
cat > "$home/rserver/config/default.json" <<JSON
{
  /* demo database started by scripts/demo.sh */
  "db": {
    "dbs": "127.0.0.1",
    "dbport": "$QV_TEST_PGPORT",
    "dbname": "quorvkdb",
    "dbuser": "vykqjq",
    "dbpwd": "$apppw",
    "errlogpass": "$errlogpass"
  }
}
JSON
if [ "$(id -u)" -eq 0 ]; then
  # The runs write the home as the cluster's owner; whatever they leave goes
  # back to the user who ran the demo, however the demo ends.
  chown -R "$QV_PG_OWNER" "$home"
  invoker="$(id -u):$(id -g)"
  trap 'chown -R "$invoker" "$home"; qv_pg_stop' EXIT
fi

run_program() {  # as the cluster's owner when root: as a plain user
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$QV_PG_OWNER" -- "$program" "$@"
  else
    "$program" "$@"
  fi
}
status_file=$home/data/status/tallyroom/status_tallyroom

echo "== before: total_size of the first rooms"
psql -d quorvkdb -c "SELECT id, total_size FROM TM_CHAT ORDER BY id LIMIT 5"
echo "== running: chatBatTallyroom -h $home/"
run_program -h "$home/"
echo "== status file: $status_file"
tr -d '\r' < "$status_file"
echo "== after: total_size of the first rooms"
psql -d quorvkdb -c "SELECT id, total_size FROM TM_CHAT ORDER BY id LIMIT 5"

# Every room's recounted size against the same sums made in one statement
# over the whole tables.
echo "== check: recounted sizes against one set-based sum"
read -r rooms_total differing recounted expected < <(psql -X -A -t -F ' ' -d quorvkdb <<'SQL'
WITH sizes AS (
  SELECT chat_id, SUM(size) AS size FROM (
    SELECT chat_id, message_size AS size FROM TT_CHAT_MSG
    UNION ALL SELECT chat_id, file_size FROM TT_FILE
    UNION ALL SELECT a.chat_id, b.file_size FROM TT_TASK a JOIN TT_ATTACH_TASK b ON a.id = b.id
    UNION ALL SELECT a.chat_id, b.file_size FROM TT_SCHEDULE a JOIN TT_ATTACH_SCHEDULE b ON a.id = b.id
    UNION ALL SELECT a.chat_id, b.file_size FROM TT_CHAT_INFO a JOIN TT_ATTACH_CHATINFO b ON a.id = b.id
  ) rows_ GROUP BY chat_id)
SELECT count(*),
       count(*) FILTER (WHERE c.total_size IS DISTINCT FROM COALESCE(s.size, 0)),
       COALESCE(SUM(c.total_size), 0), COALESCE(SUM(COALESCE(s.size, 0)), 0)
FROM TM_CHAT c LEFT JOIN sizes s ON s.chat_id = c.id
SQL
)
echo "rooms: $rooms_total, recounted total: $recounted bytes, set-based total: $expected bytes"
if [ "$differing" -ne 0 ] || [ "$recounted" != "$expected" ]; then
  echo "FAILED: $differing rooms differ from the set-based sum" >&2
  exit 1
fi
echo "OK: every room's total_size equals the set-based sum"

# A run that fails leaves an error log; the README's recipe reads it.
echo "== the demo database is stopped and removed now"
qv_pg_stop
echo "== running again, without the database: chatBatTallyroom -h $home/"
run_program -h "$home/"
tr -d '\r' < "$status_file"
grep -q '^result=-1000001' <(tr -d '\r' < "$status_file") ||
  { echo "FAILED: the second run did not fail to connect" >&2; exit 1; }
logs=()
while IFS= read -r -d '' f; do logs+=("$f"); done < <(find "$home/data/tmp/log/error" -type f -print0 2>/dev/null)
[ ${#logs[@]} -eq 1 ] || { echo "FAILED: ${#logs[@]} error logs, not 1" >&2; exit 1; }
echo "== its error log, deciphered: bash scripts/errlog-read.sh $passfile ${logs[0]}"
if ! deciphered=$(bash "$root/scripts/errlog-read.sh" "$passfile" "${logs[0]}"); then
  printf '%s\n' "$deciphered"
  echo "FAILED: the error log did not decipher" >&2
  exit 1
fi
printf '%s\n' "$deciphered"
grep -q '^ERROR\[\] -1000001:' <<<"$deciphered" && grep -q '^\[ZAppBat\]\[801\] ret=\[-1000001\]' <<<"$deciphered" ||
  { echo "FAILED: the error log does not say why the run failed" >&2; exit 1; }
echo "OK: the failed run left an error log that the recipe deciphers"
echo "== the program: $program"
echo "== the demo home: $home (status file, and logs under data/tmp/log)"
echo "== the error log's pass phrase: $passfile"
