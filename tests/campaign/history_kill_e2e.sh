#!/usr/bin/env bash
# A campaign killed by SIGKILL while it records leaves no part of itself in
# the history: strace kills the recording at its first write to the store,
# at a write halfway through its transaction and at its last write (after
# its commit: then it is whole), and the store
# then holds the campaigns before it whole, opens, and records it anew.
# Skipped (status 77) without strace or python3. Usage:
#   history_kill_e2e.sh CAMPAIGN SIMULATE
set -u
campaign=$1
simulate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for tool in strace python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "history_kill_e2e: $tool not found, skipped"
    exit 77
  fi
done
if ! strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:retval=0:when=60000 true 2>/dev/null; then
  echo "history_kill_e2e: strace cannot trace or inject here, skipped"
  exit 77
fi
. "$(dirname "$0")/history_common.sh"

# A report of 1000 small conditions (hard links, each jbm trace a folder of
# its own), and one of four to record first.
"$simulate" --out "$work/g/base" --packets 100 >/dev/null
{
  printf 'name,profile,framesPerPacket,netsim,sid,jbm\n'
  for i in $(seq 1 1000); do
    mkdir -p "$work/g/$i" && ln "$work/g/base/jbm.txt" "$work/g/$i/jbm.txt"
    printf 'c%d,g/base/profile.txt,1,g/base/netsim.txt,48,g/%d/jbm.txt\n' "$i" "$i"
  done
} >"$work/big.csv"
"$campaign" -o "$work/big" --no-diagnostics "$work/big.csv" 2>/dev/null
head -5 "$work/big.csv" >"$work/small.csv"
"$campaign" -o "$work/small" --no-diagnostics "$work/small.csv" 2>/dev/null

# How many writes the record of the big report makes into a store that
# already has its tables.
"$campaign" --history "$work/count.db" --import "$work/small" 2>/dev/null
writes=$(strace -e trace=pwrite64 -o "$work/trace" "$campaign" --history "$work/count.db" \
  --import "$work/big" 2>/dev/null; grep -c 'pwrite64(' "$work/trace")
[ "$writes" -gt 10 ] || fail "the record writes the store ($writes writes)"

for when in 1 $((writes / 2)) "$writes"; do
  db="$work/kill-$when.db"
  "$campaign" --history "$db" --import "$work/small" 2>/dev/null
  (strace -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when="$when" \
    "$campaign" --history "$db" --import "$work/big") 2>/dev/null
  status=$?
  [ "$status" -ne 0 ] || fail "write $when: killed (status $status)"
  rows=$(sql "$db" 'SELECT count(*), sum(condition_count) FROM campaigns')
  conditions=$(sql "$db" 'SELECT count(*) FROM conditions')
  # Whole or not at all: a kill at the last write comes after the commit
  # (the write of the wal-index), which leaves the campaign whole; before
  # the commit's frame nothing of it is there.
  case $when in
    "$writes") [ "$rows/$conditions" = "1|4/4" ] || [ "$rows/$conditions" = "2|1004/1004" ] ||
        fail "write $when: the campaign whole or not at all ($rows, $conditions)" ;;
    *) [ "$rows/$conditions" = "1|4/4" ] || fail "write $when: only the first campaign ($rows, $conditions)" ;;
  esac
  [ "$(sql "$db" 'PRAGMA integrity_check')" = ok ] || fail "write $when: the store is whole"
  "$campaign" --history "$db" --import "$work/big" 2>"$work/err" ||
    fail "write $when: recorded anew: $(cat "$work/err")"
  [ "$(sql "$db" 'SELECT count(*) FROM conditions')" = 1004 ] || fail "write $when: all of it"
done

# A whole campaign killed while it records, after its report is in place.
db="$work/campaign.db"
"$campaign" --history "$db" --import "$work/small" 2>/dev/null
# Only the campaign's own process is traced: the checker's runs write no
# store.
(strace -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=$((writes / 2)) \
  "$campaign" -o "$work/again" --no-diagnostics --history "$db" "$work/big.csv") 2>/dev/null
[ -f "$work/again/results.json" ] || fail "the campaign's report is in place"
[ "$(sql "$db" 'SELECT count(*) FROM conditions')" = 4 ] || fail "nothing of the killed campaign"

exit $failed
