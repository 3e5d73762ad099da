#!/usr/bin/env bash
# A report read back is held to its own evidence, end to end: a row whose
# stored outcome was changed alone is refused by a merge (64), a comparison
# and --baseline (2), naming the row; a shard's page or plot copy that is not
# the one its results.json records is refused by a merge, naming the file;
# and a partial merge is compared only with --allow-partial, which the
# warning line and the page then say. Usage:
#   report_evidence_e2e.sh CAMPAIGN EXAMPLES_DIR
set -u
export LC_ALL=C
campaign=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
if ! command -v python3 >/dev/null; then
  echo "report_evidence_e2e: python3 not found, skipped"
  exit 77
fi

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
run() { (cd "$work" && "$campaign" "$@" >/dev/null 2>"$work/err"); }
# set_outcome FOLDER NAME OUTCOME: results.json's outcome of NAME alone made
# OUTCOME, as an editor of the file would.
set_outcome() {
  python3 - "$1/results.json" "$2" "$3" <<'PY'
import json, sys
path, name, outcome = sys.argv[1:]
results = json.load(open(path))
for row in results["conditions"]:
    if row["name"] == name:
        row["outcome"] = outcome
json.dump(results, open(path, "w"), indent=2)
PY
}

run -o whole ex/conditions.csv
for k in 0 1; do
  run --shard $k/2 -o shard$k ex/conditions.csv
  status=$?
  [ "$status" = 0 ] || [ "$status" = 1 ] || fail "shard $k/2: status $status ($(cat "$work/err"))"
done

# --- a failed row recorded as passed: every reader refuses it
cp -R "$work/shard1" "$work/forged1"
set_outcome "$work/forged1" fails-delay passed
row_error="the condition at position 1 (fails-delay): its outcome is passed, but its status 1, verdicts and result line make it failed"
run --merge -o merged shard0 forged1
status=$?
[ "$status" = 64 ] || fail "merge of a forged outcome: status $status, expected 64"
grep -qxF "jbmcheck-campaign: forged1/results.json: $row_error" "$work/err" ||
  fail "merge of a forged outcome: $(cat "$work/err")"
[ -e "$work/merged" ] && fail "merge of a forged outcome: a report was written"
cp -R "$work/whole" "$work/forged"
set_outcome "$work/forged" fails-delay passed
run --compare -o cmp whole forged
status=$?
[ "$status" = 2 ] || fail "comparison with a forged outcome: status $status, expected 2"
grep -qxF "jbmcheck-campaign: candidate report: forged/results.json: $row_error" "$work/err" ||
  fail "comparison with a forged outcome: $(cat "$work/err")"
[ -e "$work/cmp/index.html" ] && fail "comparison with a forged outcome: a comparison was written"
run --baseline forged -o again ex/conditions.csv
status=$?
[ "$status" = 2 ] || fail "--baseline with a forged outcome: status $status, expected 2"
grep -qxF "jbmcheck-campaign: baseline report: forged/results.json: $row_error" "$work/err" ||
  fail "--baseline with a forged outcome: $(cat "$work/err")"
[ -e "$work/again" ] && fail "--baseline with a forged outcome: the campaign ran"

# --- copies that are not the ones their shard recorded
cp -R "$work/shard0" "$work/pages0"
cp "$work/pages0/conditions/000002.html" "$work/pages0/conditions/000000.html"
run --merge -o merged pages0 shard1
status=$?
[ "$status" = 64 ] || fail "another condition's page: status $status, expected 64"
grep -qxF "jbmcheck-campaign: pages0/conditions/000000.html is not the copy its report's results.json records for position 0: passes (its SHA-256 differs)" \
  "$work/err" || fail "another condition's page: $(cat "$work/err")"
cp -R "$work/shard0" "$work/plots0"
{ zcat "$work/shard0/plots/000000.csv.gz" | head -1; zcat "$work/shard0/plots/000002.csv.gz" | sed 1d; } |
  gzip -n >"$work/plots0/plots/000000.csv.gz"
run --merge -o merged plots0 shard1
status=$?
[ "$status" = 64 ] || fail "a plot copy with another's rows: status $status, expected 64"
grep -qxF "jbmcheck-campaign: plots0/plots/000000.csv.gz is not the copy its report's results.json records for position 0: passes (its SHA-256 differs)" \
  "$work/err" || fail "a plot copy with another's rows: $(cat "$work/err")"
run --merge -o merged shard0 shard1
status=$?
[ "$status" = 1 ] || fail "merge of both shards: status $status ($(cat "$work/err"))"

# --- a partial merge as a side of a comparison
run --merge --allow-partial -o part shard0
run --compare -o cmp whole part
status=$?
[ "$status" = 2 ] || fail "comparison with a partial merge: status $status, expected 2"
grep -qxF "jbmcheck-campaign: candidate report: part/results.json is a partial merge, without shards 1 of its campaign; --allow-partial compares it; nothing compared" \
  "$work/err" || fail "comparison with a partial merge: $(cat "$work/err")"
[ -e "$work/cmp/index.html" ] && fail "comparison with a partial merge: a comparison was written"
run --compare --allow-partial -o cmp whole part
status=$?
[ "$status" = 0 ] || fail "--allow-partial comparison: status $status, expected 0 ($(cat "$work/err"))"
grep -qxF "warning: the candidate is a partial merge, without shard 1 of its campaign, whose conditions show as removed" \
  "$work/err" || fail "--allow-partial comparison: $(cat "$work/err")"
grep -q 'id="partial-merge"[^>]*>Note: the candidate is a partial merge, without shard 1 of its campaign' \
  "$work/cmp/index.html" || fail "--allow-partial comparison: the page does not say it"
run --baseline part -o again ex/conditions.csv
status=$?
[ "$status" = 2 ] || fail "--baseline of a partial merge: status $status, expected 2"
grep -qF "baseline report: part/results.json is a partial merge" "$work/err" ||
  fail "--baseline of a partial merge: $(cat "$work/err")"
[ -e "$work/again" ] && fail "--baseline of a partial merge: the campaign ran"
run --baseline part --allow-partial -o again ex/conditions.csv
status=$?
[ "$status" = 0 ] || fail "--baseline --allow-partial: status $status, expected 0 ($(cat "$work/err"))"
grep -qxF "warning: the baseline is a partial merge, without shard 1 of its campaign, whose conditions show as added" \
  "$work/err" || fail "--baseline --allow-partial: $(cat "$work/err")"

exit $failed
