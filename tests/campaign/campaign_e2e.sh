#!/usr/bin/env bash
# The campaign end to end: the four examples, an error, a run killed by a
# signal and one that hangs, as one campaign; then the examples in three
# shards, merged; then mistakes in the conditions file. Usage:
#   campaign_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
mkdir "$work/ex/broken" && cp "$work/ex/passes/profile.txt" "$work/ex/passes/netsim.txt" "$work/ex/broken/"
: >"$work/ex/broken/jbm.txt"
for odd in killed hangs; do
  mkdir "$work/ex/$odd" && cp "$work/ex/passes/"{profile,netsim,jbm}.txt "$work/ex/$odd/"
done
# A checker that dies by a signal or hangs on the conditions that ask for it.
cat >"$work/checker.sh" <<SCRIPT
#!/usr/bin/env bash
case "\$*" in
  *killed/jbm.txt*) kill -KILL \$\$ ;;
  *hangs/jbm.txt*) exec sleep 60 ;;
esac
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/checker.sh"

cat >"$work/ex/conditions.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm,mode,"bit rate"
passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,adaptive,13.2
fails delay,fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt,deep,13.2
"fails, jico",fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,nervous,24.4
two frames,two-frames-per-packet/profile.txt,2,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,adaptive,24.4
broken,broken/profile.txt,1,broken/netsim.txt,48,broken/jbm.txt,empty,13.2
killed,killed/profile.txt,1,killed/netsim.txt,48,killed/jbm.txt,signal,13.2
hangs,hangs/profile.txt,1,hangs/netsim.txt,48,hangs/jbm.txt,timeout,13.2
CSV

