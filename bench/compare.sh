#!/usr/bin/env bash
# The comparison of two campaigns, not counting their runs: `count` copies of
# a generated condition (3,000 packets) checked with an adaptive buffer as the
# baseline and with a deep one as the candidate, so that every pair regresses
# and every pair's page draws two plots and two timelines. Prints the best
# wall time of `runs` comparisons, its peak resident memory (GNU time, where
# installed), the index's size and, where chromium is installed, the median
# wall time of `runs` screenshots of the index (1400 x 2000 px) against those
# of a comparison of 4 pairs, taken in turns.
# Usage: bench/compare.sh [build dir] [count] [runs]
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
head -n 5 "$work/base.csv" >"$work/base4.csv"
head -n 5 "$work/cand.csv" >"$work/cand4.csv"
(cd "$work" && "$build/jbmcheck-campaign" -o rbase4 base4.csv 2>/dev/null)
(cd "$work" && "$build/jbmcheck-campaign" -o rcand4 cand4.csv 2>/dev/null) || true
(cd "$work" && "$build/jbmcheck-campaign" --compare -o out4 rbase4 rcand4 2>/dev/null) || true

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
if command -v chromium >/dev/null; then
  flags=(--headless --disable-gpu --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --hide-scrollbars --window-size=1400,2000)
  if [ "$(id -u)" = 0 ]; then flags+=(--no-sandbox); fi
  # Each index with a browser profile of its own made once before, so that
  # neither pays for a first start.
  shot() {
    chromium "${flags[@]}" "--user-data-dir=$work/profile-$1" "--screenshot=$work/$1.png" \
      "file://$work/$2/index.html" >/dev/null 2>&1
  }
  shot small out4
  shot large out
  for _ in $(seq "$runs"); do
    for which in small large; do
      folder=out
      [ "$which" = small ] && folder=out4
      start=$(date +%s.%N)
      shot "$which" "$folder"
      echo "$(date +%s.%N) - $start" | bc -l >>"$work/$which.times"
    done
  done
  median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  small=$(median <"$work/small.times")
  large=$(median <"$work/large.times")
  printf 'screenshot of the index, median of %d: 4 pairs %.3f s, %d pairs %.3f s (+%.3f s)\n' \
    "$runs" "$small" "$count" "$large" "$(echo "$large - $small" | bc -l)"
fi
