#!/usr/bin/env bash
# The campaign as the gate of a build, on eight generated conditions: three
# mistaken in a way only a note shows (a JBM trace cut to half its lines, a
# trace of two frames per packet checked with framesPerPacket 1, another
# condition's profile), a deep and a nervous buffer that fail, and three that
# pass. --strict makes the notes count, --allow-note leaves a kind out, and
# every output of a report says what its status says: the three are noted in
# the summary line, results.json, results.csv, results.xml (read with
# junitparser: its errors count the three) and the page (in headless
# Chromium where it is installed: the rows and the cards), also after a merge
# of shards run with --strict. Without --strict the page's message column
# shows each note. --baseline against the campaign without the mistakes
# regresses the cut trace by its new note (status 1), the two whose inputs
# differ are not judged but under --strict, and --allow-note jbm-coverage
# takes the regression out. The log names each condition, and the records identify every input
# and the checker by their SHA-256, which sha256sum -c agrees with.
# results.json is read with /usr/bin/python3 (skipped, status 77, without it
# or sha256sum). Usage:
#   gate_e2e.sh CAMPAIGN CHECKER SIMULATE
set -u
campaign=$1
checker=$2
simulate=$3
python=/usr/bin/python3
if ! [ -x "$python" ] || ! command -v sha256sum >/dev/null 2>&1; then
  echo "python3 or sha256sum is not installed: skipping the gate end to end"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

generate() {  # NAME OPTION...: a condition of 1000 packets into $work/c/NAME
  "$simulate" --out "$work/c/$1" --packets 1000 "${@:2}" >/dev/null || fail "generator: $*"
}
generate clean --seed 11
generate cut --seed 11
generate frames --seed 13 --frames-per-packet 2
generate wrongprofile --seed 12
generate deep --seed 15 --buffer deep
generate nervous --seed 16 --buffer nervous
generate two --seed 17 --frames-per-packet 2
generate silences --seed 14 --sid 30
# The mistakes; the baseline's conditions file names the files without them.
mv "$work/c/cut/jbm.txt" "$work/c/cut/whole-jbm.txt"
lines=$(wc -l <"$work/c/cut/whole-jbm.txt")
head -n $((1 + (lines - 1) / 2)) "$work/c/cut/whole-jbm.txt" >"$work/c/cut/jbm.txt"
mv "$work/c/wrongprofile/profile.txt" "$work/c/wrongprofile/own-profile.txt"
cp "$work/c/clean/profile.txt" "$work/c/wrongprofile/profile.txt"
{
  echo "name,profile,framesPerPacket,netsim,sid,jbm,buffer"
  for row in clean:1:adaptive cut:1:adaptive frames:1:adaptive wrongprofile:1:adaptive \
    deep:1:deep nervous:1:nervous two:2:adaptive silences:1:adaptive; do
    IFS=: read -r name frames buffer <<<"$row"
    echo "$name,$name/profile.txt,$frames,$name/netsim.txt,48,$name/jbm.txt,$buffer"
  done
} >"$work/c/conditions.csv"
sed -e 's#^cut,\(.*\),cut/jbm.txt,#cut,\1,cut/whole-jbm.txt,#' \
  -e 's#^frames,frames/profile.txt,1,#frames,frames/profile.txt,2,#' \
  -e 's#^wrongprofile,wrongprofile/profile.txt,#wrongprofile,wrongprofile/own-profile.txt,#' \
  "$work/c/conditions.csv" >"$work/c/baseline.csv"
[ "$(diff "$work/c/conditions.csv" "$work/c/baseline.csv" | grep -c '^>')" = 3 ] ||
  fail "the baseline's conditions file: $(cat "$work/c/baseline.csv")"

# run NAME [OPTION...]: the campaign into $work/NAME; its status in $status
run() {
  (cd "$work/c" && "$campaign" -o "../$1" "${@:2}" conditions.csv >/dev/null 2>"$work/$1.err")
  status=$?
}

