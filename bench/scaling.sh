#!/usr/bin/env bash
# End-to-end scaling of the checker: generates conditions of 10^4 to 4.32 x 10^6
# packets (default generator settings, fixed seed; the 24-hour size also with
# two frames per packet) into a scratch folder, runs the checker on each and
# prints, per size, the best of three runs: wall time, peak resident memory
# (GNU time -v) and its ratio to the input's size, input megabytes per second,
# and the run's time as a ratio to `wc -l` and to the parsing floor
# (jbmcheck-parse-floor: reading the three files and converting every number
# with std::from_chars) over the same three files, measured in the same way
# between the checker's runs. The files are read once before the runs, so
# every run finds them in the page cache. Then it prints the stages of the
# 24-hour runs, timed in one process of their own (jbmcheck-stage-times), where
# each stage pays for the fresh pages it touches, as a real run does.
#
# Usage: bench/scaling.sh [build dir]   (default: build)
# Needs GNU time as /usr/bin/time (Debian package `time`).
set -euo pipefail

build=${1:-build}
checker="$build/jbmcheck"
simulate="$build/tools/jbmcheck-simulate"
floor="$build/bench/jbmcheck-parse-floor"
stage_times="$build/bench/jbmcheck-stage-times"
# packets:frames per packet; the last two are 24 hours of speech.
readonly sizes=(10000:1 100000:1 1000000:1 4320000:1 2160000:2)
readonly seed=1
readonly runs=3

for tool in "$checker" "$simulate" "$floor" "$stage_times"; do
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
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%9s %3s %9s %9s %8s %10s %9s %6s %8s %9s %9s %8s %9s\n' packets fpp input_MB \
  wall_s peak_MB peak/input B/packet MB/s us/pkt wc_l_s wc_ratio floor_s floor_x
for size in "${sizes[@]}"; do
  packets=${size%:*}
  fpp=${size#*:}
  dir="$scratch/c$packets-$fpp"
  "$simulate" --out "$dir" --packets "$packets" --frames-per-packet "$fpp" --seed "$seed" >/dev/null
  files=("$dir/profile.txt" "$dir/netsim.txt" "$dir/jbm.txt")
  bytes=$(cat "${files[@]}" | wc -c)  # also brings the files into the page cache
  run=("$checker" "${files[0]}" "$fpp" "${files[1]}" 48 "${files[2]}")
  # About a second of runs per measurement for the small conditions.
  repeat=$((1000000 / packets > 1 ? 1000000 / packets : 1))
  run_s=$(best_seconds "$repeat" "${run[@]}")
  run_kib=$(peak_kib "${run[@]}")
  wc_s=$(best_seconds $((10 * repeat)) wc -l "${files[@]}")
  floor_s=$(best_seconds "$repeat" "$floor" "${files[@]}")
  awk -v n="$packets" -v fpp="$fpp" -v bytes="$bytes" -v t="$run_s" -v kib="$run_kib" \
    -v wc="$wc_s" -v fl="$floor_s" 'BEGIN {
    mb = bytes / 1e6
    extra = (kib * 1024 - bytes) / n
    printf "%9d %3d %9.1f %9.4f %8.1f %10.2f %9.0f %6.0f %8.3f %9.4f %9.1f %8.4f %9.2f\n",
      n, fpp, mb, t, kib / 1024, kib * 1024 / bytes, extra, mb / t, t / n * 1e6, wc, t / wc, fl,
      t / fl
  }'
  if [ "$packets" -ge 2000000 ]; then
    echo "  its stages, timed in one process of their own on fresh memory (ms; minor faults and peak so far):"
    "$stage_times" "${files[0]}" "$fpp" "${files[1]}" 48 "${files[2]}" | sed 's/^/    /'
  fi
  rm -rf "$dir"
done
echo "peak/input: peak resident bytes / input bytes; B/packet: (peak - input bytes) / packets"
echo "floor_x: the checker's time / the parsing floor's time on the same files"
