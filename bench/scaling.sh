#!/usr/bin/env bash
# End-to-end scaling of the checker: generates conditions of 10^4 to 4.32 x 10^6
# packets (default generator settings, fixed seed) into a scratch folder, runs
# the checker on each and prints, per size, the best of three runs: wall time,
# peak resident memory (GNU time -v), input megabytes per second and the ratio
# of the run's time to `wc -l` over the same three files. The files are read once before
# the runs, so every run finds them in the page cache.
#
# Usage: bench/scaling.sh [build dir]   (default: build)
# Needs GNU time as /usr/bin/time (Debian package `time`).
set -euo pipefail

build=${1:-build}
checker="$build/jbmcheck"
simulate="$build/tools/jbmcheck-simulate"
readonly sizes=(10000 100000 1000000 4320000)
readonly seed=1
readonly runs=3

for tool in "$checker" "$simulate"; do
  if [ ! -x "$tool" ]; then
    echo "scaling.sh: $tool not found; build the project first" >&2
    exit 2
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "scaling.sh: /usr/bin/time not found; install the Debian package 'time'" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/jbmcheck-scaling.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Peak resident memory in KiB of one run of the command, its output dropped.
peak_kib() {
  local log="$scratch/time.log"
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || true
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$log"
}

# Wall seconds of one run of the command, the best of $runs measurements, each
# the mean over $1 back-to-back runs. GNU time reports wall time in hundredths
# of a second, too coarse for the small conditions and for `wc -l`, so the time
# is taken from bash's microsecond clock.
best_seconds() {
  local repeat=$1 best="" start end t
  shift
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    for _ in $(seq "$repeat"); do "$@" >/dev/null 2>&1 || true; done
    end=$EPOCHREALTIME
    t=$(awk -v a="$start" -v b="$end" -v r="$repeat" 'BEGIN { printf "%.6f", (b - a) / r }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

echo "nproc: $(nproc); CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
printf '%9s %10s %10s %9s %10s %9s %9s %9s %9s\n' packets input_MB wall_s peak_MB \
  B/packet MB/s us/packet wc_l_s wc_ratio
for packets in "${sizes[@]}"; do
  dir="$scratch/c$packets"
  "$simulate" --out "$dir" --packets "$packets" --seed "$seed" >/dev/null
  files=("$dir/profile.txt" "$dir/netsim.txt" "$dir/jbm.txt")
  bytes=$(cat "${files[@]}" | wc -c)  # also brings the files into the page cache
  run=("$checker" "${files[0]}" 1 "${files[1]}" 48 "${files[2]}")
  # About a second of runs per measurement for the small conditions.
  repeat=$((1000000 / packets > 1 ? 1000000 / packets : 1))
  run_s=$(best_seconds "$repeat" "${run[@]}")
  run_kib=$(peak_kib "${run[@]}")
  wc_s=$(best_seconds $((10 * repeat)) wc -l "${files[@]}")
  awk -v n="$packets" -v bytes="$bytes" -v t="$run_s" -v kib="$run_kib" -v wc="$wc_s" 'BEGIN {
    mb = bytes / 1e6
    extra = (kib * 1024 - bytes) / n
    printf "%9d %10.1f %10.4f %9.1f %10.0f %9.0f %9.3f %9.4f %9.1f\n", n, mb, t, kib / 1024, extra,
      mb / t, t / n * 1e6, wc, t / wc
  }'
  rm -rf "$dir"
done
echo "B/packet: (peak resident bytes - input bytes) / packets"
