#!/usr/bin/env bash
# What the campaign reads back and writes out, end to end: the output of a
# checker that is not the installed one, taken only when its status, verdict
# lines and result line agree; file names that begin with '-'; names and paths
# holding control characters; and campaigns that check nothing. Usage:
#   readback_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.* "$work/ex/conditions.csv"
for odd in verdict huge negative; do
  mkdir "$work/ex/$odd" && cp "$work/ex/passes/"{profile,netsim,jbm}.txt "$work/ex/$odd/"
done

# --- a checker whose output is not the installed one's: each lie is an
# error of its condition, the others keep their verdicts
cat >"$work/checker.sh" <<SCRIPT
#!/usr/bin/env bash
out=\$("$checker" "\$@" 2>/dev/null)
status=\$?
case "\$*" in
  *verdict/jbm.txt*) lie='s/delay criteria: passed/delay criteria: FAILED/' ;;
  *huge/jbm.txt*) lie='s/CuT=[0-9]*/CuT=1e300/' ;;
  *negative/jbm.txt*) lie='s/late=[0-9]*/late=-1/' ;;
  *) lie='' ;;
esac
printf '%s\n' "\$out" | sed "\$lie"
exit \$status
SCRIPT
chmod +x "$work/checker.sh"
cat >"$work/ex/lies.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm
passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt
verdict,verdict/profile.txt,1,verdict/netsim.txt,48,verdict/jbm.txt
huge,huge/profile.txt,1,huge/netsim.txt,48,huge/jbm.txt
negative,negative/profile.txt,1,negative/netsim.txt,48,negative/jbm.txt
CSV
(cd "$work" && "$campaign" -j 1 --checker "$work/checker.sh" -o lies ex/lies.csv \
  >/dev/null 2>"$work/lies.err")
status=$?
[ "$status" = 2 ] || fail "lies: status $status, expected 2 ($(cat "$work/lies.err"))"
grep -q "^4 conditions: 1 passed, 0 failed, 3 errors, 0 with notes in " "$work/lies.err" ||
  fail "lies: summary line: $(cat "$work/lies.err")"
expected_rows=$(cat <<'ROWS'
passes,passed,0,
verdict,error,0,"the checker's verdicts disagree: status 0, delay criteria FAILED, jico criteria passed, the result line's last field 1"
huge,error,0,the checker's output could not be read: CuT=1e300 is not a count (a whole number from 0 to 2147483647)
negative,error,0,the checker's output could not be read: late=-1 is not a count (a whole number of 0 or more)
ROWS
)
# name, outcome, status and message: seconds left out.
# The five arguments and the seconds are left out.
actual_rows=$(sed '1d; s/\r$//; s/,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*$//' "$work/lies/results.csv" |
  cut -d, -f1-3,12-)
[ "$actual_rows" = "$expected_rows" ] ||
  fail "lies: results.csv differs:$(diff <(echo "$expected_rows") <(echo "$actual_rows"))"

# --- file names that begin with '-', given from the current folder: the
# checker takes its arguments by position ("-v" only first), the diagnostics
# after "--"
mkdir "$work/dash"
cp "$work/ex/passes/profile.txt" "$work/dash/-v"
cp "$work/ex/passes/netsim.txt" "$work/dash/-n.txt"
cp "$work/ex/passes/jbm.txt" "$work/dash/--"
printf 'name,profile,framesPerPacket,netsim,sid,jbm\ndash,-v,1,-n.txt,48,--\n' >"$work/dash/c.csv"
(cd "$work/dash" && "$campaign" -o out c.csv >/dev/null 2>"$work/dash.err")
status=$?
[ "$status" = 0 ] || fail "dash: status $status, expected 0 ($(cat "$work/dash.err"))"
grep -q '^dash,passed,0,24.3,0.100000,' "$work/dash/out/results.csv" ||
  fail "dash: $(cat "$work/dash/out/results.csv")"
grep -q '"diagnosticsError": ""' "$work/dash/out/results.json" ||
  fail "dash: $(grep diagnosticsError "$work/dash/out/results.json")"
[ -s "$work/dash/--.delayCdfPlot.gnuplot.csv" ] || fail "dash: no plot data beside the JBM trace --"
(cd "$work/dash" && "$campaign" --diagnose -- -v 1 -n.txt 48 -- >"$work/dash.json" 2>&1)
status=$?
[ "$status" = 0 ] && grep -q '^{"reserve":"24.3",' "$work/dash.json" ||
  fail "dash: --diagnose -- : status $status: $(head -c 300 "$work/dash.json")"
