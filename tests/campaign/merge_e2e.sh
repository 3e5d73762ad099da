#!/usr/bin/env bash
# The merge of real shards: a conditions file of the examples and a condition
# whose name, label, label name and paths are not UTF-8, run whole and in four
# shards. Missing shards are refused unless --allow-partial, which records
# them; shards of another conditions file and copies put in another's place
# are refused; the merge of all four is the whole campaign, byte for byte but
# for the seconds. Usage:
#   merge_e2e.sh CAMPAIGN EXAMPLES_DIR
set -u
export LC_ALL=C  # bytes, not characters, in grep and sed
campaign=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
if ! command -v python3 >/dev/null; then
  echo "merge_e2e: python3 not found, skipped"
  exit 77
fi

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
cafe=$(printf 'caf\351')  # "café" in Latin-1: not UTF-8
mkdir "$work/ex/d$cafe" && cp "$work/ex/passes/"{profile,netsim,jbm}.txt "$work/ex/d$cafe/"
{
  printf 'name,profile,framesPerPacket,netsim,sid,jbm,r\344te\n'
  printf 'passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,adaptive\n'
  printf 'fails-delay,fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt,deep\n'
  printf 'fails-jico,fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,nervous\n'
  printf 'two frames,two-frames-per-packet/profile.txt,2,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,adaptive\n'
  printf '%s,d%s/profile.txt,1,d%s/netsim.txt,48,d%s/jbm.txt,\377\n' "$cafe" "$cafe" "$cafe" "$cafe"
} >"$work/ex/c.csv"
# The same conditions but a label: another conditions file.
sed '2s/adaptive/fixed/' "$work/ex/c.csv" >"$work/ex/other.csv"

run() { (cd "$work" && "$campaign" "$@" >/dev/null 2>"$work/err"); }

run -o single ex/c.csv
status=$?
[ "$status" = 1 ] || fail "single run: status $status ($(cat "$work/err"))"
for k in 0 1 2 3; do
  run --shard $k/4 -o shard$k ex/c.csv
  status=$?
  [ "$status" = 0 ] || [ "$status" = 1 ] || fail "shard $k/4: status $status ($(cat "$work/err"))"
done
run --shard 1/4 -o other1 ex/other.csv

# --- shards missing: refused, naming them; merged with --allow-partial
run --merge -o m03 shard0 shard3
status=$?
[ "$status" = 64 ] || fail "shards 0 and 3 of 4: status $status, expected 64"
grep -qx 'jbmcheck-campaign: shards 1/4 and 2/4 are missing (--allow-partial merges the others)' \
  "$work/err" || fail "shards 0 and 3 of 4: $(cat "$work/err")"
[ -e "$work/m03" ] && fail "shards 0 and 3 of 4: a report was written"
run --merge --allow-partial -o partial shard0 shard3
status=$?
[ "$status" = 0 ] || fail "--allow-partial: status $status, expected 0 ($(cat "$work/err"))"
python3 - "$work/partial/results.json" <<'PY' || failed=1
import json, sys
results = json.load(open(sys.argv[1]))
shard = results["campaign"]["shard"]
checks = [
    (results["partial"] is True, "partial %r" % results["partial"]),
    (results["missingShards"] == [1, 2], "missingShards %r" % results["missingShards"]),
    ((shard["index"], shard["count"], shard["conditionsInFile"]) == (0, 1, 5), "shard %r" % shard),
    ([c["position"] for c in results["conditions"]] == [0, 3, 4],
     "positions %r" % [c["position"] for c in results["conditions"]]),
]
for ok, what in checks:
    if not ok:
        print("FAIL: --allow-partial: results.json:", what)
sys.exit(0 if all(ok for ok, _ in checks) else 1)
PY
run --allow-partial -o nothing ex/c.csv
[ $? = 64 ] || fail "--allow-partial without --merge: not a usage error"
grep -qx 'jbmcheck-campaign: --allow-partial goes with --merge, --compare or --baseline' "$work/err" ||
  fail "--allow-partial without --merge: $(cat "$work/err")"

