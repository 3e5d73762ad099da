#!/usr/bin/env bash
# The campaign's plausibility notes and diagnostics end to end: one generated
# condition per kind of note, each made wrong in the one way that raises it,
# and the four examples, which raise none, as one campaign; each condition's
# notes are exactly its own, its verdict and result line those of the checker
# run directly, and the diagnostics of the examples give back the numbers of
# their result lines. Then --explain of one example: its files, its
# index.html the condition's page, and a merge and a comparison of its
# report. results.json is read
# with python3 (skipped, status 77, without it). Usage:
#   notes_e2e.sh CAMPAIGN CHECKER SIMULATE EXAMPLES_DIR
set -u
campaign=$1
checker=$2
simulate=$3
examples=$4
if ! command -v python3 >/dev/null 2>&1; then
  echo "python3 is not installed: skipping the notes end to end"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# --- the conditions: generated ones, then changed so that each is wrong in one way
generate() {
  "$simulate" --out "$work/generated/$1" --packets 1000 "${@:2}" >/dev/null ||
    fail "generator: $*"
}
generate one --seed 11
generate other --seed 12
generate two --seed 13 --frames-per-packet 2
generate silences --seed 14 --sid 30
c=$work/c
cp -R "$examples" "$c"
rm -f "$c"/*/*.delayCdfPlot.* "$c/conditions.csv"
# condition FROM: a folder of its own holding the three files of generated/FROM
condition() { mkdir "$c/$1" && cp "$work/generated/$2/"{profile,netsim,jbm}.txt "$c/$1/"; }
condition wrong-profile one
cp "$work/generated/other/profile.txt" "$c/wrong-profile/"
condition half-profile one
head -n 500 "$work/generated/one/profile.txt" >"$c/half-profile/profile.txt"
condition wrong-frames two
condition wrong-sid silences
condition half-jbm one
jbm_lines=$(wc -l <"$work/generated/one/jbm.txt")
head -n $((1 + (jbm_lines - 1) / 2)) "$work/generated/one/jbm.txt" >"$c/half-jbm/jbm.txt"
# A blank line in the middle of the netSim trace: the checker reads the lines
# before it. The JBM trace keeps the frames of those (with frames the netSim
# trace does not hold the checker refuses the condition).
condition netsim-blank-line one
middle=$(($(wc -l <"$work/generated/one/netsim.txt") / 2))
awk -v middle=$middle '{ print } NR == middle { print "" }' "$work/generated/one/netsim.txt" \
  >"$c/netsim-blank-line/netsim.txt"
unread=$(awk -F';' -v middle=$middle 'NR == middle + 1 { print $2 }' \
  "$work/generated/one/netsim.txt")
awk -F';' -v unread="$unread" '$1 == unread { exit } { print }' "$work/generated/one/jbm.txt" \
  >"$c/netsim-blank-line/jbm.txt"

# name, framesPerPacket, sid, the kinds of the notes expected ("-" for none)
cat >"$work/expected.txt" <<'TABLE'
wrong-profile 1 48 profile-fit
half-profile 1 48 short-profile
wrong-frames 1 48 frames-per-packet
wrong-sid 1 40 sid-size
half-jbm 1 48 jbm-coverage
netsim-blank-line 1 48 reading-ended-early
passes 1 48 -
fails-delay 1 48 -
fails-jico 1 48 -
two-frames-per-packet 2 48 -
TABLE
echo "name,profile,framesPerPacket,netsim,sid,jbm" >"$c/conditions.csv"
while read -r name frames sid kinds; do
  echo "$name,$name/profile.txt,$frames,$name/netsim.txt,$sid,$name/jbm.txt" >>"$c/conditions.csv"
done <"$work/expected.txt"

# --- one campaign over all of them
(cd "$c" && "$campaign" -j 4 -o out conditions.csv >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" = 1 ] || fail "campaign: status $status, expected 1 ($(cat "$work/stderr"))"
tail -n 1 "$work/stderr" | grep -q -E -x '10 conditions: [0-9]+ passed, [0-9]+ failed, 0 errors, [0-9]+ with notes in .*' &&
  ! head -n -1 "$work/stderr" | grep -q -v -E '^(failed|note) ' || fail "campaign: standard error: $(cat "$work/stderr")"

# Each condition run directly, as the campaign ran it: its status and output.
while read -r name frames sid kinds; do
  (cd "$c" && "$checker" -v "$name/profile.txt" "$frames" "$name/netsim.txt" "$sid" "$name/jbm.txt" \
    >"$work/$name.out" 2>/dev/null)
  echo $? >"$work/$name.status"
done <"$work/expected.txt"

python3 - "$work" "$c/out" <<'PYTHON' || failed=1
import csv, json, sys

work, out = sys.argv[1], sys.argv[2]
failed = False
def fail(message):
    global failed
    print("FAIL: " + message)
    failed = True

expected = {}
with open(work + "/expected.txt") as table:
    for line in table:
        name, frames, sid, kinds = line.split()
        expected[name] = [] if kinds == "-" else kinds.split(",")

try:
    results = json.load(open(out + "/results.json"))
except (OSError, ValueError) as error:
    print("FAIL: results.json: %s" % error)
    sys.exit(1)
conditions = {c["name"]: c for c in results["conditions"]}
if sorted(conditions) != sorted(expected):
    fail("results.json holds %s" % sorted(conditions))
with open(out + "/results.csv", newline="") as f:
    rows = {row["name"]: row for row in csv.DictReader(f)}

for name, kinds in expected.items():
    c = conditions.get(name)
    if c is None:
        continue
    got = [note["kind"] for note in c["notes"]]
    if got != kinds:
        fail("%s: notes %s, expected %s: %s" % (name, got, kinds, [n["text"] for n in c["notes"]]))
    # Each note one line: what raised it, what may be wrong, what to check.
    for note in c["notes"]:
        text = note["text"]
        if "\n" in text or " may " not in text or "; check " not in text or (
                text.find(" may ") > text.rfind("; check ")):
            fail("%s: note %s does not say what may be wrong and what to check: %r" %
                 (name, note["kind"], text))
    if c["diagnosticsError"] != "":
        fail("%s: diagnosticsError %r" % (name, c["diagnosticsError"]))
    if c.get("diagnostics") is None:
        fail("%s: no diagnostics" % name)
    if rows.get(name, {}).get("notes") != str(len(kinds)):
        fail("%s: results.csv notes %r, expected %d" %
             (name, rows.get(name, {}).get("notes"), len(kinds)))
    # The verdicts and the result line are those of the checker run directly.
    status = open("%s/%s.status" % (work, name)).read().strip()
    lines = open("%s/%s.out" % (work, name)).read().splitlines()
    if c["status"] != status:
        fail("%s: status %s, the checker's %s" % (name, c["status"], status))
    if not lines or c.get("resultLine") != lines[-1]:
        fail("%s: result line %r, the checker's %r" % (name, c.get("resultLine"), lines[-1:]))
    verdicts = {l.split(":")[0].strip(): l.split(":")[1].strip() for l in lines if "criteria:" in l}
    if (c.get("delayVerdict"), c.get("jicoVerdict")) != (verdicts.get("delay criteria"),
                                                         verdicts.get("jico  criteria")):
        fail("%s: verdicts %s %s, the checker's %s" % (name, c.get("delayVerdict"),
                                                       c.get("jicoVerdict"), verdicts))

with_notes = sum(1 for kinds in expected.values() if kinds)
if results["summary"].get("withNotes") != with_notes:
    fail("summary.withNotes %r, expected %d" % (results["summary"].get("withNotes"), with_notes))

# The diagnostics give back the result line's numbers: the reserve and the
# JICO rate are fields 4 and 5 of the line, counted from its right end.
def fields(name):
    return conditions[name]["resultLine"].rsplit(";", 3)[1:]
if conditions.get("fails-delay", {}).get("diagnostics") is not None:
    margin = conditions["fails-delay"]["diagnostics"]["reserveAt"]["margin"]
    if "%.1f" % margin != fields("fails-delay")[0]:
        fail("fails-delay: reserveAt.margin %r, the result line's reserve %s" %
             (margin, fields("fails-delay")[0]))
if conditions.get("fails-jico", {}).get("diagnostics") is not None:
    jico = conditions["fails-jico"]["diagnostics"]["jico"]
    rate = (jico["inserted"] + jico["removed"] + jico["late"]) / jico["netSimEntries"] * 100.0
    if "%f" % rate != fields("fails-jico")[1]:
        fail("fails-jico: the JICO breakdown gives %f, the result line's rate %s" %
             (rate, fields("fails-jico")[1]))
    # Its worst burst of each kind, no more than all of that kind.
    bursts = jico.get("bursts", {})
    for kind in ("inserted", "removed", "late"):
        burst = bursts.get(kind, {})
        if sorted(burst) != ["mediaTime", "operations", "steps"] or not (
                0 < burst["operations"] <= conditions["fails-jico"][kind]):
            fail("fails-jico: the worst burst of %s: %r" % (kind, burst))
sys.exit(1 if failed else 0)
PYTHON
for kind in profile-fit short-profile frames-per-packet sid-size jbm-coverage reading-ended-early; do
  cat "$c"/out/conditions/*.html | grep -q -- "$kind" ||
    fail "no condition's page shows a note $kind"
done

# --- --explain: one condition, its report with its diagnostics
(cd "$c" && "$campaign" --explain fails-delay/profile.txt 1 fails-delay/netsim.txt 48 fails-delay/jbm.txt \
  -o explain >/dev/null 2>"$work/explain.err")
status=$?
[ "$status" = 1 ] || fail "--explain: status $status, expected 1 ($(cat "$work/explain.err"))"
for f in results.csv results.json results.xml index.html conditions/000000.html plots/000000.csv.gz \
  diagnostics/000000.json.gz; do
  [ -s "$c/explain/$f" ] || fail "--explain: no $f"
done
python3 - "$c/explain/results.json" "$(tail -n 1 "$work/fails-delay.out")" <<'PYTHON' || failed=1
import json, sys
try:
    conditions = json.load(open(sys.argv[1]))["conditions"]
except (OSError, ValueError) as error:
    print("FAIL: --explain: results.json: %s" % error)
    sys.exit(1)
if len(conditions) != 1:
    print("FAIL: --explain: %d conditions" % len(conditions))
    sys.exit(1)
c = conditions[0]
problems = []
if c.get("resultLine") != sys.argv[2]:
    problems.append("result line %r, the checker's %r" % (c.get("resultLine"), sys.argv[2]))
if c.get("notes") != [] or c.get("diagnosticsError") != "":
    problems.append("notes %r, diagnosticsError %r" % (c.get("notes"), c.get("diagnosticsError")))
reserve = (c.get("diagnostics") or {}).get("reserveAt", {})
if sorted(reserve) != ["cut", "margin", "percent", "refPlusMargin"]:
    problems.append("diagnostics.reserveAt %r" % reserve)
elif "%.1f" % reserve["margin"] != sys.argv[2].rsplit(";", 3)[1]:
    problems.append("reserveAt.margin %r" % reserve["margin"])
for problem in problems:
    print("FAIL: --explain: " + problem)
sys.exit(1 if problems else 0)
PYTHON
# index.html is the condition's page: it marks the reserve's quantile and
# draws the delay timeline, its section is that of conditions/000000.html
# (the page a merge copies) but for the link to a table, it links only files
# of the report, and shows nothing of a campaign's shards or conditions file.
for part in reserve-mark timeline jico-breakdown inputs; do
  grep -q "class=\"$part\"" "$c/explain/index.html" || fail "--explain: index.html has no $part"
done
grep -q '<h1 id="condition-name" data-outcome="failed">fails-delay/jbm.txt</h1>' \
  "$c/explain/index.html" || fail "--explain: index.html is not titled by its condition"
section() { sed -n '/^<section id="c0"/,/^<\/section>/p' "$1" | grep -v 'class="to-table"'; }
[ -n "$(section "$c/explain/index.html")" ] &&
  [ "$(section "$c/explain/index.html")" = "$(section "$c/explain/conditions/000000.html")" ] ||
  fail "--explain: index.html does not show the section of conditions/000000.html"
grep -q -i 'shard\|conditions file\|conditions-sha256\|class="neighbours"' \
  <(sed -n '/<body>/,$p' "$c/explain/index.html") && fail "--explain: index.html shows campaign facts"
links=$(grep -o '\(href\|src\)="[^"]*"' "$c/explain/index.html" | sed 's/^[a-z]*="//; s/"$//')
[ "$(echo "$links" | wc -l)" = 7 ] || fail "--explain: index.html links $(echo $links)"
# Its style and script are those of the condition pages, in their folder.
for shared in conditions/condition.css conditions/condition.js; do
  echo "$links" | grep -qx "$shared" || fail "--explain: index.html does not link $shared"
done
for link in $links; do
  case $link in
    ../* | /* | *index.html*) fail "--explain: index.html links $link, out of the report or to an index" ;;
  esac
  [ -f "$c/explain/$link" ] || fail "--explain: index.html links $link, which is not there"
done
# A merge and a comparison still read the report, as any of one condition.
"$campaign" --merge -o "$c/explain-merged" "$c/explain" >/dev/null 2>&1
status=$?
[ "$status" = 1 ] || fail "--merge of the --explain report: status $status"
grep -q '<a href="conditions/000000.html">fails-delay/jbm.txt</a>' "$c/explain-merged/index.html" ||
  fail "--merge of the --explain report: its index does not link the condition's page"
# The merge writes the style and script its pages share, as the shard's.
for shared in condition.css condition.js; do
  cmp -s "$c/explain/conditions/$shared" "$c/explain-merged/conditions/$shared" ||
    fail "--merge of the --explain report: no conditions/$shared as the shard's"
done
"$campaign" --compare -o "$c/explain-compared" "$c/explain" "$c/explain-merged" >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || fail "--compare of the --explain report and its merge: status $status"
# Without -o, into ./jbmcheck-report.
(cd "$c" && "$campaign" --explain passes/profile.txt 1 passes/netsim.txt 48 passes/jbm.txt \
  >/dev/null 2>&1)
status=$?
[ "$status" = 0 ] || fail "--explain passes: status $status"
[ -s "$c/jbmcheck-report/results.json" ] || fail "--explain passes: no jbmcheck-report/results.json"

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "campaign notes end to end: all checks passed"
exit $failed
