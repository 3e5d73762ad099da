#!/usr/bin/env bash
# The campaign's diagnostics of one condition against the checker's own run
# of it: `jbmcheck-campaign --diagnose` evaluates the condition through the
# same pipeline and adds the timeline and the notes, so its cost beyond the
# checker's is what the diagnostics themselves cost. Generates conditions of
# 10^6 packets and of 24 hours (4.32 x 10^6 packets of one frame), runs both
# programs on each (the best of `runs` wall times, the largest peak resident
# memory) and prints the ratios. Needs GNU time (/usr/bin/time, Debian package
# `time`). Usage: bench/diagnose.sh [build dir] [runs]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "<best wall s> <peak KB>" of `runs` runs of the command. The wall
# time comes from bash's microsecond clock (GNU time gives hundredths only),
# the peak from GNU time in separate runs.
measure() {
  local best="" peak=0 k start wall kb
  for k in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    wall=$(echo "$EPOCHREALTIME - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc -l)" = 1 ]; then best=$wall; fi
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || true
    kb=$(tail -n 1 "$work/peak")
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  echo "$best $peak"
}

printf '%-12s %10s %10s %10s %10s %8s %8s\n' packets "checker s" "diagnose s" "checker MB" \
  "diagnose MB" "x time" "x memory"
for packets in 1000000 4320000; do
  dir="$work/c$packets"
  "$build/tools/jbmcheck-simulate" --out "$dir" --packets "$packets" --seed 7 >/dev/null
  cat "$dir"/*.txt >/dev/null  # into the page cache
  read -r checkerWall checkerKb <<<"$(cd "$dir" && measure "$build/jbmcheck" profile.txt 1 \
    netsim.txt 48 jbm.txt)"
  read -r diagnoseWall diagnoseKb <<<"$(cd "$dir" && measure "$build/jbmcheck-campaign" \
    --diagnose profile.txt 1 netsim.txt 48 jbm.txt)"
  printf '%-12s %10.2f %10.2f %10.1f %10.1f %8.2f %8.2f\n' "$packets" "$checkerWall" \
    "$diagnoseWall" "$(echo "$checkerKb / 1024" | bc -l)" "$(echo "$diagnoseKb / 1024" | bc -l)" \
    "$(echo "$diagnoseWall / $checkerWall" | bc -l)" "$(echo "$diagnoseKb / $checkerKb" | bc -l)"
  rm -rf "$dir"
done