# Without --strict the notes change no status, but the summary counts them
# and the log names them.
run plain
[ "$status" = 1 ] || fail "plain: status $status, expected 1 ($(cat "$work/plain.err"))"
grep -q -E '^8 conditions: 6 passed, 2 failed, 0 errors, 3 with notes in ' "$work/plain.err" ||
  fail "plain: summary: $(cat "$work/plain.err")"
[ "$(grep -c '^note cut: jbm-coverage: ' "$work/plain.err")" = 1 ] &&
  [ "$(grep -c '^note frames: frames-per-packet: ' "$work/plain.err")" = 1 ] &&
  [ "$(grep -c '^note wrongprofile: profile-fit: ' "$work/plain.err")" = 1 ] &&
  [ "$(grep -c '^note ' "$work/plain.err")" = 3 ] &&
  grep -q '^failed deep: delay reserve ' "$work/plain.err" &&
  grep -q '^failed nervous: JICO rate ' "$work/plain.err" ||
  fail "plain: the log lines: $(cat "$work/plain.err")"

# On a terminal the same lines scroll above the progress line as they come,
# and the progress line counts the diagnostics and says when the report is
# written (script(1) gives the campaign a terminal).
if command -v script >/dev/null 2>&1; then
  (cd "$work/c" && script -qec "'$campaign' -o ../tty conditions.csv" /dev/null \
    </dev/null >"$work/tty.raw" 2>&1)
  tr '\r' '\n' <"$work/tty.raw" | sed 's/\x1b\[K//g' >"$work/tty.txt"
  grep -q '^note cut: jbm-coverage: ' "$work/tty.txt" &&
    grep -q '^8/8 done, 2 failed, 0 errors; diagnostics 8/8, ' "$work/tty.txt" &&
    grep -q '^8/8 done, 2 failed, 0 errors; writing the report$' "$work/tty.txt" &&
    grep -q '^8 conditions: 6 passed, 2 failed, 0 errors, 3 with notes in ' "$work/tty.txt" ||
    fail "terminal: $(cat -A "$work/tty.raw")"
fi

# name, options, expected status, expected counted notes
while read -r name expected counted options; do
  # shellcheck disable=SC2086 # the options are words
  run "$name" $options
  [ "$status" = "$expected" ] || fail "$name ($options): status $status, expected $expected"
  grep -q "3 with notes ($counted counted as errors by --strict) in " "$work/$name.err" ||
    fail "$name: summary: $(cat "$work/$name.err")"
