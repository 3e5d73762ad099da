#!/usr/bin/env bash
# What a report weighs: a campaign of COUNT example-size conditions (default
# 300; the four shipped examples in turn), with its diagnostics, and the
# bytes of each part of its folder per condition (the sum of the files'
# sizes, and du's blocks), then the wall time of headless Chromium taking a
# screenshot of condition 1's page (960 x 1600 px), the least and the median
# of RUNS runs (default 5). Each condition's inputs are copied into a folder
# of its own, where the checker writes its plot files. The folder is made under TMPDIR (the machine's
# disk here). Usage: bench/report_size.sh [build dir] [count] [runs]
set -eu
build=$(cd "${1:-build}" && pwd)
count=${2:-300}
runs=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples=(passes fails-delay fails-jico two-frames-per-packet)
echo "name,profile,framesPerPacket,netsim,sid,jbm" >"$work/conditions.csv"
for i in $(seq 1 "$count"); do
  e=${examples[$(((i - 1) % 4))]}
  fpp=1
  [ "$e" = two-frames-per-packet ] && fpp=2
  mkdir "$work/c$i"
  cp "$root/examples/$e"/{profile,netsim,jbm}.txt "$work/c$i/"
  echo "c$i,c$i/profile.txt,$fpp,c$i/netsim.txt,48,c$i/jbm.txt" >>"$work/conditions.csv"
done
(cd "$work" && "$build/jbmcheck-campaign" -o "$work/report" conditions.csv >/dev/null 2>&1) || true
bytes() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
printf 'conditions %d\n' "$count"
printf '%-14s %12s %10s %12s\n' part bytes "per cond." "du per cond."
for part in conditions plots diagnostics index.html results.json; do
  b=$(bytes "$work/report/$part")
  d=$(du -sk "$work/report/$part" | cut -f1)
  printf '%-14s %12d %10.0f %12.0f\n' "$part" "$b" "$(echo "$b / $count" | bc -l)" \
    "$(echo "$d * 1024 / $count" | bc -l)"
done
b=$(bytes "$work/report")
d=$(du -sk "$work/report" | cut -f1)
printf '%-14s %12d %10.0f %12.0f\n' "whole report" "$b" "$(echo "$b / $count" | bc -l)" \
  "$(echo "$d * 1024 / $count" | bc -l)"
command -v chromium >/dev/null || exit 0
times=()
for r in $(seq 1 "$runs"); do
  start=$(date +%s.%N)
  timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/profile-$r" --window-size=960,1600 --screenshot="$work/shot.png" \
    "file://$work/report/conditions/000000.html" >/dev/null 2>&1 || true
  times+=("$(echo "$(date +%s.%N) - $start" | bc -l)")
done
printf 'screenshot of conditions/000000.html: least %.2f s, median %.2f s of %d\n' \
  "$(printf '%s\n' "${times[@]}" | sort -n | head -1)" \
  "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" "$runs"
