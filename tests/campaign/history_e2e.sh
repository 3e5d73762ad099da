#!/usr/bin/env bash
# The history in an SQLite file: thirty campaigns recorded as they finish,
# the trend naming the build where a condition first failed and the last it
# passed, the drift gate naming the condition whose reserve shrinks, a report
# recorded twice not doubled, kept reports imported, a store of another
# schema version or no database at all refused with its status while the
# report stays as written, and eight campaigns recording into one new file at
# once losing no row. Usage:
#   history_e2e.sh CAMPAIGN SIMULATE
set -u
campaign=$1
simulate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
if ! command -v python3 >/dev/null; then
  echo "history_e2e: python3 not found, skipped"
  exit 77
fi
. "$(dirname "$0")/history_common.sh"

# Thirty builds, each recorded by its campaign.
history_store="$work/h.db"
make_builds 30 "$work/b"
history_store=
[ "$(sql "$work/h.db" 'SELECT count(*), sum(condition_count) FROM campaigns')" = "30|120" ] ||
  fail "thirty campaigns of four conditions: $(sql "$work/h.db" 'SELECT count(*) FROM campaigns')"
[ "$(sql "$work/h.db" 'SELECT count(*) FROM conditions')" = 120 ] || fail "120 condition rows"
[ "$(sql "$work/h.db" 'PRAGMA journal_mode')" = wal ] || fail "the store is in WAL mode"
grep -q "recorded .*report-12 in the history .*: build build-12, 4 conditions" "$work/b/err-12" ||
  fail "the record is named: $(cat "$work/b/err-12")"
[ "$(sql "$work/h.db" "SELECT build, outcome FROM conditions JOIN campaigns ON id = campaign_id WHERE name = 'deepening' AND build IN ('build-11', 'build-12') ORDER BY build")" = \
  "$(printf 'build-11|passed\nbuild-12|failed')" ] || fail "the rows hold each build's outcome"

# The trend and the gate.
"$campaign" --trend "$work/h.db" -o "$work/t" --drift 5 --over 10 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "the drift gate fails (status $status): $(cat "$work/err")"
grep -q '^drifted shrinking: reserve fell by 9.0 ms over builds build-21 to build-30$' "$work/err" ||
  fail "the shrinking condition is named: $(cat "$work/err")"
[ "$(grep -c '^drifted ' "$work/err")" = 1 ] || fail "only it drifted: $(cat "$work/err")"
csv="$work/t/trend.csv"
[ "$(csv_field "$csv" deepening lastPass)" = build-11 ] || fail "deepening last passed in build-11"
[ "$(csv_field "$csv" deepening firstFailure)" = build-12 ] || fail "and first failed in build-12"
[ "$(csv_field "$csv" deepening stepFrom)-$(csv_field "$csv" deepening stepTo)" = build-11-build-12 ] ||
  fail "its largest step is between build-11 and build-12"
[ "$(csv_field "$csv" shrinking firstFailure)" = "" ] || fail "shrinking passes in its latest build"
[ "$(csv_field "$csv" shrinking reserveFallMs)" = 9.0 ] || fail "shrinking fell 9 ms over 10 builds"
[ "$(csv_field "$csv" shrinking largestStepMs)" = -1.0 ] || fail "by 1 ms a build"
[ "$(csv_field "$csv" steady largestStepMs)" = "" ] || fail "steady has no step"
[ "$(grep -c '^[0-9]*,reseeded,' "$csv")" = 2 ] || fail "reseeded has two lines"
[ "$(csv_field "$csv" reseeded inputsChanged)/$(csv_field "$csv" reseeded firstBuild)" = yes/build-20 ] ||
  fail "its second, marked, from build-20"
[ "$(ls "$work/t/conditions" | wc -l)" = 5 ] || fail "a page per line"
python3 - "$work/t/trend.json" <<'PY' || fail "trend.json holds the lines and the pass rates"
import json, sys
t = json.load(open(sys.argv[1]))
assert len(t['builds']) == 30 and t['builds'][11] == 'build-12'
deep = [l for l in t['lines'] if l['name'] == 'deepening'][0]
assert deep['lastPass'] == 'build-11' and deep['firstFailure'] == 'build-12', deep
assert [p['outcome'] for p in deep['points']] == ['passed'] * 11 + ['failed'] * 19
rates = {(r['label'], r['value']): r for r in t['passRates']}
one = rates[('fpp', '1')]
assert one['total'][10] == 3 and one['passed'][10] == 3 and one['passed'][11] == 2, one
PY
"$campaign" --trend "$work/h.db" -o "$work/t" --jico-drift 0.5 --over 10 2>"$work/err"
[ $? = 0 ] || fail "no JICO rate rose half a point: $(cat "$work/err")"
"$campaign" --trend "$work/h.db" -o "$work/t5" --last 5 --label fpp=2 2>"$work/err"
[ $? = 0 ] && [ "$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); print(len(t["builds"]), [l["name"] for l in t["lines"]])' "$work/t5/trend.json")" = "5 ['steady']" ] ||
  fail "--last 5 --label fpp=2: $(cat "$work/err")"

