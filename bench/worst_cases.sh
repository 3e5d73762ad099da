#!/usr/bin/env bash
# End-to-end times of the checker on the worst cases of the frame matching:
# writes each case of kMatchingWorstCases that has a valid JBM trace as a whole
# condition of 10^6 netSim entries (bench/worst_case_files.cpp) into a scratch
# folder, runs the checker on it and on an ordinary generated condition of as
# many packets, and prints per case the best and the median wall time of
# several runs and the ratio of its median to that of the ordinary condition.
# A case whose run ends with a status other than 0 or 1 was refused: its first
# line of standard error is printed instead. The files are read once before the
# runs, so every run finds them in the page cache.
#
# Usage: bench/worst_cases.sh [build dir]   (default: build)
# CHECKER=path times another build of the checker on the same files.
set -euo pipefail

build=${1:-build}
checker=${CHECKER:-"$build/jbmcheck"}
simulate="$build/tools/jbmcheck-simulate"
writer="$build/bench/jbmcheck-worst-case"
readonly entries=1000000
readonly seed=1
readonly runs=${RUNS:-5}

for tool in "$checker" "$simulate" "$writer"; do
  if [ ! -x "$tool" ]; then
    echo "worst_cases.sh: $tool not found; build the project with its benchmarks first" >&2
    exit 2
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/jbmcheck-worst-cases.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Wall seconds of each of $runs runs of the checker on the condition in $1,
# one a line, from bash's microsecond clock.
times_of() {
  local dir=$1 start end
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$checker" "$dir/profile.txt" 1 "$dir/netsim.txt" 48 "$dir/jbm.txt" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
  done
}

# "best median" of the times on standard input.
best_and_median() {
  sort -g | awk '{ t[NR] = $1 } END {
    m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.4f %.4f\n", t[1], m
  }'
}

# Runs the checker once on the condition in $1 and prints its exit status, its
# first line of standard error going to $1/stderr.txt.
status_of() {
  local dir=$1 status=0
  "$checker" "$dir/profile.txt" 1 "$dir/netsim.txt" 48 "$dir/jbm.txt" >/dev/null \
    2>"$dir/stderr.txt" || status=$?
  echo "$status"
}

echo "nproc: $(nproc); CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "load: $(uptime | sed 's/.*load average/load average/')"
echo "checker: $checker; $entries netSim entries; best and median of $runs runs"

ordinary="$scratch/ordinary"
"$simulate" --out "$ordinary" --packets "$entries" --seed "$seed" >/dev/null
cat "$ordinary"/*.txt >/dev/null
read -r ordinary_best ordinary_median < <(times_of "$ordinary" | best_and_median)
rm -rf "$ordinary"

printf '%-28s %8s %10s %10s %8s\n' condition status best_s median_s ratio
printf '%-28s %8s %10s %10s %8s\n' "ordinary (generated)" 0 "$ordinary_best" "$ordinary_median" 1.0
while read -r name; do
  dir="$scratch/$name"
  mkdir -p "$dir"
  "$writer" "$name" "$entries" "$dir"
  cat "$dir"/*.txt >/dev/null
  status=$(status_of "$dir")
  if [ "$status" != 0 ] && [ "$status" != 1 ]; then
    printf '%-28s %8s refused: %s\n' "$name" "$status" "$(head -n 1 "$dir/stderr.txt")"
  else
    read -r best median < <(times_of "$dir" | best_and_median)
    ratio=$(awk -v a="$median" -v b="$ordinary_median" 'BEGIN { printf "%.1f", a / b }')
    printf '%-28s %8s %10s %10s %8s\n' "$name" "$status" "$best" "$median" "$ratio"
  fi
  rm -rf "$dir"
done < <("$writer" --list)