# --- one campaign over all seven
(cd "$work" && "$campaign" -j 4 --timeout 3 --checker "$work/checker.sh" -o out ex/conditions.csv \
  >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" = 2 ] || fail "campaign: status $status, expected 2 ($(cat "$work/stderr"))"
[ -s "$work/stdout" ] && fail "campaign: printed on stdout: $(head -c 200 "$work/stdout")"
# On a pipe: a line per condition that failed or had an error, in list
# order, then the summary.
summary="7 conditions: 2 passed, 2 failed, 3 errors, 0 with notes in "
expected_log=$(cat <<'LOG'
failed fails delay: delay reserve -109.4 ms
failed fails, jico: JICO rate 6.050000 %
error broken: 255: jbmTraceFile not valid, contains too few entries
error killed: signal 9: killed by signal 9 (Killed)
error hangs: timeout: killed after 3 s
LOG
)
[ "$(head -n -1 "$work/stderr")" = "$expected_log" ] ||
  fail "campaign: the log lines differ: $(diff <(echo "$expected_log") <(head -n -1 "$work/stderr"))"
tail -n 1 "$work/stderr" | grep -q "^$summary" || fail "campaign: summary line: $(cat "$work/stderr")"
for f in results.csv results.json index.html; do
  [ -s "$work/out/$f" ] || fail "campaign: no $f"
done
# The rows, seconds left out, against the examples' expected result lines.
expected_rows=$(cat <<'ROWS'
name,mode,bit rate,outcome,status,reserve,jicoRate,inserted,removed,late,delayVerdict,jicoVerdict,notes,message
passes,adaptive,13.2,passed,0,24.3,0.100000,1.0,1.0,0,passed,passed,0,
fails delay,deep,13.2,failed,1,-109.4,0.000000,0.0,0.0,0,FAILED,passed,0,
"fails, jico",nervous,24.4,failed,1,59.3,6.050000,INS,REM,LATE,passed,FAILED,0,
two frames,adaptive,24.4,passed,0,37.0,0.242365,INS2,REM2,LATE2,passed,passed,0,
broken,empty,13.2,error,255,,,,,,,,0,jbmTraceFile not valid, contains too few entries
killed,signal,13.2,error,signal 9,,,,,,,,0,killed by signal 9 (Killed)
hangs,timeout,13.2,error,timeout,,,,,,,,0,killed after 3 s
ROWS
)
# The five arguments and the seconds are left out.
actual_rows=$(sed 's/\r$//; s/,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*$//' "$work/out/results.csv")
# The JICO counts of two examples are whatever their statistics block says.
stats() { "$checker" -v "$work/ex/$1/profile.txt" "$2" "$work/ex/$1/netsim.txt" 48 "$work/ex/$1/jbm.txt" |
  sed -n 's/.*inserted=\([^ ]*\) removed=\([^ ]*\) late=\(.*\)/\1 \2 \3/p'; }
read -r ins rem late <<<"$(stats fails-jico 1)"
read -r ins2 rem2 late2 <<<"$(stats two-frames-per-packet 2)"
expected_rows=${expected_rows/INS,REM,LATE/$ins,$rem,$late}
expected_rows=${expected_rows/INS2,REM2,LATE2/$ins2,$rem2,$late2}
expected_rows=$(sed 's/jbmTraceFile not valid, contains too few entries/"&"/' <<<"$expected_rows")
[ "$actual_rows" = "$expected_rows" ] ||
  fail "campaign: results.csv differs:$(diff <(echo "$expected_rows") <(echo "$actual_rows"))"
# Each row's reserve and rate are those of the examples' expected result lines.
while IFS= read -r line; do
  tail=$(awk -F';' '{print $(NF-2) "," $(NF-1)}' <<<"$line")
  grep -q ",$tail," "$work/out/results.csv" || fail "campaign: no row with $tail"
done < <(grep ';' "$examples/expected_results.txt")
for count in '"total": 7' '"passed": 2' '"failed": 2' '"errors": 3'; do
  grep -q "$count" "$work/out/results.json" || fail "campaign: results.json lacks $count"
done
grep -q '"value": -109.4' "$work/out/results.json" || fail "campaign: worst reserve not in results.json"
[ "$(ls "$work/out/plots" | wc -l)" = 4 ] || fail "campaign: plot copies: $(ls "$work/out/plots")"
# The copies are gzip data that gzip reads, each headed by its condition, and
# a second campaign of the same conditions writes the same bytes (no time or
# name in the gzip header).
for copy in "$work"/out/plots/*.csv.gz; do
  zcat "$copy" | head -n 1 | grep -q '^# position [0-9]*: ' || fail "campaign: $copy: no heading"
done
for copy in "$work"/out/diagnostics/*.json.gz; do
  zcat "$copy" | grep -q '"position"' || fail "campaign: $copy: no diagnostics copy"
done
head -n 5 "$work/ex/conditions.csv" >"$work/ex/first.csv"
(cd "$work" && "$campaign" -j 4 --checker "$work/checker.sh" -o again ex/first.csv >/dev/null 2>&1)
[ "$(ls "$work"/again/plots/* "$work"/again/diagnostics/* | wc -l)" = 8 ] ||
  fail "campaign: a second run's copies: $(ls "$work"/again/*)"
for copy in "$work"/again/plots/* "$work"/again/diagnostics/*; do
  cmp -s "$copy" "$work/out/${copy#"$work"/again/}" || fail "campaign: a second run's $copy differs"
done
leftover=$(find "$work/out" -name '.jbmcheck-campaign.*')
[ -z "$leftover" ] || fail "campaign: temporaries left: $leftover"

# --- a JBM trace cut by a blank line: the checker's warning is the condition's note
mkdir "$work/ex/cut" && cp "$work/ex/passes/"{profile,netsim}.txt "$work/ex/cut/"
sed '1000s/.*//' "$work/ex/passes/jbm.txt" >"$work/ex/cut/jbm.txt"
printf 'name,profile,framesPerPacket,netsim,sid,jbm\npasses,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt\ncut,cut/profile.txt,1,cut/netsim.txt,48,cut/jbm.txt\n' \
  >"$work/ex/notes.csv"
(cd "$work" && "$campaign" -o notes ex/notes.csv 2>/dev/null)
notes_column=$(sed 's/\r$//' "$work/notes/results.csv" | awk -F, 'NR > 1 {print $1 "=" $(NF-7)}' | tr '\n' ' ')
[ "$notes_column" = "passes=0 cut=1 " ] || fail "notes: $notes_column"
grep -q '"withNotes": 1' "$work/notes/results.json" || fail "notes: results.json lacks withNotes 1"
grep -q 'warning: jbmTraceFile' "$work/notes/results.json" && fail "notes: the note keeps its warning: prefix"
grep -q '"text": "jbmTraceFile ex/cut/jbm.txt: reading ended at line 1000' "$work/notes/results.json" ||
  fail "notes: $(grep -A3 '"notes"' "$work/notes/results.json" | head -8)"
grep -q 'id="count-notes" data-count="1"' "$work/notes/index.html" || fail "notes: the page's count"

# --- the five runnable conditions, in three shards, merged: the same report
head -n 6 "$work/ex/conditions.csv" >"$work/ex/five.csv"
(cd "$work" && "$campaign" -j 2 -o whole ex/five.csv 2>/dev/null)
[ $? = 2 ] || fail "whole: status"
for k in 0 1 2; do
  (cd "$work" && "$campaign" --shard $k/3 -o shard$k ex/five.csv 2>/dev/null)
done
(cd "$work" && "$campaign" --merge -o merged shard0 shard1 shard2 2>"$work/merge.err")
status=$?
[ "$status" = 2 ] || fail "merge: status $status ($(cat "$work/merge.err"))"
strip_csv() { sed 's/,[^,]*$//' "$1"; }
# A page's SHA-256: its page shows the start time, the command line and the report's id too.
strip_json() { grep -v -e '"seconds"' -e '"startTime"' -e '"reportId"' -e '"commandLine"' -e '"page": "' "$1"; }
strip_html() { sed -e '/<meta name="jbmcheck-report-id"/d' -e 's/<[^>]*class="seconds[^"]*"[^>]*>[^<]*</</g' -e '/id="start-time"/d' -e '/id="command-line"/d' \
  -e 's/data-value="[^"]*"\([^>]*class="[^"]*seconds\)/\1/g' "$1" | grep -v -i 'seconds'; }
[ "$(strip_csv "$work/whole/results.csv")" = "$(strip_csv "$work/merged/results.csv")" ] ||
  fail "merge: results.csv differs: $(diff <(strip_csv "$work/whole/results.csv") <(strip_csv "$work/merged/results.csv"))"
[ "$(strip_json "$work/whole/results.json")" = "$(strip_json "$work/merged/results.json")" ] ||
  fail "merge: results.json differs: $(diff <(strip_json "$work/whole/results.json") <(strip_json "$work/merged/results.json") | head)"
diff -r "$work/whole/plots" "$work/merged/plots" >/dev/null || fail "merge: plot copies differ"

# --- mistakes in the conditions file: all reported, nothing run
cat >"$work/ex/bad.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm,name
a,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,x
CSV
(cd "$work" && "$campaign" -o bad ex/bad.csv >/dev/null 2>"$work/bad.err")
status=$?
[ "$status" = 64 ] || fail "column twice: status $status"
grep -qx 'ex/bad.csv:1: column "name" appears twice' "$work/bad.err" || fail "column twice: $(cat "$work/bad.err")"
cat >"$work/ex/bad.csv" <<'CSV'
profile,framesPerPacket,netsim,jbm
passes/profile.txt,1,passes/netsim.txt,passes/jbm.txt
CSV
(cd "$work" && "$campaign" -o bad ex/bad.csv >/dev/null 2>"$work/bad.err")
grep -qx 'ex/bad.csv:1: missing required column "sid"' "$work/bad.err" || fail "missing column: $(cat "$work/bad.err")"
cat >"$work/ex/bad.csv" <<'CSV'
profile,framesPerPacket,netsim,sid,jbm
passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt
nothere/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt
passes/profile.txt,1,passes/netsim.txt,48
passes/profile.txt,1,passes/netsim.txt,sizes.txt,fails-delay/jbm.txt
"unclosed,1,a,48,b
CSV
rm -f "$work"/ex/*/*.delayCdfPlot.*
(cd "$work" && "$campaign" -o bad ex/bad.csv >/dev/null 2>"$work/bad.err")
status=$?
[ "$status" = 64 ] || fail "bad rows: status $status"
expected_errors=$(cat <<'ERRORS'
ex/bad.csv:3: profile file not found: ex/nothere/profile.txt
ex/bad.csv:3: writes the same plot files as the condition of line 2 (a jbm trace of the same name in the same folder)
ex/bad.csv:4: row has 4 fields, the header 5
ex/bad.csv:5: sid file not found: ex/sizes.txt
ex/bad.csv:6: a quoted field without its closing quote
jbmcheck-campaign: 5 problems in the conditions file, nothing run
ERRORS
)
[ "$(cat "$work/bad.err")" = "$expected_errors" ] ||
  fail "bad rows: $(diff <(echo "$expected_errors") "$work/bad.err")"
[ -e "$work/bad" ] && fail "bad rows: an output folder was made"
[ -e "$work/ex/passes/jbm.txt.delayCdfPlot.gnuplot.csv" ] && fail "bad rows: a condition ran"

# --- usage
"$campaign" >/dev/null 2>&1; [ $? = 64 ] || fail "no arguments: not 64"
"$campaign" --bogus x.csv >/dev/null 2>&1; [ $? = 64 ] || fail "unknown option: not 64"
"$campaign" --help | grep -q '^Usage: jbmcheck-campaign' || fail "--help"
"$campaign" --version | grep -q '^jbmcheck-campaign [0-9]' || fail "--version"

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "campaign end to end: all checks passed"
exit $failed