# A report recorded twice is not doubled; kept reports are imported, each
# named by its folder or its --build.
"$campaign" --history "$work/h.db" --import "$work/b/report-30" 2>"$work/err"
[ $? = 0 ] && grep -q '^warning: the report .* is already in the history .*; not recorded again$' "$work/err" ||
  fail "a second record is refused with a warning: $(cat "$work/err")"
[ "$(sql "$work/h.db" 'SELECT count(*) FROM campaigns')" = 30 ] || fail "not doubled"
"$campaign" --history "$work/i.db" --import "$work/b/report-01" "$work/b/report-02" 2>"$work/err" &&
  [ "$(sql "$work/i.db" 'SELECT build FROM campaigns ORDER BY id' | tr '\n' ' ')" = "report-01 report-02 " ] ||
  fail "imports named by their folders: $(cat "$work/err")"
"$campaign" --history "$work/j.db" --build x --build y --import "$work/b/report-01" "$work/b/report-02" 2>"$work/err" &&
  [ "$(sql "$work/j.db" 'SELECT build FROM campaigns ORDER BY id' | tr '\n' ' ')" = "x y " ] ||
  fail "imports named by --build: $(cat "$work/err")"
"$campaign" --history "$work/j.db" --build x --import "$work/b/report-01" "$work/b/report-02" 2>"$work/err"
[ $? = 64 ] || fail "one --build for two reports is a usage error"
"$campaign" --history "$work/k.db" --import "$work/b/report-01" "$work/nothing" 2>"$work/err"
[ $? = 2 ] && grep -q 'cannot import .*nothing.*; 1 of 2 recorded' "$work/err" &&
  [ "$(sql "$work/k.db" 'SELECT count(*) FROM campaigns')" = 1 ] ||
  fail "an unreadable report stops the import: $(cat "$work/err")"
CI_COMMIT_SHA=abc123 "$campaign" -o "$work/ci" --no-diagnostics --history "$work/k.db" \
  "$work/b/inputs-01/conditions.csv" 2>/dev/null
[ "$(sql "$work/k.db" 'SELECT build FROM campaigns ORDER BY id DESC LIMIT 1')" = abc123 ] ||
  fail "the build from CI_COMMIT_SHA"

# Another schema version, no database, tables of something else: refused
# with status 4 after the report is in place.
cp "$work/h.db" "$work/v99.db"
sql "$work/v99.db" 'UPDATE jbmcheck_history SET schema_version = 99' >/dev/null
sql "$work/v99.db" 'PRAGMA wal_checkpoint' >/dev/null
printf 'not a database\n' >"$work/text.db"
sql "$work/other.db" 'CREATE TABLE t (x)' >/dev/null
for store in v99.db text.db other.db; do
  rm -rf "$work/r"
  "$campaign" -o "$work/r" --no-diagnostics --history "$work/$store" \
    "$work/b/inputs-01/conditions.csv" 2>"$work/err"
  status=$?
  [ "$status" = 4 ] || fail "$store: status 4, not $status"
  [ -f "$work/r/results.json" ] || fail "$store: the report stays"
  grep -q "^jbmcheck-campaign: history .*$store: .*; the report stays as written, nothing recorded$" "$work/err" ||
    fail "$store: the message: $(cat "$work/err")"
done
grep -q 'schema version 99, not 1 (written by a newer jbmcheck-campaign)' <(
  "$campaign" --trend "$work/v99.db" -o "$work/t99" 2>&1) || fail "the trend refuses version 99"
"$campaign" --trend "$work/missing.db" -o "$work/tm" 2>"$work/err"
[ $? = 4 ] && [ ! -e "$work/missing.db" ] || fail "a missing store is not made by --trend"
[ "$(sql "$work/v99.db" 'SELECT count(*) FROM campaigns')" = 30 ] || fail "the refused store unchanged"

# A store in the output folder would go with the folder: refused before any run.
cp "$work/h.db" "$work/b/report-01/h.db"
"$campaign" -o "$work/b/report-01" --force --no-diagnostics --history "$work/b/report-01/h.db" \
  "$work/b/inputs-01/conditions.csv" 2>"$work/err"
[ $? = 64 ] && grep -q 'holds an input of the campaign.*h.db; nothing run' "$work/err" ||
  fail "a store in the output folder: $(cat "$work/err")"

# Eight campaigns recording into one new file at once.
for k in 1 2 3 4 5 6 7 8; do
  "$campaign" -o "$work/p$k" --no-diagnostics -j 1 --history "$work/eight.db" --build "p$k" \
    "$work/b/inputs-0$k/conditions.csv" 2>"$work/err-p$k" &
done
wait
[ "$(sql "$work/eight.db" 'SELECT count(*), count(DISTINCT build) FROM campaigns')" = "8|8" ] ||
  fail "eight campaigns: $(cat "$work"/err-p*)"
[ "$(sql "$work/eight.db" 'SELECT count(*) FROM conditions')" = 32 ] || fail "no row lost"

exit $failed
