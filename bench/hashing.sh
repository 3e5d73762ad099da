#!/usr/bin/env bash
# What recording the inputs' SHA-256 costs a campaign: on a generated 24-hour
# condition (4.32 x 10^6 packets of one frame), the checker's own run,
# sha256sum of its inputs (what hashing them alone takes) and the campaign at
# -j 1 with --no-diagnostics, which hashes them on a thread of its own while
# the checker runs; the best of `runs` wall times each. Usage:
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
hash=$(best sha256sum profile.txt netsim.txt jbm.txt)
one=$(best "$build/jbmcheck-campaign" --no-diagnostics -j 1 -o "$work/out1" conditions.csv)
printf 'inputs of the 24-hour condition: %.1f MB\n' "$(echo "$bytes / 1000000" | bc -l)"
printf '%-44s %8.3f s\n' "jbmcheck alone" "$checker" "sha256sum of the inputs" "$hash" \
  "jbmcheck-campaign --no-diagnostics -j 1" "$one"
printf 'the campaign, hashing included, takes %.0f %% more than jbmcheck alone\n' \
  "$(echo "100 * ($one - $checker) / $checker" | bc -l)"
