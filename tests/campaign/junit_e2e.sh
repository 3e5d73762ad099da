#!/usr/bin/env bash
# results.xml as a CI reads it: the four examples and an error, under names
# that hold markup, quotes, "]]>", control characters, bytes that are not
# UTF-8 and a right-to-left override, loaded with Python's xml.etree (the
# file is well-formed XML 1.0) and with junitparser, as a JUnit reader (the
# counts, each case's name, class, result and properties), in both layouts of
# --junit-properties; the default one valid against the JUnit schema too
# (junit_files.sh). Skipped, status 77, where /usr/bin/python3 cannot import
# junitparser (Debian: python3-junitparser).
# Usage: junit_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
python=/usr/bin/python3
if ! "$python" -c 'import junitparser' >/dev/null 2>&1; then
  echo "$python cannot import junitparser: skipping the JUnit reader's check"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
mkdir "$work/ex/broken" && cp "$work/ex/passes/profile.txt" "$work/ex/passes/netsim.txt" "$work/ex/broken/"
: >"$work/ex/broken/jbm.txt"
# Fields quoted as the conditions file's format has them: a quote doubled,
# a line end kept.
{
  printf 'name,profile,framesPerPacket,netsim,sid,jbm,mode,bit rate\n'
  printf '"<b>passes</b> & ""quoted"" '"'"'too'"'"'",passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,adaptive,13.2\n'
  printf '"fails ]]> delay\tnow\nthen\001",fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt,deep,13.2\n'
  printf '"fails jico \xff\xfe\xc3",fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,nervous,24.4\n'
  printf '"two frames \xe2\x80\xaeevil\xef\xbf\xbe",two-frames-per-packet/profile.txt,2,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,<&>,\n'
  printf 'broken,broken/profile.txt,1,broken/netsim.txt,48,broken/jbm.txt,empty,13.2\n'
} >"$work/ex/conditions.csv"
for where in system-out testcase; do
  (cd "$work" && "$campaign" --checker "$checker" -o "out-$where" --junit-properties "$where" \
    ex/conditions.csv >/dev/null 2>"$work/stderr")
  status=$?
  [ "$status" = 2 ] || fail "campaign: status $status, expected 2 ($(cat "$work/stderr"))"
  [ -s "$work/out-$where/results.xml" ] || { fail "campaign: no results.xml"; exit 1; }

  # Each name as results.xml shows it (a Python literal), its class, and its result.
  "$python" - "$work/out-$where/results.xml" "$work/ex/conditions.csv" "$where" >"$work/python.out" 2>&1 <<'PYTHON'
import hashlib
import sys
import xml.etree.ElementTree as ElementTree

import junitparser

path, conditions, where = sys.argv[1], sys.argv[2], sys.argv[3]
faults = []


def check(condition, what):
    if not condition:
        faults.append(what)


ElementTree.parse(path)  # raises on anything that is not well-formed

expected = [
    ("<b>passes</b> & \"quoted\" 'too'", "jbmcheck.adaptive.13_2", None),
    ("fails ]]> delay\\tnow\\nthen\\x01", "jbmcheck.deep.13_2", junitparser.Failure),
    ("fails jico \\xff\\xfe\\xc3", "jbmcheck.nervous.24_4", junitparser.Failure),
    ("two frames \\u{202E}evil\\u{FFFE}", "jbmcheck.<&>._", None),
    ("broken", "jbmcheck.empty.13_2", junitparser.Error),
]
document = junitparser.JUnitXml.fromfile(path)
suites = list(document)
check(len(suites) == 1, "suites: %d" % len(suites))
suite = suites[0]
check(suite.name == "jbmcheck-campaign", "suite name %r" % suite.name)
check((suite.tests, suite.failures, suite.errors, suite.skipped) == (5, 2, 1, 0),
      "counts: tests %s failures %s errors %s skipped %s"
      % (suite.tests, suite.failures, suite.errors, suite.skipped))
cases = list(suite)
check(len(cases) == len(expected), "cases: %d" % len(cases))
root = ElementTree.parse(path).getroot()
elements = root.find("testsuite").findall("testcase")
# Each case's properties and its result line: by default NAME=VALUE lines of
# its <system-out> after the result line, the first line; otherwise a
# <properties> of its own, and the result line alone in <system-out>.
properties_of, result_line_of = [], []
for case, element in zip(cases, elements):
    if where == "testcase":
        properties_of.append([(p.get("name"), p.get("value")) for p in element.find("properties")])
        result_line_of.append(case.system_out)
    else:
        check(element.find("properties") is None, "%r: <properties>" % case.name)
        lines = case.system_out.split("\n")
        properties_of.append([tuple(line.split("=", 1)) for line in lines[1:]])
        result_line_of.append(lines[0])
for k, (case, (name, classname, result)) in enumerate(zip(cases, expected)):
    check(case.name == name, "name %r, expected %r" % (case.name, name))
    check(case.classname == classname, "%r: classname %r, expected %r" % (name, case.classname, classname))
    types = [type(r) for r in case.result]
    check(types == ([result] if result else []), "%r: results %r" % (name, types))
    check(case.time >= 0.0, "%r: time %r" % (name, case.time))
    if result is junitparser.Failure:
        message = case.result[0].message
        check(message.startswith("delay criterion ") and "; JICO criterion " in message
              and "; JICO operations: inserted " in message, "%r: failure message %r" % (name, message))
        check(len(case.result[0].text.splitlines()) == 3, "%r: failure text %r" % (name, case.result[0].text))
    if result is junitparser.Error:
        message = case.result[0].message
        check(message == "255: jbmTraceFile not valid, contains too few entries",
              "%r: error message %r" % (name, message))
        check(not result_line_of[k], "%r: result line %r" % (name, result_line_of[k]))
    else:
        check(result_line_of[k] and result_line_of[k].endswith(";1" if result is None else ";0"),
              "%r: result line %r" % (name, result_line_of[k]))
properties = {p.name: p.value for p in suite.properties()}
for key in ("campaign.version", "campaign.commandLine", "checker.path", "checker.version",
            "checker.sha256", "conditions.count"):
    check(key in properties, "no suite property %s: %r" % (key, properties))
with open(conditions, "rb") as file:
    digest = hashlib.sha256(file.read()).hexdigest()
check(properties.get("conditions.sha256") == digest,
      "conditions.sha256 %r, expected %r" % (properties.get("conditions.sha256"), digest))
check(properties.get("shard") == "0/1" and properties.get("partial") == "false",
      "shard %r partial %r" % (properties.get("shard"), properties.get("partial")))
case_properties = properties_of[3]
check(case_properties[:3] == [("label.mode", "<&>"), ("label.bit rate", ""), ("argument.profile", "two-frames-per-packet/profile.txt")],
      "case properties %r" % case_properties)
check(("argument.framesPerPacket", "2") in case_properties, "framesPerPacket %r" % case_properties)
for fault in faults:
    print("FAIL: " + fault)
sys.exit(1 if faults else 0)
PYTHON
  [ $? = 0 ] || fail "results.xml ($where) as a JUnit reader takes it: $(cat "$work/python.out")"
  grep -q $'\xe2\x80\xae' "$work/out-$where/results.xml" && fail "a right-to-left override in results.xml"
  grep -qaP '[\x00-\x08\x0b\x0c\x0e-\x1f]' "$work/out-$where/results.xml" && fail "a control character in results.xml"
done
rm -rf "$work/out-testcase"
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1

[ "$failed" = 0 ] && echo "JUnit results end to end: all checks passed"
exit $failed
