# Shared by the end-to-end tests (sourced; not a test itself): every
# results.xml and comparison.xml a test wrote, taken as a CI that validates
# JUnit files takes them.
#
# check_junit_files DIR checks each file of those names under DIR (but in a
# folder whose name begins with '.', the temporaries of a report being
# written): valid against junit/junit.xsd beside this file, the common JUnit
# schema as far as the campaign's files touch it, by xmllint (Debian:
# libxml2-utils); and read by junitparser (Debian: python3-junitparser) with
# its counts agreeing with its test cases, each test case's <system-out> its
# line of text and then its properties, NAME=VALUE a line, as docs/formats.md
# has them. It prints a line "FAIL: ..." per fault and returns 1 when there is
# one; where xmllint or junitparser is missing it says so and checks what it
# can. junit_tools_missing says which of the two is missing ("" for none).

junit_schema=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/junit/junit.xsd
junit_python=/usr/bin/python3

junit_tools_missing() {
  local missing=()
  command -v xmllint >/dev/null 2>&1 || missing+=("xmllint (libxml2-utils)")
  "$junit_python" -c 'import junitparser' >/dev/null 2>&1 ||
    missing+=("junitparser ($junit_python, python3-junitparser)")
  echo "${missing[*]}"
}

check_junit_files() {
  local dir=$1 files=() file faults=0 output
  while IFS= read -r -d '' file; do files+=("$file"); done < <(
    find "$dir" -mindepth 1 -name '.*' -prune -o -type f \( -name results.xml -o -name comparison.xml \) -print0 | sort -z)
  if [ "${#files[@]}" = 0 ]; then
    echo "FAIL: no results.xml or comparison.xml under $dir to check"
    return 1
  fi
  if command -v xmllint >/dev/null 2>&1; then
    for file in "${files[@]}"; do
      if ! output=$(xmllint --noout --schema "$junit_schema" "$file" 2>&1); then
        echo "FAIL: not valid against the JUnit schema: $output"
        faults=1
      fi
    done
  else
    echo "xmllint is missing (Debian: libxml2-utils): the JUnit files are not validated"
  fi
  if ! "$junit_python" -c 'import junitparser' >/dev/null 2>&1; then
    echo "$junit_python cannot import junitparser: the JUnit files are not read as a CI reads them"
    return $faults
  fi
  "$junit_python" - "${files[@]}" <<'PYTHON' || faults=1
import os
import re
import sys

import junitparser

# The properties of each file's test cases, by the start of their names.
NAMES = {
    "results.xml": re.compile(r"(label\.[^=]*|argument\.(profile|framesPerPacket|netsim|sid|jbm)"
                              r"|note\.[a-z-]+)=.*"),
    "comparison.xml": re.compile(r"(change|verdict|notesCounted)=.*"),
}
faults = []
for path in sys.argv[1:]:
    line = NAMES[os.path.basename(path)]
    suites = list(junitparser.JUnitXml.fromfile(path))
    if len(suites) != 1:
        faults.append("%s: %d suites, not 1" % (path, len(suites)))
    for suite in suites:
        cases = list(suite)
        counted = {junitparser.Failure: 0, junitparser.Error: 0, junitparser.Skipped: 0}
        for case in cases:
            for result in case.result:
                counted[type(result)] += 1
            if case.time is None or case.time < 0:
                faults.append("%s: %r: time %r" % (path, case.name, case.time))
            lines = (case.system_out or "").split("\n")
            wrong = [text for text in lines[1:] if not line.fullmatch(text)]
            if len(lines) < 2 or wrong:
                faults.append("%s: %r: <system-out> %r is no line of text and properties"
                              % (path, case.name, case.system_out))
            if path.endswith("results.xml") and sum(l.startswith("argument.") for l in lines) != 5:
                faults.append("%s: %r: not five arguments in %r" % (path, case.name, case.system_out))
        found = (len(cases), counted[junitparser.Failure], counted[junitparser.Error],
                 counted[junitparser.Skipped])
        said = (suite.tests, suite.failures, suite.errors, suite.skipped)
        if found != said:
            faults.append("%s: counts (tests, failures, errors, skipped) %r, its cases %r"
                          % (path, said, found))
for fault in faults:
    print("FAIL: " + fault)
sys.exit(1 if faults else 0)
PYTHON
  return $faults
}
