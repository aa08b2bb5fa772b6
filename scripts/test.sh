#!/usr/bin/env bash
# Builds everything and runs every test against a throwaway PostgreSQL cluster.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${QV_BUILD_DIR:-$root/build}
jobs=${QV_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
. "$root/scripts/pgcluster.sh"
qv_pg_start
trap qv_pg_stop EXIT
# The tests run the program as the cluster's owner would: as a plain user.
chmod -R a+rX "$build" 2>/dev/null || true
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