done <<'TABLE'
strict 2 3 --strict
allow-coverage 2 2 --strict --allow-note jbm-coverage
allow-all 1 0 --strict --allow-note jbm-coverage --allow-note frames-per-packet --allow-note profile-fit
TABLE
# Every output says what the status says. NAME, "strict" or "plain" (whether
# the report counts the noted conditions), then NAME=OUTCOME of each
# condition.
outputs_agree() {
  "$python" - "$work/$1" "${@:2}" <<'PY' || fail "$1: the outputs disagree"
import csv, json, re, sys
import junitparser
folder, strict = sys.argv[1], sys.argv[2] == "strict"
expected = dict(pair.split("=") for pair in sys.argv[3:])
kinds = {"cut": "jbm-coverage", "frames": "frames-per-packet", "wrongprofile": "profile-fit"}
ok = True
def fail(message):
    global ok
    print("FAIL: %s: %s" % (folder, message), file=sys.stderr)
    ok = False
doc = json.load(open(folder + "/results.json"))
outcomes = {row["name"]: row["outcome"] for row in doc["conditions"]}
if outcomes != expected:
    fail("results.json outcomes %r" % outcomes)
count = lambda word: sum(1 for o in expected.values() if o == word)
summary = doc["summary"]
if (summary["passed"], summary["failed"], summary["errors"], summary.get("noted")) != (
        count("passed"), count("failed"), 0, count("noted") if strict else None):
    fail("results.json summary %r" % summary)
rows = {row["name"]: row["outcome"] for row in csv.DictReader(open(folder + "/results.csv"))}
if rows != expected:
    fail("results.csv outcomes %r" % rows)
xml = junitparser.JUnitXml.fromfile(folder + "/results.xml")
if (xml.tests, xml.failures, xml.errors) != (len(expected), count("failed"), count("noted")):
    fail("results.xml counts %r" % ((xml.tests, xml.failures, xml.errors),))
for suite in xml:
    if (suite.failures, suite.errors) != (count("failed"), count("noted")):
        fail("the suite's failures and errors %r" % ((suite.failures, suite.errors),))
    for case in suite:
        errors = [r for r in case.result if isinstance(r, junitparser.Error)]
        failures = [r for r in case.result if isinstance(r, junitparser.Failure)]
        outcome = expected[case.name]
        if outcome == "passed" and case.result:
            fail("%s: a result %r" % (case.name, case.result))
        if outcome == "failed" and (len(failures) != 1 or errors):
            fail("%s: not one failure: %r" % (case.name, case.result))
        if outcome == "noted":
            kind = kinds[case.name]
            if len(errors) != 1 or errors[0].type != "note" or \
                    not errors[0].message.startswith(kind + ": ") or \
                    not errors[0].text.startswith(kind + ": "):
                fail("%s: its error %r" % (case.name, [(e.type, e.message, e.text) for e in errors]))
page = open(folder + "/index.html").read()
for name, outcome in expected.items():
    if not re.search(r'data-outcome="%s"><th scope="row"><a href="[^"]*">%s</a>' % (outcome, name),
                     page):
        fail("the page's row of %s is not %s" % (name, outcome))
noted_card = re.search(r'<li id="count-noted" data-count="(\d+)">', page)
if (int(noted_card.group(1)) if noted_card else None) != (count("noted") if strict else None):
    fail("the page's noted count")
sys.exit(0 if ok else 1)
PY
}
plain="clean=passed deep=failed nervous=failed two=passed silences=passed"
outputs_agree plain plain $plain cut=passed frames=passed wrongprofile=passed
for kind in cut:jbm-coverage frames:frames-per-packet wrongprofile:profile-fit; do
  grep -q "<a href=\"conditions/[0-9]*.html\">${kind%%:*}</a>.*<td class=\"message\">${kind#*:}: " \
    "$work/plain/index.html" || fail "plain: the message cell of ${kind%%:*} does not show its note"
done
outputs_agree strict strict $plain cut=noted frames=noted wrongprofile=noted
grep -q '^8 conditions: 3 passed, 2 failed, 0 errors, 3 noted, 3 with notes (3 counted as errors by --strict) in ' \
  "$work/strict.err" || fail "strict: summary: $(cat "$work/strict.err")"
outputs_agree allow-coverage strict $plain cut=passed frames=noted wrongprofile=noted
grep -q '^8 conditions: 4 passed, 2 failed, 0 errors, 2 noted, 3 with notes (2 counted as errors by --strict) in ' \
  "$work/allow-coverage.err" || fail "allow-coverage: summary: $(cat "$work/allow-coverage.err")"
if command -v chromium >/dev/null 2>&1; then
  bash "$(dirname "$0")/page_in_chromium.sh" "$work/strict/index.html" 8 >"$work/chromium.out" 2>&1 ||
    fail "strict: the page in Chromium: $(cat "$work/chromium.out")"
fi

# A merge keeps what the shards recorded: noted under --strict, with the
# status of a run with --strict.
run shard0 --strict --shard 0/2
run shard1 --strict --shard 1/2
for merge in merged merged-strict; do
  options=$([ "$merge" = merged-strict ] && echo --strict)
  # shellcheck disable=SC2086 # the options are words
  "$campaign" --merge $options -o "$work/$merge" "$work/shard0" "$work/shard1" >/dev/null \
    2>"$work/$merge.err"
  status=$?
  [ "$status" = 2 ] || fail "$merge: status $status, expected 2 ($(cat "$work/$merge.err"))"
  outputs_agree "$merge" strict $plain cut=noted frames=noted wrongprofile=noted
  grep -q '^8 conditions: 3 passed, 2 failed, 0 errors, 3 noted, 3 with notes' "$work/$merge.err" ||
    fail "$merge: summary: $(cat "$work/$merge.err")"
