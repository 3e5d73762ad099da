#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, one after the other:
#
#   fuzz/run_fuzzers.sh [build-dir] [seconds-per-target]
#
# build-dir (default build-fuzz) is configured with clang and the fuzzing
# sanitizers when it holds no build yet, and (re)built either way. Each target
# starts from a copy of its seed corpus in fuzz/corpus/<target> (the committed
# corpus never grows) with the dictionary fuzz/jbmcheck.dict. Any crash, leak,
# sanitizer report, timeout or excess memory ends the script with status 1 once
# all targets have run; the inputs that caused them are kept in
# <build-dir>/fuzz-artifacts. One summary line per target is printed.
set -euo pipefail

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$fuzz_dir")
build_dir=${1:-$source_dir/build-fuzz}
seconds=${2:-60}
# (0 would mean no limit to libFuzzer.)
case $seconds in
  '' | *[!0-9]* | 0)
    echo "run_fuzzers.sh: seconds-per-target must be a whole number >= 1: $seconds" >&2
    exit 2
    ;;
esac

# target and the longest input it is given: the number conversions and the
# SID argument need no more than a few fields; the readers get whole traces.
targets=(
  "fuzz_numbers 4096"
  "fuzz_sid 4096"
  "fuzz_profile 65536"
  "fuzz_netsim 65536"
  "fuzz_jbm 65536"
  "fuzz_run 65536"
)

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CXX=clang++ \
    CXXFLAGS="-Werror -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJBMCHECK_BUILD_FUZZERS=ON -DJBMCHECK_BUILD_TESTS=OFF -DJBMCHECK_BUILD_BENCHMARKS=OFF >/dev/null
fi
if ! grep -q '^JBMCHECK_BUILD_FUZZERS:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
  echo "run_fuzzers.sh: $build_dir is a build without the fuzz targets (JBMCHECK_BUILD_FUZZERS);" \
    "name a folder of its own" >&2
  exit 2
fi
cmake --build "$build_dir" --target fuzzers -j"$(nproc)" >/dev/null
# The campaign's conditions file reader and its diagnostics reader, where the
# campaign is built.
if [ -x "$build_dir/fuzz/fuzz_csv" ]; then targets+=("fuzz_csv 65536"); fi
if [ -x "$build_dir/fuzz/fuzz_diagnostics" ]; then targets+=("fuzz_diagnostics 65536"); fi

# The run's files (corpus copies, logs, and the scratch folders of the targets
# through TMPDIR) live in memory when the machine offers it: the whole-run
# target writes and syncs two plot files per input.
scratch_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
work=$(mktemp -d "$scratch_base/jbmcheck-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=$build_dir/fuzz-artifacts

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  binary=$build_dir/fuzz/$target
  corpus=$work/$target.corpus
  log=$work/$target.log
  mkdir -p "$corpus" "$work/$target.tmp" "$work/$target.artifacts"
  if [ -d "$fuzz_dir/corpus/$target" ]; then cp -R "$fuzz_dir/corpus/$target"/. "$corpus"/; fi

  status=0
  TMPDIR=$work/$target.tmp "$binary" "$corpus" \
    -dict="$fuzz_dir/jbmcheck.dict" -max_len="$max_len" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$work/$target.artifacts/" >"$log" 2>&1 || status=$?

  # A run that crashed at once prints neither line.
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
  coverage=$({ grep -E '^#[0-9]+' "$log" || true; } | tail -n 1 |
    sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\).*/cov \1, features \2, corpus \3/p')
  problem=""
  if [ "$status" -ne 0 ]; then problem="exit status $status"; fi
  if grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: )' "$log"; then
    problem="${problem:+$problem, }sanitizer report"
  fi
  if [ -n "$(ls -A "$work/$target.artifacts")" ]; then
    problem="${problem:+$problem, }artifacts written"
  fi

  if [ -z "$problem" ]; then
    echo "$target: ok, ${executions:-?} executions in ${seconds} s, ${coverage:-no coverage line}"
  else
    failed=1
    echo "$target: FAILED ($problem), ${executions:-?} executions, ${coverage:-no coverage line}"
    mkdir -p "$artifacts"
    cp -R "$work/$target.artifacts"/. "$artifacts"/ 2>/dev/null || true
    cp "$log" "$artifacts/$target.log"
    echo "  log and inputs kept in $artifacts; the report:"
    # The targets' own messages went to the closed standard error; a rerun of
    # each crashing input names the check that failed.
    for input in "$work/$target.artifacts"/crash-*; do
      [ -e "$input" ] || continue
      { TMPDIR=$work/$target.tmp "$binary" "$input" 2>&1 || true; } |
        { grep -m 1 'fuzz check failed' || true; } | sed 's/^/  | /'
    done
    { grep -E -A 25 '^(==[0-9]+==ERROR|.*runtime error: |==[0-9]+== ERROR: libFuzzer|ALARM)' "$log" ||
      tail -n 25 "$log"; } | head -n 40 | sed 's/^/  | /' || true
  fi
  rm -rf "$corpus" "$work/$target.tmp"  # /dev/shm may be small
done
exit "$failed"
