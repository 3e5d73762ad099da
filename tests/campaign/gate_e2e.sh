#!/usr/bin/env bash
# The campaign as the gate of a build: three generated conditions, two of them
# mistaken in a way only a note shows (a JBM trace cut to 40 %, a trace of two
# frames per packet checked with framesPerPacket 1); --strict makes the notes
# count, --allow-note leaves a kind out, the log names each condition, and the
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
exit $failed
