#!/usr/bin/env bash
# TMPDIR moves every scratch file of the tests and of the throwaway cluster:
# with /tmp made read-only (a private mount namespace, so nothing else on the
# machine sees it) and TMPDIR pointing at a fresh directory, the throwaway
# cluster of scripts/pgcluster.sh starts and stops, and every test program of
# util and platform, one of e2e (homes and runs of the real program) and one
# of chat (the chat fixture's file directory) pass. A file, directory or
# socket made directly under /tmp fails there (EROFS) instead of passing
# unseen.
#
#   tests/support/tmpdir_check.sh <build directory>
#
# Needs root (a mount namespace); exit status 77 (CTest: skipped) without it,
# or when the build or the sources lie under /tmp themselves. The test programs
# of chat need the test server (QV_TEST_PG*, as for the "db" tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?the build directory}" && pwd)

case "$root/" in /tmp/*) echo "skipped: the sources lie under /tmp"; exit 77 ;; esac
case "$build/" in /tmp/*) echo "skipped: the build lies under /tmp"; exit 77 ;; esac
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: no private mount namespace (needs root)"
  exit 77
fi

scratch=$(mktemp -d "$build/tmpdir-check.XXXXXX")
chmod 755 "$scratch"  # the cluster's owner makes its folder in it
trap 'rm -rf "$scratch"' EXIT

programs=("$build"/tests/util/util_*_test "$build"/tests/platform/platform_*_test
          "$build/tests/e2e/e2e_cmdline_test" "$build/tests/chat/chat_chatiochat_test")
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "missing test program: $p" >&2; exit 1; }
done

# unshare's new namespace keeps its mounts to itself (private propagation).
unshare -m env TMPDIR="$scratch" bash -s "$root" "${programs[@]}" <<'SH'
set -euo pipefail
root=$1
shift
mount -t tmpfs -o ro,size=1m qv-readonly-tmp /tmp
if touch /tmp/qv-probe 2>/dev/null; then echo "/tmp is still writable" >&2; exit 1; fi
fail=0

# In a subshell: the cluster of the test programs stays the one exported.
if ! (
  . "$root/scripts/pgcluster.sh"
  qv_pg_start || { echo "scripts/pgcluster.sh: the cluster did not start under TMPDIR" >&2; exit 1; }
  trap qv_pg_stop EXIT
  case "$QV_PG_DIR" in
    "$TMPDIR"/*) ;;
    *) echo "the cluster's folder $QV_PG_DIR is not under TMPDIR" >&2; exit 1 ;;
  esac
); then
  fail=1
fi

pids=()
for p in "$@"; do
  "$p" >"$TMPDIR/$(basename "$p").log" 2>&1 &
  pids+=($!)
done
i=0
for p in "$@"; do
  if ! wait "${pids[$i]}"; then
    echo "---- $(basename "$p") failed with /tmp read-only:" >&2
    grep -E '^\[  FAILED  \]|Failure|mkdtemp|mkstemp|Read-only' "$TMPDIR/$(basename "$p").log" | head -n 20 >&2 || true
    fail=1
  fi
  i=$((i + 1))
done
exit $fail
SH
