#!/usr/bin/env bash
# The campaign as the gate of a build: three generated conditions, two of them
# mistaken in a way only a note shows (a JBM trace cut to 40 %, a trace of two
# frames per packet checked with framesPerPacket 1); --strict makes the notes
# count, --allow-note leaves a kind out, and every output of a report under
# --strict agrees with its status: the two conditions are noted in the
# summary line, results.json, results.csv, results.xml (read with
# junitparser) and the page (in headless Chromium where it is installed),
# also after a merge of shards run with --strict. The log names each
# condition, and the
# records identify every input and the checker by their SHA-256, which
# sha256sum -c agrees with. results.json is read with /usr/bin/python3
# (skipped, status 77, without it or sha256sum). Usage:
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

"$simulate" --out "$work/c/clean" --packets 1000 --seed 11 >/dev/null || fail "generator: clean"
"$simulate" --out "$work/c/cut" --packets 1000 --seed 11 >/dev/null || fail "generator: cut"
"$simulate" --out "$work/c/frames" --packets 1000 --seed 13 --frames-per-packet 2 >/dev/null ||
  fail "generator: frames"
lines=$(wc -l <"$work/c/cut/jbm.txt")
head -n $((1 + (lines - 1) * 2 / 5)) "$work/c/clean/jbm.txt" >"$work/c/cut/jbm.txt"
cat >"$work/c/conditions.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm
clean,clean/profile.txt,1,clean/netsim.txt,48,clean/jbm.txt
cut,cut/profile.txt,1,cut/netsim.txt,48,cut/jbm.txt
frames,frames/profile.txt,1,frames/netsim.txt,48,frames/jbm.txt
CSV

# run NAME [OPTION...]: the campaign into $work/NAME; its status in $status
run() {
  (cd "$work/c" && "$campaign" -o "../$1" "${@:2}" conditions.csv >/dev/null 2>"$work/$1.err")
  status=$?
}

# Without --strict the notes change no status, but the summary counts them
# and the log names them.
run plain
[ "$status" = 0 ] || fail "plain: status $status, expected 0 ($(cat "$work/plain.err"))"
grep -q -E '^3 conditions: 3 passed, 0 failed, 0 errors, 2 with notes in ' "$work/plain.err" ||
  fail "plain: summary: $(cat "$work/plain.err")"
[ "$(grep -c '^note cut: jbm-coverage: ' "$work/plain.err")" = 1 ] &&
  [ "$(grep -c '^note frames: frames-per-packet: ' "$work/plain.err")" = 1 ] &&
  ! grep -q '^note clean' "$work/plain.err" || fail "plain: the note lines: $(cat "$work/plain.err")"

# On a terminal the same lines scroll above the progress line as they come,
# and the progress line counts the diagnostics and says when the report is
# written (script(1) gives the campaign a terminal).
if command -v script >/dev/null 2>&1; then
  (cd "$work/c" && script -qec "'$campaign' -o ../tty conditions.csv" /dev/null \
    </dev/null >"$work/tty.raw" 2>&1)
  tr '\r' '\n' <"$work/tty.raw" | sed 's/\x1b\[K//g' >"$work/tty.txt"
  grep -q '^note cut: jbm-coverage: ' "$work/tty.txt" &&
    grep -q '^3/3 done, 0 failed, 0 errors; diagnostics 3/3, ' "$work/tty.txt" &&
    grep -q '^3/3 done, 0 failed, 0 errors; writing the report$' "$work/tty.txt" &&
    grep -q '^3 conditions: 3 passed, 0 failed, 0 errors, 2 with notes in ' "$work/tty.txt" ||
    fail "terminal: $(cat -A "$work/tty.raw")"
fi

# name, options, expected status, expected counted notes
while read -r name expected counted options; do
  # shellcheck disable=SC2086 # the options are words
  run "$name" $options
  [ "$status" = "$expected" ] || fail "$name ($options): status $status, expected $expected"
  grep -q "2 with notes ($counted counted as errors by --strict) in " "$work/$name.err" ||
    fail "$name: summary: $(cat "$work/$name.err")"
