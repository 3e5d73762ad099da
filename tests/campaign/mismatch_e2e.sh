#!/usr/bin/env bash
# A checker whose result line the diagnostics do not reproduce: the campaign
# keeps the checker's verdict, reports the disagreement as its own error (a
# line on standard error, diagnosticsError in the outputs, status 2) and shows
# no diagnostics for that condition; with --no-diagnostics, nothing is compared.
# Usage:
#   mismatch_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cp -R "$examples" "$work/ex"
# The checker of passes, its reserve raised by 1 ms in the result line and
# its JICO rate doubled; the other conditions as they are.
cat >"$work/checker.sh" <<SCRIPT
#!/usr/bin/env bash
case "\$*" in
  *passes/jbm.txt*)
    "$checker" "\$@" >"$work/real.out"; status=\$?
    sed '\$s/;24\.3;0\.100000;/;25.3;0.200000;/' "$work/real.out"
    exit \$status ;;
esac
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/checker.sh"
cat >"$work/ex/two.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm
passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt
fails-delay,fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt
CSV
(cd "$work" && "$campaign" -j 2 --checker "$work/checker.sh" -o out ex/two.csv \
  >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" = 2 ] || fail "status $status, expected 2 ($(cat "$work/stderr"))"
grep -q "^jbmcheck-campaign: condition passes: the diagnostics disagree with the checker's result line: reserve 24.3 against the checker's 25.3, JICO rate 0.100000 against the checker's 0.200000$" \
  "$work/stderr" || fail "no line naming the disagreement: $(cat "$work/stderr")"
grep -q "^2 conditions: 1 passed, 1 failed, 0 errors, 1 diagnostics error, 0 with notes in " "$work/stderr" ||
  fail "the summary line does not count the disagreement: $(cat "$work/stderr")"
grep -q "condition fails-delay" "$work/stderr" && fail "a condition that agrees was reported: $(cat "$work/stderr")"
python3 - "$work/out/results.json" <<'PY' || failed=1
import json, sys
rows = {c["name"]: c for c in json.load(open(sys.argv[1]))["conditions"]}
bad = []
p, f = rows["passes"], rows["fails-delay"]
if p["outcome"] != "passed" or p["diagnostics"] is not None:
    bad.append("passes: outcome %s, diagnostics %r" % (p["outcome"], p["diagnostics"]))
if "disagree" not in p["diagnosticsError"]:
    bad.append("passes: diagnosticsError %r" % p["diagnosticsError"])
if f["diagnostics"] is None or f["diagnosticsError"] != "":
    bad.append("fails-delay lost its diagnostics")
for line in bad:
    print("FAIL:", line)
sys.exit(1 if bad else 0)
PY
grep -q 'class="diagnostics-error"' "$work/out/index.html" ||
  fail "the page does not show the disagreement"
# Without the diagnostics nothing is compared: the checker's verdicts alone,
# status 1 (one failed), no diagnostics in the outputs.
(cd "$work" && "$campaign" -j 2 --no-diagnostics --checker "$work/checker.sh" -o plain ex/two.csv \
  >/dev/null 2>"$work/stderr-plain")
status=$?
[ "$status" = 1 ] || fail "--no-diagnostics: status $status, expected 1 ($(cat "$work/stderr-plain"))"
[ "$(wc -l <"$work/stderr-plain")" = 2 ] || fail "--no-diagnostics: $(cat "$work/stderr-plain")"
grep -q '"diagnostics": null' "$work/plain/results.json" || fail "--no-diagnostics: diagnostics written"
grep -q '"diagnostics": {' "$work/plain/results.json" && fail "--no-diagnostics: diagnostics written"
[ -z "$(ls "$work/plain/diagnostics")" ] || fail "--no-diagnostics: diagnostics copies written"
# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "mismatch_e2e: all checks passed"
exit "$failed"
