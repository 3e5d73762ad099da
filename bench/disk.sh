#!/usr/bin/env bash
# The campaign on the machine's disk against its goals: for each count
# (default 300 and 10,000) copies of the example condition that passes, run
# by xargs -P (the checker alone, all cores), by jbmcheck-campaign
# --no-diagnostics and by jbmcheck-campaign with its diagnostics, each into a
# fresh output folder, in turns, `runs` times (default 3); prints the median
# wall time of each and its ratio to xargs (goals: 1.25x and 2.0x), the
# report's size on disk per condition (du), and, at the first count, the
# flushes of one --no-diagnostics run (strace -c -f: the checker's two a run
# and the campaign's). The folder is made under TMPDIR (default /tmp), whose
# device is printed: it must be the disk, not tmpfs.
# Usage: bench/disk.sh [build dir] [counts] [runs]   e.g. bench/disk.sh build "300 10000" 3
set -eu
build=$(cd "${1:-build}" && pwd)
counts=${2:-300 10000}
runs=${3:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
df -T "$work" | awk 'NR == 2 { printf "folder on %s (%s), cores %d\n", $1, $2, '"$cores"' }'

now() { date +%s.%N; }
all() { awk '{ printf "%s%.3f", (NR > 1 ? " " : ""), $1 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for count in $counts; do
  dir="$work/n$count"
  mkdir "$dir"
  echo "name,profile,framesPerPacket,netsim,sid,jbm" >"$dir/conditions.csv"
  for i in $(seq -w 1 "$count"); do
    mkdir "$dir/c$i"
    cp "$root"/examples/passes/{profile,netsim,jbm}.txt "$dir/c$i/"
    echo "c$i,c$i/profile.txt,1,c$i/netsim.txt,48,c$i/jbm.txt" >>"$dir/conditions.csv"
  done
  cat "$dir"/c*/*.txt >/dev/null  # into the page cache
  : >"$work/xargs" && : >"$work/plain" && : >"$work/full"
  for run in $(seq 1 "$runs"); do
    rm -rf "$dir/plain" "$dir/full"
    sync  # what earlier runs left to write is not this run's
    start=$(now)
    (cd "$dir" && ls -d c*/ | xargs -P "$cores" -I{} sh -c \
      '"$0" "$1profile.txt" 1 "$1netsim.txt" 48 "$1jbm.txt" >/dev/null || [ $? -ne 255 ]' \
      "$build/jbmcheck" {})
    echo "$(now) - $start" | bc -l >>"$work/xargs"
    sync
    start=$(now)
    (cd "$dir" && "$build/jbmcheck-campaign" --no-diagnostics -j "$cores" -o plain conditions.csv \
      2>/dev/null)
    echo "$(now) - $start" | bc -l >>"$work/plain"
    sync
    start=$(now)
    (cd "$dir" && "$build/jbmcheck-campaign" -j "$cores" -o full conditions.csv 2>/dev/null)
    echo "$(now) - $start" | bc -l >>"$work/full"
  done
  x=$(median <"$work/xargs")
  p=$(median <"$work/plain")
  f=$(median <"$work/full")
  printf '%d conditions, median of %d (all runs: xargs %s; --no-diagnostics %s; diagnostics %s)\n' \
    "$count" "$runs" "$(all <"$work/xargs")" "$(all <"$work/plain")" "$(all <"$work/full")"
  printf '  %-40s %8.3f s\n' "xargs -P $cores (the checker alone)" "$x"
  printf '  %-40s %8.3f s  %.2fx (goal 1.25x)\n' "jbmcheck-campaign --no-diagnostics" "$p" \
    "$(echo "$p / $x" | bc -l)"
  printf '  %-40s %8.3f s  %.2fx (goal 2.0x)\n' "jbmcheck-campaign" "$f" "$(echo "$f / $x" | bc -l)"
  for report in plain full; do
    kb=$(du -sk "$dir/$report" | cut -f1)
    printf '  report %-5s %9d KB on disk, %.1f KB a condition, %d files\n' "$report" "$kb" \
      "$(echo "$kb / $count" | bc -l)" "$(find "$dir/$report" -type f | wc -l)"
  done
  if [ "$count" = "${counts%% *}" ] && command -v strace >/dev/null 2>&1; then
    rm -rf "$dir/plain"
    (cd "$dir" && strace -c -f -e trace=fsync,fdatasync,syncfs,openat -o "$work/counts" \
      "$build/jbmcheck-campaign" --no-diagnostics -j "$cores" -o plain conditions.csv \
      >/dev/null 2>&1)
    echo "  strace -c -f of one --no-diagnostics run:"
    awk '$NF ~ /^(fsync|fdatasync|syncfs|openat)$/ { printf "    %-8s %6d calls, %s s\n", $NF, $4, $2 }' \
      "$work/counts"
  fi
  rm -rf "$dir"
done
