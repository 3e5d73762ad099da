#!/usr/bin/env bash
# What recording the inputs' SHA-256 costs a campaign: on a generated 24-hour
# condition (4.32 x 10^6 packets of one frame), the checker's own run, the
# campaign's hash process of the condition's inputs (`--hash`, what the
# campaign runs beside each checker run) and the campaign itself at -j 1
# (hash, then checker, one after the other) and -j 2 (side by side), both
# with --no-diagnostics; the best of `runs` wall times each. Usage:
#   bench/hashing.sh [build dir] [runs]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best() {
  local best="" k start wall
  for k in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    wall=$(echo "$EPOCHREALTIME - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc -l)" = 1 ]; then best=$wall; fi
  done
  echo "$best"
}

dir=$work/day
"$build/tools/jbmcheck-simulate" --out "$dir" --packets 4320000 --seed 7 >/dev/null
printf 'name,profile,framesPerPacket,netsim,sid,jbm\nday,profile.txt,1,netsim.txt,48,jbm.txt\n' \
  >"$dir/conditions.csv"
cat "$dir"/*.txt >/dev/null  # into the page cache
bytes=$(cat "$dir/profile.txt" "$dir/netsim.txt" "$dir/jbm.txt" | wc -c)
cd "$dir"
checker=$(best "$build/jbmcheck" profile.txt 1 netsim.txt 48 jbm.txt)
hash=$(best "$build/jbmcheck-campaign" --hash -- profile.txt netsim.txt jbm.txt)
one=$(best "$build/jbmcheck-campaign" --no-diagnostics -j 1 -o "$work/out1" conditions.csv)
two=$(best "$build/jbmcheck-campaign" --no-diagnostics -j 2 -o "$work/out2" conditions.csv)
printf 'inputs of the 24-hour condition: %.1f MB\n' "$(echo "$bytes / 1000000" | bc -l)"
printf '%-44s %8.3f s\n' "jbmcheck alone" "$checker" "jbmcheck-campaign --hash (the inputs)" "$hash" \
  "jbmcheck-campaign --no-diagnostics -j 1" "$one" "jbmcheck-campaign --no-diagnostics -j 2" "$two"
printf 'hashing adds %.0f %% to the checker at -j 1, %.0f %% at -j 2 (campaign against jbmcheck alone)\n' \
  "$(echo "100 * ($one - $checker) / $checker" | bc -l)" \
  "$(echo "100 * ($two - $checker) / $checker" | bc -l)"