done

# The gate of a build against the build before, which had none of the
# mistakes: the cut trace regresses by its new note, whatever the
# campaign's own status; frames and wrongprofile were checked with other
# inputs, so they are not judged; the failures of both are unchanged.
(cd "$work/c" && "$campaign" -o ../baseline baseline.csv >/dev/null 2>"$work/baseline.err")
[ $? = 1 ] && grep -q '^8 conditions: 6 passed, 2 failed, 0 errors, 0 with notes in ' "$work/baseline.err" ||
  fail "the baseline: $(cat "$work/baseline.err")"
# name, options, expected status, regression lines (joined by ";"), the
# comparison's summary. Under --strict every note counts, as in the campaign
# alone, also where the inputs differ.
while IFS='|' read -r name options expected lines summary; do
  # shellcheck disable=SC2086 # the options are words
  run "$name" --baseline ../baseline $options
  [ "$status" = "$expected" ] || fail "$name ($options): status $status, expected $expected ($(cat "$work/$name.err"))"
  [ "$(grep '^regressed ' "$work/$name.err" | paste -sd ';')" = "$lines" ] &&
    grep -q "^8 conditions compared: $summary; comparison: " "$work/$name.err" ||
    fail "$name ($options): standard error: $(cat "$work/$name.err")"
done <<'TABLE'
against||1|regressed cut: new note jbm-coverage|1 regressed (1 by a note), 0 improved, 0 worse, 0 better, 5 unchanged, 0 added, 0 removed, 2 inputs differ
against-allowed|--allow-note jbm-coverage|0||0 regressed, 0 improved, 0 worse, 1 better, 5 unchanged, 0 added, 0 removed, 2 inputs differ
against-strict|--strict|1|regressed cut: passed -> noted, new note jbm-coverage;regressed frames: passed -> noted, new note frames-per-packet;regressed wrongprofile: passed -> noted, new note profile-fit|3 regressed (3 by a note), 0 improved, 0 worse, 0 better, 5 unchanged, 0 added, 0 removed, 0 inputs differ
against-strict-allowed|--strict --allow-note frames-per-packet --allow-note profile-fit|1|regressed cut: passed -> noted, new note jbm-coverage|1 regressed (1 by a note), 0 improved, 0 worse, 0 better, 5 unchanged, 0 added, 0 removed, 2 inputs differ
TABLE
"$python" - "$work/against-compare" <<'PY' || fail "--baseline: the comparison's records"
import csv, sys
import junitparser
folder = sys.argv[1]
rows = {row["name"]: row for row in csv.DictReader(open(folder + "/comparison.csv"))}
assert rows["cut"]["change"] == "regressed" and rows["cut"]["notesCounted"] == "jbm-coverage", rows["cut"]
assert rows["frames"]["change"] == "inputs differ" and rows["wrongprofile"]["change"] == "inputs differ", rows
xml = junitparser.JUnitXml.fromfile(folder + "/comparison.xml")
failed = [case.name for suite in xml for case in suite
          if any(isinstance(r, junitparser.Failure) for r in case.result)]
assert failed == ["cut"], failed
PY
grep -q '<a href="pairs/000000.html">cut</a></th><td class="change">regressed</td><td class="reason">new note jbm-coverage</td>' \
  "$work/against-compare/index.html" || fail "--baseline: the page's row of cut"

(cd "$work/c" && "$campaign" --allow-note jbm-coverage conditions.csv >/dev/null 2>"$work/usage.err")
[ $? = 64 ] || fail "--allow-note without --strict is not a usage error"
(cd "$work/c" && "$campaign" --strict --allow-note coverage conditions.csv >/dev/null 2>"$work/usage.err")
[ $? = 64 ] && grep -q "^jbmcheck-campaign: --allow-note takes a kind of note (profile-fit, " \
  "$work/usage.err" || fail "an unknown kind of note: $(cat "$work/usage.err")"