# --- a shard of another conditions file
run --merge -o mixed shard0 other1 shard2 shard3
status=$?
[ "$status" = 64 ] || fail "another conditions file: status $status, expected 64"
grep -q '^jbmcheck-campaign: shard0 and other1 are shards of different conditions files (SHA-256 [0-9a-f]\{64\} and [0-9a-f]\{64\})$' \
  "$work/err" || fail "another conditions file: $(cat "$work/err")"

# --- copies put in each other's place
cp -R "$work/shard0" "$work/swapped"
(cd "$work/swapped/diagnostics" && mv 000000.json.gz x && mv 000004.json.gz 000000.json.gz && mv x 000004.json.gz)
run --merge -o m shard1 shard2 shard3 swapped
status=$?
[ "$status" = 64 ] || fail "swapped diagnostics copies: status $status, expected 64"
grep -qxF 'jbmcheck-campaign: swapped/diagnostics/000000.json.gz names position 4: caf\xe9 instead of position 0: passes' \
  "$work/err" || fail "swapped diagnostics copies: $(cat "$work/err")"
rm -r "$work/swapped" && cp -R "$work/shard0" "$work/swapped"
(cd "$work/swapped/plots" && mv 000000.csv.gz x && mv 000004.csv.gz 000000.csv.gz && mv x 000004.csv.gz)
run --merge -o m shard1 shard2 shard3 swapped
[ $? = 64 ] || fail "swapped plot copies: not refused"
grep -qxF 'jbmcheck-campaign: swapped/plots/000000.csv.gz names position 4: caf\xe9 instead of position 0: passes' \
  "$work/err" || fail "swapped plot copies: $(cat "$work/err")"

# --- all four shards: the whole campaign, the bytes that are not UTF-8 kept
run --merge -o merged shard2 shard0 shard3 shard1
status=$?
[ "$status" = 1 ] || fail "merge: status $status, expected 1 ($(cat "$work/err"))"
without_seconds() { sed 's/,[0-9.]*\r$//' "$1"; }
cmp -s <(without_seconds "$work/single/results.csv") <(without_seconds "$work/merged/results.csv") ||
  fail "merge: results.csv differs: $(diff <(without_seconds "$work/single/results.csv" | od -c) \
    <(without_seconds "$work/merged/results.csv" | od -c) | head)"
grep -c "$cafe" "$work/merged/results.csv" | grep -qx 1 || fail "merge: no row of $(printf %q "$cafe")"
grep -q "$(printf 'r\344te')" "$work/merged/results.csv" || fail "merge: the label name lost its bytes"
diff -r "$work/single/plots" "$work/merged/plots" >/dev/null || fail "merge: plot copies differ"
diff -r "$work/single/diagnostics" "$work/merged/diagnostics" >/dev/null ||
  fail "merge: diagnostics copies differ"
python3 - "$work/merged/results.json" "$work/merged/plots/000004.csv.gz" \
  "$work/merged/diagnostics/000004.json.gz" <<'PY' || failed=1
import gzip, json, sys
results = json.load(open(sys.argv[1]))
row = results["conditions"][4]
heading = gzip.open(sys.argv[2], "rb").readline()
copy = json.loads(gzip.open(sys.argv[3], "rb").read())
checks = [
    (results["partial"] is False and results["missingShards"] == [], "partial, missingShards"),
    (results["campaign"]["shard"]["count"] == 1, "shard %r" % results["campaign"]["shard"]),
    (row["name"] == "caf\ufffd" and row["nameBytes"] == "caf\\xe9", "name %r" % row),
    (row["labelsBytes"] == ["\\xff"], "labelsBytes %r" % row.get("labelsBytes")),
    (results["labelsBytes"] == ["r\\xe4te"], "labelsBytes %r" % results.get("labelsBytes")),
    (row["arguments"]["jbmBytes"] == "dcaf\\xe9/jbm.txt", "arguments %r" % row["arguments"]),
    (heading == b"# position 4: caf\\xe9\n", "plot copy heading %r" % heading),
    ((copy["position"], copy["nameBytes"]) == (4, "caf\\xe9"), "diagnostics copy %r" % copy),
]
for ok, what in checks:
    if not ok:
        print("FAIL: merge: results.json:", what)
sys.exit(0 if all(ok for ok, _ in checks) else 1)
PY

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "merge_e2e: all checks passed"
exit $failed
