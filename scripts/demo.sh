#!/usr/bin/env bash
# Builds the program, creates a local demo database with a few hundred rooms,
# runs the recount on a demo home directory and shows what it left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${QV_DEMO_BUILD_DIR:-$root/build-demo}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target chatBatTallyroom

. "$root/scripts/pgcluster.sh"
qv_pg_start
trap qv_pg_stop EXIT
export PGHOST=$QV_TEST_PGSOCKET PGPORT=$QV_TEST_PGPORT PGUSER=$QV_TEST_PGUSER

rooms=${QV_DEMO_ROOMS:-300}
apppw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE quorvkdb"
psql -q -v ON_ERROR_STOP=1 -d postgres -v pw="$apppw" <<'SQL'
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
errlogpass=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | head -c 16)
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
if [ "$(id -u)" -eq 0 ]; then chown -R "$QV_PG_OWNER" "$home"; fi

echo "== before: total_size of the first rooms"
psql -d quorvkdb -c "SELECT id, total_size FROM TM_CHAT ORDER BY id LIMIT 5"
echo "== running: chatBatTallyroom -h $home/"
if [ "$(id -u)" -eq 0 ]; then
  runuser -u "$QV_PG_OWNER" -- "$build/src/server/batch/chatBatTallyroom" -h "$home/"
else
  "$build/src/server/batch/chatBatTallyroom" -h "$home/"
fi
echo "== status file: $home/data/status/tallyroom/status_tallyroom"
cat "$home/data/status/tallyroom/status_tallyroom" | tr -d '\r'
echo "== after: total_size of the first rooms"
psql -d quorvkdb -c "SELECT id, total_size FROM TM_CHAT ORDER BY id LIMIT 5"
psql -d quorvkdb -c "SELECT count(*) AS rooms, sum(total_size) AS total_bytes FROM TM_CHAT"
