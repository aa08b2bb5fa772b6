#!/usr/bin/env bash
# Builds everything and runs every test: first the layering check, then the
# normal build (./build) and the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (./build-asan), both against one throwaway
# PostgreSQL cluster. The tests without the CTest label "db" run before the
# cluster starts, which shows that none of them needs the server.
#
#   QV_JOBS        compile and test jobs (default: all processors)
#   QV_BUILD_DIR   the normal build directory (default build)
#   QV_ASAN_DIR    the sanitizer build directory (default build-asan)
#   QV_WERROR      OFF lets compiler warnings pass (default ON: they are errors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

# No source includes a folder above its own layer (cmake/layers.cmake): one
# line per layer, naming the folders it must not include.
layers_ok=1
check_layer() {
  local dir=$1 above
  shift
  above=$(IFS='|'; echo "$*")
  if grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" "$root/src/server/$dir"; then
    echo "layers: $dir includes a folder above it (lines above)" >&2
    layers_ok=0
  fi
}
check_layer platform util data optcom yubcom app chat batch
check_layer util data optcom yubcom app chat batch
check_layer data optcom yubcom app chat batch
check_layer optcom yubcom app chat batch
check_layer yubcom optcom app chat batch
check_layer app chat batch
check_layer chat batch
# Only the platform layer reads the process environment (a port replaces
# that folder and nothing else).
if grep -rnE '\b(secure_)?getenv[[:space:]]*\(|\benviron\b' "$root/src/server" --include='*.cpp' --include='*.h' |
   grep -v "^$root/src/server/platform/"; then
  echo "layers: the environment is read outside src/server/platform (lines above)" >&2
  layers_ok=0
fi
[ "$layers_ok" -eq 1 ] || exit 1

build=${QV_BUILD_DIR:-$root/build}
asan=${QV_ASAN_DIR:-$root/build-asan}
jobs=${QV_JOBS:-$(nproc)}
werror=${QV_WERROR:-ON}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR="$werror" \
  -DQV_SANITIZERS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR="$werror" \
  -DQV_SANITIZERS=ON >/dev/null
cmake --build "$asan" -j "$jobs"

run_tests() {  # <build directory> [ctest options]
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

# Without a server: every test that needs one carries the label "db".
(
  unset QV_TEST_PGHOST QV_TEST_PGPORT QV_TEST_PGUSER QV_TEST_PGPASSWORD QV_TEST_PGSOCKET
  run_tests "$build" -LE db
)

. "$root/scripts/pgcluster.sh"
qv_pg_start
trap qv_pg_stop EXIT
# The tests run the program as the cluster's owner would: as a plain user.
chmod -R a+rX "$build" "$asan" 2>/dev/null || true
run_tests "$build" -L db

# The whole suite again under the sanitizers; the first report of either
# fails its test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp}
run_tests "$asan"