done <<'TABLE'
strict 2 2 --strict
allow-coverage 2 1 --strict --allow-note jbm-coverage
allow-both 0 0 --strict --allow-note jbm-coverage --allow-note frames-per-packet
TABLE
# Every output says what the status says. NAME, "strict" or "plain" (whether
# the report counts the noted conditions), then the expected outcome of
# clean, cut and frames.
outputs_agree() {
  "$python" - "$work/$1" "${@:2}" <<'PY' || fail "$1: the outputs disagree"
import csv, json, re, sys
import junitparser
folder, strict = sys.argv[1], sys.argv[2] == "strict"
expected = dict(zip(["clean", "cut", "frames"], sys.argv[3:]))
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
if (summary["passed"], summary["errors"], summary.get("noted")) != (
        count("passed"), 0, count("noted") if strict else None):
    fail("results.json summary %r" % summary)
rows = {row["name"]: row["outcome"] for row in csv.DictReader(open(folder + "/results.csv"))}
if rows != expected:
    fail("results.csv outcomes %r" % rows)
xml = junitparser.JUnitXml.fromfile(folder + "/results.xml")
if (xml.tests, xml.failures, xml.errors) != (3, 0, count("noted")):
    fail("results.xml counts %r" % ((xml.tests, xml.failures, xml.errors),))
for suite in xml:
    if suite.errors != count("noted"):
        fail("the suite's errors %r" % suite.errors)
    for case in suite:
        errors = [r for r in case.result if isinstance(r, junitparser.Error)]
        if expected[case.name] != "noted":
            if case.result:
                fail("%s: a result %r" % (case.name, case.result))
            continue
        kind = {"cut": "jbm-coverage", "frames": "frames-per-packet"}[case.name]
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
outputs_agree plain plain passed passed passed
grep -q '<td class="message">jbm-coverage: the JBM trace' "$work/plain/index.html" ||
  fail "plain: the message cell of cut does not show its note"
outputs_agree strict strict passed noted noted
grep -q '^3 conditions: 1 passed, 0 failed, 0 errors, 2 noted, 2 with notes (2 counted as errors by --strict) in ' \
  "$work/strict.err" || fail "strict: summary: $(cat "$work/strict.err")"
outputs_agree allow-coverage strict passed passed noted
grep -q '^3 conditions: 2 passed, 0 failed, 0 errors, 1 noted, 2 with notes (1 counted as errors by --strict) in ' \
  "$work/allow-coverage.err" || fail "allow-coverage: summary: $(cat "$work/allow-coverage.err")"
if command -v chromium >/dev/null 2>&1; then
  bash "$(dirname "$0")/page_in_chromium.sh" "$work/strict/index.html" 3 >"$work/chromium.out" 2>&1 ||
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
  outputs_agree "$merge" strict passed noted noted
  grep -q '^3 conditions: 1 passed, 0 failed, 0 errors, 2 noted, 2 with notes' "$work/$merge.err" ||
    fail "$merge: summary: $(cat "$work/$merge.err")"
done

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
if (shard["index"], shard["count"], shard["conditionsInFile"]) != (0, 1, 3):
    fail("shard record %r" % shard)
print("%s  %s" % (shard["conditionsSha256"], "conditions.csv"))
for row in doc["conditions"]:
    name = row["name"]
    if row["arguments"] != {"profile": name + "/profile.txt", "framesPerPacket": "1",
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
{ cat "$work/c/conditions.csv"; echo "three,clean/profile.txt,3,clean/netsim.txt,48,clean/jbm.txt"; } \
  >"$work/c/mistaken.csv"
(cd "$work/c" && "$campaign" -o ../refused mistaken.csv >/dev/null 2>"$work/refused.err")
[ $? = 64 ] && grep -q '^mistaken.csv:5: ' "$work/refused.err" ||
  fail "a mistaken row without --keep-going: $(cat "$work/refused.err")"
(cd "$work/c" && "$campaign" --keep-going -o ../kept mistaken.csv >/dev/null 2>"$work/kept.err")
status=$?
[ "$status" = 2 ] || fail "--keep-going: status $status, expected 2 ($(cat "$work/kept.err"))"
grep -q '^error three: refused: mistaken.csv:5: ' "$work/kept.err" &&
  grep -q '^4 conditions: 3 passed, 0 failed, 1 error, 2 with notes in ' "$work/kept.err" ||
  fail "--keep-going: the log: $(cat "$work/kept.err")"
grep -q '^three,error,refused,' "$work/kept/results.csv" ||
  fail "--keep-going: the refused row: $(cat "$work/kept/results.csv")"
# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
exit $failed
