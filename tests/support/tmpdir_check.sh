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
# Sources or a build that lie under /tmp stay where they are and writable:
# the read-only /tmp holds them (bind mounts of those two directories, and of
# nothing else), so only a write elsewhere under /tmp fails.
#
# Skipped (exit status 77, CTest: skipped), with a line that says why, in the
# form GoogleTest gives a skip, when the check cannot be made: without root,
# where no private mount namespace can be made (a container without the right
# to mount), or when /tmp itself is the sources' or the build's directory or
# lies inside one of them. The test programs of chat need the test server
# (QV_TEST_PG*, as for the "db" tests).
set -euo pipefail
readonly kName=support.TmpDir.NothingIsWrittenUnderTmp
skip() {
  printf '[ RUN      ] %s\nSkipped\n%s\n[  SKIPPED ] %s\n' "$kName" "$1" "$kName"
  exit 77
}
# Physical paths: a symbolic link under /tmp to a directory elsewhere is not
# under /tmp.
root=$(cd -P "$(dirname "$0")/../.." && pwd -P)
build=$(cd -P "${1:?the build directory}" && pwd -P)

# The directories under /tmp that the read-only /tmp keeps: the sources and
# the build (the check's own scratch directory is in the build).
kept=()
for dir in "$root" "$build"; do
  case "$dir" in
    /tmp/*) kept+=("$dir") ;;
    /tmp | /) skip "the project's directory $dir is /tmp itself or holds it: its writes cannot be told from others" ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  skip "needs root to make a private mount namespace with a read-only /tmp (the tests run as uid $(id -u))"
fi
if ! unshare -m true 2>/dev/null; then
  skip "no private mount namespace can be made here (unshare -m is refused: no right to mount)"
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
unshare -m env TMPDIR="$scratch" bash -s "$root" "$scratch" "${#kept[@]}" "${kept[@]}" "${programs[@]}" <<'SH'
set -euo pipefail
root=$1 scratch=$2 nkept=$3
shift 3
kept=("${@:1:$nkept}")
shift "$nkept"

# The read-only /tmp is made aside (in the scratch directory, which exists
# before and after), with the kept directories bound into it at their own
# paths while those are still reachable, then moved over /tmp.
aside="$scratch/tmp"
mkdir "$aside"
mount -t tmpfs -o size=1m qv-readonly-tmp "$aside"
for dir in "${kept[@]}"; do
  # Each folder on the way as the original has it: its mode and owner decide
  # who may pass (the cluster's owner among them).
  sub=/tmp
  rel=${dir#/tmp/}
  IFS=/ read -r -a parts <<<"$rel"
  for part in "${parts[@]}"; do
    sub="$sub/$part"
    target="$aside${sub#/tmp}"
    if [ ! -d "$target" ]; then
      mkdir "$target"
      chmod --reference="$sub" "$target"
      chown --reference="$sub" "$target"
    fi
  done
  mount --bind "$dir" "$aside${dir#/tmp}"
done
mount -o remount,ro,size=1m "$aside"
mount --move "$aside" /tmp
if touch /tmp/qv-probe 2>/dev/null; then echo "/tmp is still writable" >&2; exit 1; fi
for dir in "${kept[@]}"; do
  [ -d "$dir" ] || { echo "$dir is not kept under the read-only /tmp" >&2; exit 1; }
done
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
