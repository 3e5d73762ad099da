#!/usr/bin/env bash
# The campaign program against the plain ways of running many conditions:
# 1,000 copies of the example condition that passes, run by a shell loop of
# jbmcheck (one at a time), by xargs -P (all cores), and by jbmcheck-campaign
# with -j 1 and with -j set to the cores, each with its diagnostics (a second
# process per condition) and with --no-diagnostics. Prints each wall time, the
# campaign's overhead per condition beyond the checker's own run (from -j 1
# against the loop) and its parallel efficiency (the loop's time over cores x
# the campaign's time at -j cores). Usage: bench/campaign.sh [build dir] [count]
set -eu
build=$(cd "${1:-build}" && pwd)
count=${2:-1000}
root=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "name,profile,framesPerPacket,netsim,sid,jbm" >"$work/conditions.csv"
for i in $(seq -w 1 "$count"); do
  mkdir "$work/c$i"
  cp "$root"/examples/passes/{profile,netsim,jbm}.txt "$work/c$i/"
  echo "c$i,c$i/profile.txt,1,c$i/netsim.txt,48,c$i/jbm.txt" >>"$work/conditions.csv"
done
cat "$work"/c*/*.txt >/dev/null  # into the page cache

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

start=$(now)
for d in "$work"/c*/; do "$build/jbmcheck" "${d}profile.txt" 1 "${d}netsim.txt" 48 "${d}jbm.txt" >/dev/null; done
loop=$(elapsed "$start" "$(now)")

start=$(now)
ls -d "$work"/c*/ | xargs -P "$cores" -I{} sh -c \
  '"$0" "$1profile.txt" 1 "$1netsim.txt" 48 "$1jbm.txt" >/dev/null || [ $? -ne 255 ]' "$build/jbmcheck" {}
xargs_time=$(elapsed "$start" "$(now)")

start=$(now)
"$build/jbmcheck-campaign" -j 1 -o "$work/out1" "$work/conditions.csv" 2>/dev/null
campaign1=$(elapsed "$start" "$(now)")

start=$(now)
"$build/jbmcheck-campaign" -j "$cores" -o "$work/outj" "$work/conditions.csv" 2>/dev/null
campaignj=$(elapsed "$start" "$(now)")

start=$(now)
"$build/jbmcheck-campaign" --no-diagnostics -j 1 -o "$work/plain1" "$work/conditions.csv" 2>/dev/null
plain1=$(elapsed "$start" "$(now)")

start=$(now)
"$build/jbmcheck-campaign" --no-diagnostics -j "$cores" -o "$work/plainj" "$work/conditions.csv" \
  2>/dev/null
plainj=$(elapsed "$start" "$(now)")

printf 'conditions %d, cores %d\n' "$count" "$cores"
printf '%-45s %8.3f s\n' "shell loop of jbmcheck" "$loop" "xargs -P $cores" "$xargs_time" \
  "jbmcheck-campaign -j 1" "$campaign1" "jbmcheck-campaign -j $cores" "$campaignj" \
  "jbmcheck-campaign --no-diagnostics -j 1" "$plain1" \
  "jbmcheck-campaign --no-diagnostics -j $cores" "$plainj"
for run in "with diagnostics:$campaign1:$campaignj" "--no-diagnostics:$plain1:$plainj"; do
  IFS=: read -r what one many <<<"$run"
  printf '%s: overhead per condition %.3f ms (-j 1 against the loop), parallel efficiency at -j %d %.0f %%\n' \
    "$what" "$(echo "($one - $loop) * 1000 / $count" | bc -l)" "$cores" \
    "$(echo "100 * $loop / ($cores * $many)" | bc -l)"
done
