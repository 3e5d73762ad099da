#!/usr/bin/env bash
# The history's costs on the machine's disk (bench/README.md, "The history
# of campaigns"): recording a 10,000-condition campaign into an SQLite file
# (its report's results.json read back, one transaction of 10,001 rows,
# committed to disk), and the trend of 100 builds of 1,000 conditions (the
# store read whole, the lines followed, index.html, a page per line,
# trend.csv and trend.json written), with the index's size. The 100 builds
# are made from one real campaign's rows, copied into the store a build at
# a time with their numbers moved (a walk of the reserve, one condition
# failing from build 60), since 100 real campaigns would take minutes.
# Usage: bench/history.sh [build dir] (default: build); needs python3.
set -eu
build=${1:-build}
campaign="$build/jbmcheck-campaign"
simulate="$build/tools/jbmcheck-simulate"
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmcheck-history-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "scratch folder: $work on $(df --output=source "$work" | tail -1)"

make_report() {  # N DIR: a campaign of N small conditions (100 packets each)
  local n=$1 dir=$2 i
  "$simulate" --out "$dir/g/base" --packets 100 >/dev/null
  {
    printf 'name,profile,framesPerPacket,netsim,sid,jbm,group\n'
    for i in $(seq 1 "$n"); do
      mkdir -p "$dir/g/$i" && ln "$dir/g/base/jbm.txt" "$dir/g/$i/jbm.txt"
      printf 'c%05d,g/base/profile.txt,1,g/base/netsim.txt,48,g/%d/jbm.txt,%d\n' "$i" "$i" $((i % 10))
    done
  } >"$dir/conditions.csv"
  "$campaign" -o "$dir/report" --no-diagnostics "$dir/conditions.csv" 2>/dev/null || [ $? = 1 ]
}

now() { date +%s.%N; }
mkdir "$work/big" "$work/small"
make_report 10000 "$work/big"
make_report 4 "$work/small"
best=
for run in 1 2 3; do
  rm -f "$work/r.db"*
  "$campaign" --history "$work/r.db" --import "$work/small/report" 2>/dev/null
  start=$(now)
  "$campaign" --history "$work/r.db" --import "$work/big/report" 2>/dev/null
  took=$(echo "$(now) - $start" | bc)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
done
printf 'recording 10,000 conditions (SQLite, best of 3): %.3f s\n' "$best"
# With JBMCHECK_BENCH_POSTGRES set to a postgresql:// URI of an empty
# database, the same into it, once: a report is recorded once per store.
if [ -n "${JBMCHECK_BENCH_POSTGRES:-}" ]; then
  "$campaign" --history "$JBMCHECK_BENCH_POSTGRES" --import "$work/small/report" 2>/dev/null || true
  start=$(now)
  "$campaign" --history "$JBMCHECK_BENCH_POSTGRES" --import "$work/big/report" 2>/dev/null
  printf 'recording 10,000 conditions (PostgreSQL, once): %.3f s\n' "$(echo "$(now) - $start" | bc)"
fi

make_report 1000 "$work/k"
rm -f "$work/t.db"*
"$campaign" --history "$work/t.db" --build b000 --import "$work/k/report" 2>/dev/null
python3 - "$work/t.db" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
random.seed(1)
campaign = db.execute('SELECT * FROM campaigns WHERE id = 1').fetchone()
rows = db.execute('SELECT * FROM conditions WHERE campaign_id = 1').fetchall()
cols = [d[0] for d in db.execute('SELECT * FROM conditions LIMIT 1').description]
ccols = [d[0] for d in db.execute('SELECT * FROM campaigns LIMIT 1').description]
walk = {r[cols.index('position')]: r[cols.index('reserve')] for r in rows}
for b in range(1, 100):
    c = list(campaign)
    c[ccols.index('id')] = b + 1
    c[ccols.index('report_id')] = '%032x' % (b + 1)
    c[ccols.index('build')] = 'b%03d' % b
    db.execute('INSERT INTO campaigns VALUES (%s)' % ','.join('?' * len(c)), c)
    for r in rows:
        r = list(r)
        p = r[cols.index('position')]
        walk[p] += random.uniform(-0.5, 0.5)
        r[cols.index('campaign_id')] = b + 1
        r[cols.index('reserve')] = walk[p] if not (p == 0 and b >= 60) else -20.0
        if p == 0 and b >= 60:
            r[cols.index('outcome')] = 'failed'
        db.execute('INSERT INTO conditions VALUES (%s)' % ','.join('?' * len(r)), r)
db.commit()
PY
best=
for run in 1 2 3; do
  start=$(now)
  "$campaign" --trend "$work/t.db" -o "$work/trend" --drift 5 --over 10 2>/dev/null || [ $? = 1 ]
  took=$(echo "$(now) - $start" | bc)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
done
printf 'trend of 100 builds x 1,000 conditions (best of 3): %.3f s\n' "$best"
printf 'its index.html: %.2f MB; trend.json %.2f MB; trend.csv %.2f MB\n' \
  "$(echo "$(stat -c %s "$work/trend/index.html") / 1048576" | bc -l)" \
  "$(echo "$(stat -c %s "$work/trend/trend.json") / 1048576" | bc -l)" \
  "$(echo "$(stat -c %s "$work/trend/trend.csv") / 1048576" | bc -l)"
