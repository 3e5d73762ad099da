#!/usr/bin/env bash
# results.xml and comparison.xml as a CI that validates JUnit files takes
# them: every file that a campaign, --explain, --strict, --keep-going, a merge
# of shards (whole and partial), --compare and --baseline write, under names
# and label names that hold markup, quotes, "]]>", '=', control characters and
# bytes that are not UTF-8, valid against the project's schema
# (junit/junit.xsd) and read by junitparser (junit_files.sh). The schema
# itself refuses the layout of --junit-properties=testcase, which writes the
# earlier files; a merge and a comparison of reports written that way read
# them as any other and write valid files, and with the option write that
# layout again. Skipped, status 77, without xmllint or junitparser.
# Usage: junit_schema_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/junit_files.sh"
missing=$(junit_tools_missing)
if [ -n "$missing" ]; then
  echo "missing $missing: skipping the JUnit schema's check"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# Runs the campaign in $work/ex with the arguments after the expected status;
# what comes after a run that went otherwise is not checked.
run() {
  local expected=$1 status
  shift
  (cd "$work/ex" && "$campaign" --checker "$checker" "$@" >/dev/null 2>"$work/stderr")
  status=$?
  if [ "$status" != "$expected" ]; then
    fail "$*: status $status, expected $expected ($(cat "$work/stderr"))"
    exit 1
  fi
}
# Whether xmllint refuses FILE for what the earlier layout has.
refused() {
  local output
  output=$(xmllint --noout --schema "$junit_schema" "$1" 2>&1) && return 1
  grep -q "Element 'properties': This element is not expected" <<<"$output"
}

# The schema refuses the earlier layout of the golden files and takes the
# layout written now.
golden=$here/..
for name in export/golden/results compare/golden/comparison; do
  xmllint --noout --schema "$junit_schema" "$golden/campaign/$name.xml" 2>"$work/lint" ||
    fail "$name.xml: $(cat "$work/lint")"
  refused "$golden/campaign/$name-testcase.xml" || fail "$name-testcase.xml: not refused"
done
xmllint --noout --schema "$junit_schema" "$golden/campaign/compare/golden/comparison-testcase.xml" 2>&1 |
  grep -q "attribute 'skipped': The attribute 'skipped' is not allowed" ||
  fail "comparison-testcase.xml: skipped on <testsuites> not refused"

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.* "$work/ex/conditions.csv"
cp -R "$work/ex/two-frames-per-packet" "$work/ex/two-frames-as-one"
mkdir "$work/ex/broken" && cp "$work/ex/passes/profile.txt" "$work/ex/passes/netsim.txt" "$work/ex/broken/"
: >"$work/ex/broken/jbm.txt"
mkdir "$work/valid" "$work/earlier"
# The label names hold '=', markup and a control character; a name each
# thing a reader must not take for markup or for a line of its own.
header=$'name,profile,framesPerPacket,netsim,sid,jbm,bit=rate,"<mode> ""x""\x01"'
passes='"<b>passes</b> & ""quoted"" '"'"'too'"'"'"'
{
  printf '%s\n' "$header"
  printf '%s,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,13.2,a=b\n' "$passes"
  printf '"fails ]]> delay\tnow\nthen\001",fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt,13.2,deep\n'
  printf '"fails jico \xff\xfe\xc3",fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,24.4,"]]>"\n'
  printf '"two frames \xe2\x80\xaeevil\xef\xbf\xbe",two-frames-per-packet/profile.txt,2,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,,<&>\n'
  # Two frames a packet given as one: a plausibility note.
  printf 'two frames as one,two-frames-as-one/profile.txt,1,two-frames-as-one/netsim.txt,48,two-frames-as-one/jbm.txt,,\n'
  printf 'broken,broken/profile.txt,1,broken/netsim.txt,48,broken/jbm.txt,13.2,empty\n'
} >"$work/ex/conditions.csv"
# The candidate of a comparison: the first condition's JBM trace broken (a
# regression), the second gone, the fourth's frames per packet changed (its
# inputs differ), one condition new.
{
  printf '%s\n' "$header"
  printf '%s,passes/profile.txt,1,passes/netsim.txt,48,broken/jbm.txt,13.2,a=b\n' "$passes"
  printf '"fails jico \xff\xfe\xc3",fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,24.4,"]]>"\n'
  printf '"two frames \xe2\x80\xaeevil\xef\xbf\xbe",two-frames-per-packet/profile.txt,1,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,,<&>\n'
  printf 'new\x7f=,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,1,\n'
} >"$work/ex/candidate.csv"
# A row that the conditions-file check refuses, for --keep-going.
{
  cat "$work/ex/conditions.csv"
  printf 'refused,missing/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,1,\n'
} >"$work/ex/refused.csv"

