#!/usr/bin/env bash
# The comparison of two campaigns, not counting their runs: `count` copies of
# a generated condition (3,000 packets) checked with an adaptive buffer as the
# baseline and with a deep one as the candidate, so that every pair regresses
# and every section draws two plots and two timelines. Prints the best wall
# time of `runs` comparisons, its peak resident memory (GNU time, where
# installed) and the page's size. Usage: bench/compare.sh [build dir] [count] [runs]
set -eu
build=$(cd "${1:-build}" && pwd)
count=${2:-1000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/jbmcheck-simulate" --out "$work/adaptive" --seed 11 >/dev/null
"$build/tools/jbmcheck-simulate" --out "$work/deep" --seed 11 --buffer deep >/dev/null
for side in base cand; do
  echo "name,profile,framesPerPacket,netsim,sid,jbm" >"$work/$side.csv"
done
for i in $(seq -w 1 "$count"); do
  mkdir -p "$work/base/c$i" "$work/cand/c$i"
  cp "$work"/adaptive/{profile,netsim,jbm}.txt "$work/base/c$i/"
  cp "$work/deep/jbm.txt" "$work/cand/c$i/"
  echo "c$i,base/c$i/profile.txt,1,base/c$i/netsim.txt,48,base/c$i/jbm.txt" >>"$work/base.csv"
  echo "c$i,base/c$i/profile.txt,1,base/c$i/netsim.txt,48,cand/c$i/jbm.txt" >>"$work/cand.csv"
done
(cd "$work" && "$build/jbmcheck-campaign" -o rbase base.csv 2>/dev/null)
(cd "$work" && "$build/jbmcheck-campaign" -o rcand cand.csv 2>/dev/null) || true

best=
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  (cd "$work" && "$build/jbmcheck-campaign" --compare -o out rbase rcand 2>/dev/null) || true
  took=$(echo "$(date +%s.%N) - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
done
printf 'pairs %d: --compare best of %d: %.3f s, index.html %.1f MB\n' "$count" "$runs" "$best" \
  "$(echo "$(wc -c <"$work/out/index.html") / 1000000" | bc -l)"
if [ -x /usr/bin/time ]; then
  (cd "$work" && /usr/bin/time -f 'peak resident memory: %M KB' \
    "$build/jbmcheck-campaign" --compare -o out rbase rcand 2>&1 >/dev/null | tail -n 1) || true
fi