(cd "$work/dash" && "$campaign" --explain -o explained -- -v 1 -n.txt 48 -- >/dev/null 2>&1)
status=$?
[ "$status" = 0 ] || fail "dash: --explain -- : status $status"

# --- control characters: a line end in a path is refused before anything
# runs; names are written escaped on standard error and visibly on the page
printf 'name,profile,framesPerPacket,netsim,sid,jbm\na,passes/profile.txt,1,"passes/netsim.txt\n",48,passes/jbm.txt\n' \
  >"$work/ex/lf.csv"
(cd "$work" && "$campaign" -o lf ex/lf.csv >/dev/null 2>"$work/lf.err")
status=$?
[ "$status" = 64 ] || fail "line end in a path: status $status, expected 64"
expected_errors=$(cat <<'ERRORS'
ex/lf.csv:2: column "netsim": the path holds a line feed (LF) at byte 18; a path may not hold NUL, CR or LF
jbmcheck-campaign: 1 problem in the conditions file, nothing run
ERRORS
)
[ "$(cat "$work/lf.err")" = "$expected_errors" ] ||
  fail "line end in a path: $(diff <(echo "$expected_errors") "$work/lf.err")"
[ -e "$work/lf" ] && fail "line end in a path: an output folder was made"
# A checker whose reserve the diagnostics do not reproduce, so that the
# condition's name goes to standard error.
cat >"$work/reserve.sh" <<SCRIPT
#!/usr/bin/env bash
"$checker" "\$@" | sed '\$s/;24\.3;/;25.3;/'
exit \${PIPESTATUS[0]}
SCRIPT
chmod +x "$work/reserve.sh"
name=$(printf 'red\033[31m\tline\nend\xe2\x80\xaeevil')
printf 'name,profile,framesPerPacket,netsim,sid,jbm\n"%s",passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt\n' \
  "$name" >"$work/ex/names.csv"
(cd "$work" && "$campaign" --checker "$work/reserve.sh" -o names ex/names.csv >/dev/null 2>"$work/names.err")
status=$?
[ "$status" = 2 ] || fail "names: status $status, expected 2 ($(cat "$work/names.err"))"
grep -qF 'jbmcheck-campaign: condition red\x1b[31m\tline\nend\u{202E}evil: the diagnostics disagree' \
  "$work/names.err" || fail "names: the line on standard error: $(cat -A "$work/names.err")"
[ "$(wc -l <"$work/names.err")" = 2 ] || fail "names: more than two lines: $(cat -A "$work/names.err")"
grep -q $'\033' "$work/names.err" && fail "names: an escape character reached standard error"
grep -q $'\xe2\x80\xae' "$work/names.err" && fail "names: a right-to-left override on standard error"
grep -qF 'red\x1b[31m\tline\nend\u{202E}evil' "$work/names/index.html" ||
  fail "names: the page does not show the name escaped"
grep -q $'\xe2\x80\xae' "$work/names/index.html" && fail "names: a right-to-left override on the page"
# results.csv is data for programs: its fields are written as given.
grep -q $'^"red\033\\[31m\tline$' "$work/names/results.csv" &&
  grep -q $'^end\xe2\x80\xaeevil",' "$work/names/results.csv" ||
  fail "names: results.csv does not hold the name as given: $(cat -A "$work/names/results.csv")"

# --- nothing checked is not a pass: status 3
printf 'name,profile,framesPerPacket,netsim,sid,jbm\n' >"$work/ex/empty.csv"
(cd "$work" && "$campaign" -o empty ex/empty.csv >/dev/null 2>"$work/empty.err")
status=$?
[ "$status" = 3 ] || fail "header only: status $status, expected 3"
grep -qx '0 conditions: nothing was checked in [0-9.]* s; report: empty/index.html' "$work/empty.err" ||
  fail "header only: $(cat "$work/empty.err")"
[ -s "$work/empty/index.html" ] || fail "header only: no report"
(cd "$work" && "$campaign" --shard 7/9 --checker "$work/checker.sh" -o shard7 ex/lies.csv \
  >/dev/null 2>"$work/shard.err")
status=$?
[ "$status" = 3 ] || fail "--shard 7/9 of 4: status $status, expected 3 ($(cat "$work/shard.err"))"
grep -q '^0 conditions: nothing was checked in ' "$work/shard.err" || fail "--shard 7/9: $(cat "$work/shard.err")"
# The other eight shards are missing: only a partial merge takes it.
(cd "$work" && "$campaign" --merge --allow-partial -o merged shard7 >/dev/null 2>"$work/merge.err")
status=$?
[ "$status" = 3 ] || fail "merge of an empty shard: status $status, expected 3 ($(cat "$work/merge.err"))"

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "readback_e2e: all checks passed"
exit "$failed"