v=$work/valid
e=$work/earlier
run 2 -o "$v/campaign" conditions.csv
run 2 -o "$v/strict" --strict --allow-note sid-size conditions.csv
run 2 -o "$v/keep-going" --keep-going refused.csv
run 0 -o "$v/explain" --explain passes/profile.txt 1 passes/netsim.txt 48 passes/jbm.txt
run 1 -o "$v/shard0" --shard 0/2 conditions.csv
run 2 -o "$v/shard1" --shard 1/2 conditions.csv
run 2 -o "$v/merged" --merge "$v/shard0" "$v/shard1"
run 1 -o "$v/partial" --merge --allow-partial "$v/shard0"
run 2 -o "$v/candidate" candidate.csv
run 1 -o "$v/compared" --compare "$v/campaign" "$v/candidate"
run 1 -o "$v/compared-strict" --compare --strict "$v/strict" "$v/candidate"
run 1 -o "$v/with-baseline" --baseline "$v/campaign" candidate.csv
[ -s "$v/with-baseline-compare/comparison.xml" ] || fail "--baseline wrote no comparison.xml"
[ -s "$v/compared/comparison.xml" ] &&
  grep -q '<skipped message="inputs differ: framesPerPacket"/>' "$v/compared/comparison.xml" &&
  grep -q 'type="regression"' "$v/compared/comparison.xml" &&
  grep -q '<skipped message="added: only in the candidate"/>' "$v/compared/comparison.xml" &&
  grep -q '<skipped message="removed: only in the baseline"/>' "$v/compared/comparison.xml" ||
  fail "the comparison has not every change: $(cat "$v/compared/comparison.xml")"

# The earlier layout, on purpose: refused by the schema, read by junitparser
# with the properties in the test cases; merged and compared as any report.
run 2 -o "$e/campaign" --junit-properties=testcase conditions.csv
run 1 -o "$e/shard0" --junit-properties testcase --shard 0/2 conditions.csv
run 2 -o "$e/shard1" --junit-properties testcase --shard 1/2 conditions.csv
run 2 -o "$e/merged" --junit-properties=testcase --merge "$e/shard0" "$e/shard1"
run 1 -o "$e/compared" --junit-properties=testcase --compare "$e/campaign" "$v/candidate"
run 2 -o "$v/merged-earlier" --merge "$e/shard0" "$e/shard1"
run 2 -o "$v/merged-mixed" --merge "$e/shard0" "$v/shard1"
run 1 -o "$v/compared-earlier" --compare "$e/campaign" "$v/candidate"
for file in "$e"/campaign/results.xml "$e"/merged/results.xml "$e"/compared/comparison.xml; do
  refused "$file" || fail "${file#"$work"/}: the earlier layout not refused by the schema"
done
"$junit_python" - "$work" <<'PYTHON' || failed=1
import sys
import xml.etree.ElementTree as ElementTree

import junitparser

work = sys.argv[1]
faults = []


def cases(path):
    return [(case.name, case.classname, case.system_out, [type(r) for r in case.result])
            for suite in junitparser.JUnitXml.fromfile(path) for case in suite]


def case_properties(path):
    root = ElementTree.parse(path).getroot()
    return [[(p.get("name"), p.get("value")) for p in case.find("properties")]
            for case in root.iter("testcase")]


# The <system-out> of each test case of a file of the earlier layout (its
# line of text alone, where it has one) and its properties, as lines of the
# layout written now.
def as_lines(path):
    return [[case[2] or ""] + ["%s=%s" % (name.replace("=", "\\x3d"), value)
                                        for name, value in properties]
            for case, properties in zip(cases(path), case_properties(path))]


for earlier, now in (("earlier/campaign/results.xml", "valid/campaign/results.xml"),
                     ("earlier/merged/results.xml", "valid/merged/results.xml"),
                     ("earlier/compared/comparison.xml", "valid/compared-earlier/comparison.xml")):
    earlier, now = work + "/" + earlier, work + "/" + now
    lines = [case[2].split("\n") for case in cases(now)]
    if as_lines(earlier) != lines:
        faults.append("%s: properties %r, but %s has %r" % (earlier, as_lines(earlier), now, lines))
    if [c[:2] + c[3:] for c in cases(earlier)] != [c[:2] + c[3:] for c in cases(now)]:
        faults.append("%s and %s: other test cases" % (earlier, now))
# A merge or comparison of reports of the earlier layout is what it is of
# reports of the layout written now.
for a, b in (("valid/merged-earlier/results.xml", "valid/merged/results.xml"),
             ("valid/merged-mixed/results.xml", "valid/merged/results.xml"),
             ("valid/compared-earlier/comparison.xml", "valid/compared/comparison.xml")):
    if cases(work + "/" + a) != cases(work + "/" + b):
        faults.append("%s: test cases %r, %s %r" % (a, cases(work + "/" + a), b, cases(work + "/" + b)))
for fault in faults:
    print("FAIL: " + fault)
sys.exit(1 if faults else 0)
PYTHON

check_junit_files "$v" || failed=1
count=$(find "$v" -name results.xml -o -name comparison.xml | wc -l)
[ "$count" -ge 16 ] || fail "only $count JUnit files checked"
[ "$failed" = 0 ] && echo "JUnit schema: all $count files valid and read, the earlier layout refused"
exit $failed
