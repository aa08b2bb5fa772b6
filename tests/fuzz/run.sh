#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, ASan, UBSan) in a build
# directory of their own and runs each one for a while. Installs what is
# missing first: the project's packages, clang and its libFuzzer runtime
# (Debian's clang and libclang-rt-dev).
#
#   tests/fuzz/run.sh [seconds] [target...]
#
# seconds: per target (default 60). Targets: the *_fuzz.cpp names without
# _fuzz (default: all). QV_FUZZ_BUILD: the build directory (default
# build-fuzz); QV_FUZZ_JOBS: compile jobs (default 4). New inputs go to
# <build>/corpus/<target>, crashes to <build>/crashes/<target>; the seed
# corpus tests/fuzz/corpus/<target> is only read.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QV_FUZZ_BUILD:-$root/build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${1:-60}
case $seconds in *[!0-9]* | "" | 0) echo "seconds: a whole number above 0" >&2; exit 2 ;; esac
shift || true
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$here"/*_fuzz.cpp; do
    b=$(basename "$f" .cpp)
    targets+=("${b%_fuzz}")
  done
fi

bash "$root/scripts/install-deps.sh" clang libclang-rt-dev
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
for t in "${targets[@]}"; do
  cmake --build "$build" -j "${QV_FUZZ_JOBS:-4}" --target "${t}_fuzz" >"$build/build.log" 2>&1 ||
    { grep -E 'error|Error' "$build/build.log" | head -40; exit 1; }
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$here/../ubsan.supp}
status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  seeds=()
  [ -d "$here/corpus/$t" ] && seeds=("$here/corpus/$t")
  echo "== $t: $seconds s"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  if ! "$build/${t}_fuzz" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" \
      "$build/corpus/$t" "${seeds[@]}" >"$build/$t.log" 2>&1; then
    echo "!! $t found a fault: see $build/$t.log and $build/crashes/$t/"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/$t.log" || true
done
exit $status