# The records: the five arguments as written, each input's size and hash,
# which sha256sum -c agrees with from the campaign's folder, and the checker.
"$python" - "$work/plain/results.json" "$work/c" "$checker" >"$work/sums" <<'PY' || failed=1
import json, os, sys
doc = json.load(open(sys.argv[1]))
ok = True
def fail(message):
    global ok
    print("FAIL: " + message, file=sys.stderr)
    ok = False
campaign = doc["campaign"]
if campaign["checkerVersion"] != campaign["version"]:
    fail("the checker beside the campaign has version %r" % campaign["checkerVersion"])
if os.path.realpath(campaign["checkerPath"]) != os.path.realpath(sys.argv[3]):
    fail("checkerPath %r" % campaign["checkerPath"])
print("%s  %s" % (campaign["checkerSha256"], sys.argv[3]))
shard = campaign["shard"]
if (shard["index"], shard["count"], shard["conditionsInFile"]) != (0, 1, 8):
    fail("shard record %r" % shard)
print("%s  %s" % (shard["conditionsSha256"], "conditions.csv"))
for row in doc["conditions"]:
    name = row["name"]
    frames = "2" if name == "two" else "1"
    if row["arguments"] != {"profile": name + "/profile.txt", "framesPerPacket": frames,
                            "netsim": name + "/netsim.txt", "sid": "48", "jbm": name + "/jbm.txt"}:
        fail("%s: arguments %r" % (name, row["arguments"]))
    if [i["argument"] for i in row["inputs"]] != ["profile", "netsim", "jbm"]:
        fail("%s: inputs %r" % (name, row["inputs"]))
    for i in row["inputs"]:
        if i["size"] != os.path.getsize(os.path.join(sys.argv[2], i["path"])):
            fail("%s: size of %s" % (name, i["path"]))
        print("%s  %s" % (i["sha256"], i["path"]))
sys.exit(0 if ok else 1)
PY
(cd "$work/c" && sha256sum --quiet -c "$work/sums") ||
  fail "sha256sum -c disagrees with the records: $(cat "$work/sums")"

# A checker that is not the one built with the campaign: its version is not known.
printf '#!/bin/sh\nexec "%s" "$@"\n' "$checker" >"$work/wrapper.sh"
chmod +x "$work/wrapper.sh"
run wrapped --checker "$work/wrapper.sh" --no-diagnostics
"$python" - "$work/wrapped/results.json" "$work/wrapper.sh" <<'PY' || fail "wrapped checker record"
import json, sys
campaign = json.load(open(sys.argv[1]))["campaign"]
assert campaign["checkerVersion"] == "unknown", campaign
assert campaign["checkerPath"] == sys.argv[2], campaign
PY
# --keep-going: the conditions the check refuses are errors of their own, the
# others run; without it nothing runs.
{ cat "$work/c/conditions.csv"; echo "three,clean/profile.txt,3,clean/netsim.txt,48,clean/jbm.txt,adaptive"; } \
  >"$work/c/mistaken.csv"
(cd "$work/c" && "$campaign" -o ../refused mistaken.csv >/dev/null 2>"$work/refused.err")
[ $? = 64 ] && grep -q '^mistaken.csv:10: ' "$work/refused.err" ||
  fail "a mistaken row without --keep-going: $(cat "$work/refused.err")"
(cd "$work/c" && "$campaign" --keep-going -o ../kept mistaken.csv >/dev/null 2>"$work/kept.err")
status=$?
[ "$status" = 2 ] || fail "--keep-going: status $status, expected 2 ($(cat "$work/kept.err"))"
grep -q '^error three: refused: mistaken.csv:10: ' "$work/kept.err" &&
  grep -q '^9 conditions: 6 passed, 2 failed, 1 error, 3 with notes in ' "$work/kept.err" ||
  fail "--keep-going: the log: $(cat "$work/kept.err")"
grep -q '^three,adaptive,error,refused,' "$work/kept/results.csv" ||
  fail "--keep-going: the refused row: $(cat "$work/kept/results.csv")"
# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
exit $failed
