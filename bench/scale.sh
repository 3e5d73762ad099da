#!/usr/bin/env bash
# A campaign of many small conditions against its goals: `count` copies of
# the example condition that passes (default 10,000), run by xargs -P (the
# checker alone, all cores) and by jbmcheck-campaign with --no-diagnostics and
# with its diagnostics; the campaign process's own peak memory (VmHWM,
# sampled), the size of index.html, and a merge of the campaign run as 10
# shards. The folder is made under TMPDIR (tmpfs, /dev/shm, keeps the file
# system's own costs out). Usage: bench/scale.sh [build dir] [count]
set -eu
build=$(cd "${1:-build}" && pwd)
count=${2:-10000}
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

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
# peak COMMAND...: runs it, prints the wall s and its own peak resident KB.
peak() {
  local start hwm=0 v pid
  start=$(now)
  "$@" >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    v=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$v" ] && [ "$v" -gt "$hwm" ]; then hwm=$v; fi
    sleep 0.05
  done
  wait "$pid" || true
  echo "$(elapsed "$start" "$(now)") $hwm"
}

start=$(now)
ls -d "$work"/c*/ | xargs -P "$cores" -I{} sh -c \
  '"$0" "$1profile.txt" 1 "$1netsim.txt" 48 "$1jbm.txt" >/dev/null || [ $? -ne 255 ]' "$build/jbmcheck" {}
xargs_time=$(elapsed "$start" "$(now)")
read -r plain plainKb <<<"$(peak "$build/jbmcheck-campaign" --no-diagnostics -o "$work/plain" \
  "$work/conditions.csv")"
read -r full fullKb <<<"$(peak "$build/jbmcheck-campaign" -o "$work/full" "$work/conditions.csv")"
for k in $(seq 0 9); do
  "$build/jbmcheck-campaign" --shard "$k/10" -o "$work/shard$k" "$work/conditions.csv" \
    >/dev/null 2>&1 || true
done
read -r merge mergeKb <<<"$(peak "$build/jbmcheck-campaign" --merge -o "$work/merged" \
  "$work"/shard?)"

printf 'conditions %d, cores %d\n' "$count" "$cores"
printf '%-40s %8.2f s\n' "xargs -P $cores (jbmcheck alone)" "$xargs_time"
printf '%-40s %8.2f s %6.2fx xargs, peak %6.1f MB\n' \
  "jbmcheck-campaign --no-diagnostics" "$plain" "$(echo "$plain / $xargs_time" | bc -l)" \
  "$(echo "$plainKb / 1024" | bc -l)" \
  "jbmcheck-campaign" "$full" "$(echo "$full / $xargs_time" | bc -l)" \
  "$(echo "$fullKb / 1024" | bc -l)"
printf '%-40s %8.2f s, peak %6.1f MB\n' "jbmcheck-campaign --merge of 10 shards" "$merge" \
  "$(echo "$mergeKb / 1024" | bc -l)"
printf 'index.html %.1f MB, results.json %.1f MB\n' \
  "$(echo "$(wc -c <"$work/full/index.html") / 1048576" | bc -l)" \
  "$(echo "$(wc -c <"$work/full/results.json") / 1048576" | bc -l)"
