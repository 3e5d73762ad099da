#!/usr/bin/env bash
# The texts a campaign writes and the rows it takes, end to end: names that
# differ only by a backslash or an escape stay apart on standard error, in
# results.xml and in results.json; every file of a report names the report's
# one id, a merge's too; the rows before a malformed record run under
# --keep-going; a field too long is refused; a timeout is said as given.
# Usage:
#   texts_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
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
# Copies of a condition that passes and of one that fails (whose names then
# reach standard error), each in a folder of its own.
for copy in one two three; do
  mkdir "$work/ex/$copy" "$work/ex/fails-$copy"
  cp "$work/ex/passes/"{profile,netsim,jbm}.txt "$work/ex/$copy/"
  cp "$work/ex/fails-delay/"{profile,netsim,jbm}.txt "$work/ex/fails-$copy/"
done
row() { printf '%s,%s/profile.txt,1,%s/netsim.txt,48,%s/jbm.txt,%s\n' "$1" "$2" "$2" "$2" "$3"; }

# --- names alike but for a backslash, a label name alike but for one
{
  printf 'name,profile,framesPerPacket,netsim,sid,jbm,"\xff","\\xff"\n'
  row "$(printf 'a\x01')" fails-one 'x,y'
  row 'a\x01' fails-two 'x,y'
  row "$(printf 'r\xe2\x80\xaeb')" fails-three 'x,y'
} >"$work/ex/alike.csv"
(cd "$work" && "$campaign" --no-diagnostics -o alike ex/alike.csv \
  >/dev/null 2>"$work/alike.err")
status=$?
[ "$status" = 1 ] || fail "alike: status $status, expected 1 ($(cat "$work/alike.err"))"
for line in 'failed a\x01: delay reserve -109.4 ms' 'failed a\\x01: delay reserve -109.4 ms' \
  'failed r\u{202E}b: delay reserve -109.4 ms'; do
  grep -qxF "$line" "$work/alike.err" || fail "alike: no line '$line': $(cat -A "$work/alike.err")"
done
grep -q $'\xe2\x80\xae' "$work/alike.err" && fail "alike: a right-to-left override on standard error"
names=$(grep -o '<testcase [^>]*' "$work/alike/results.xml" | grep -o ' name="[^"]*"' | sort -u | wc -l)
[ "$names" = 3 ] || fail "alike: $names distinct test case names in results.xml, expected 3"
grep -qF 'name="a\\x01"' "$work/alike/results.xml" || fail "alike: results.xml lacks a\\\\x01"
keys=$(grep -c -e '"\\\\xff": "x"' -e '"\\\\x5cxff": "y"' "$work/alike/results.json")
[ "$keys" = 6 ] || fail "alike: $keys label keys of the two label names, expected 6"

# --- one id in every file of a report, another for the next report and a merge
report_ids() {  # the ids the files of report $1 give, one per line, sorted and unique
  {
    cat "$1/.jbmcheck-campaign-report"
    sed -n 's/^    "reportId": "\(.*\)",$/\1/p' "$1/results.json"
    sed -n 's/^<property name="report.id" value="\(.*\)"\/>$/\1/p' "$1/results.xml"
    cat "$1/index.html" "$1"/conditions/*.html |
      sed -n 's/^<meta name="jbmcheck-report-id" content="\(.*\)">$/\1/p'
  } | sort | uniq -c
}
# The marker, results.json, results.xml, index.html and each condition's page
# give it once.
expect_one_id() {  # report $1 of $2 conditions
  local ids
  ids=$(report_ids "$1")
  [ "$(printf '%s\n' "$ids" | wc -l)" = 1 ] || { fail "$1: files of several ids: $ids"; return; }
  [ "$(printf '%s\n' "$ids" | awk '{print $1}')" = $((4 + $2)) ] ||
    fail "$1: $ids: not every file gives the id"
  printf '%s\n' "$ids" | awk '{print $2}' | grep -qx '[0-9a-f]\{32\}' || fail "$1: id $ids"
}
expect_one_id "$work/alike" 3
first=$(report_ids "$work/alike" | awk '{print $2}')
(cd "$work" && "$campaign" --no-diagnostics -o alike ex/alike.csv \
  >/dev/null 2>&1)
expect_one_id "$work/alike" 3
[ "$(report_ids "$work/alike" | awk '{print $2}')" != "$first" ] || fail "the next report kept the id"
for k in 0 1; do
  (cd "$work" && "$campaign" --no-diagnostics --shard $k/2 -o shard$k ex/alike.csv >/dev/null 2>&1)
done
(cd "$work" && "$campaign" --merge -o merged shard0 shard1 >/dev/null 2>"$work/merge.err")
[ -s "$work/merged/results.json" ] || fail "merge: no report: $(cat "$work/merge.err")"
expect_one_id "$work/merged" 3
for k in 0 1; do
  [ "$(report_ids "$work/shard$k" | awk '{print $2}')" != "$(report_ids "$work/merged" | awk '{print $2}')" ] ||
    fail "merge: the id of shard $k"
done

# --- --keep-going runs the rows before a malformed record and refuses it
{
  echo 'name,profile,framesPerPacket,netsim,sid,jbm'
  printf 'passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt\n'
  printf 'one,one/profile.txt,1,one/netsim.txt,48,one/jbm.txt\n'
  printf 'open,two/profile.txt,1,two/netsim.txt,48,"two/jbm.txt\n'
  printf 'three,three/profile.txt,1,three/netsim.txt,48,three/jbm.txt\n'
} >"$work/ex/open.csv"
(cd "$work" && "$campaign" --no-diagnostics -o open ex/open.csv >/dev/null 2>"$work/open.err")
status=$?
[ "$status" = 64 ] || fail "unclosed quote: status $status, expected 64"
[ -e "$work/open" ] && fail "unclosed quote: a report without --keep-going"
(cd "$work" && "$campaign" --no-diagnostics --keep-going -o open ex/open.csv >/dev/null 2>"$work/open.err")
status=$?
[ "$status" = 2 ] || fail "unclosed quote, --keep-going: status $status, expected 2 ($(cat "$work/open.err"))"
grep -qxF 'ex/open.csv:4: a quoted field without its closing quote' "$work/open.err" ||
  fail "unclosed quote: the problem: $(cat "$work/open.err")"
grep -qxF 'error line 4: refused: ex/open.csv:4: a quoted field without its closing quote' \
  "$work/open.err" || fail "unclosed quote: the refused row: $(cat "$work/open.err")"
grep -q '^3 conditions: 2 passed, 0 failed, 1 error' "$work/open.err" ||
  fail "unclosed quote: the rows before it did not run: $(cat "$work/open.err")"

# --- a name too long for a field; a timeout said as given
long=$(head -c 5000 /dev/zero | tr '\0' n)
{
  echo 'name,profile,framesPerPacket,netsim,sid,jbm'
  printf '%s,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt\n' "$long"
  printf 'hangs,one/profile.txt,1,one/netsim.txt,48,one/jbm.txt\n'
} >"$work/ex/long.csv"
cat >"$work/hangs.sh" <<'SCRIPT'
#!/usr/bin/env bash
exec sleep 30
SCRIPT
chmod +x "$work/hangs.sh"
(cd "$work" && "$campaign" --no-diagnostics -o long ex/long.csv >/dev/null 2>"$work/long.err")
status=$?
[ "$status" = 64 ] || fail "long name: status $status, expected 64"
grep -qxF 'ex/long.csv:2: column "name": 5000 bytes; a field holds at most 4096' "$work/long.err" ||
  fail "long name: $(head -c 300 "$work/long.err")"
(cd "$work" && "$campaign" --no-diagnostics --keep-going --timeout 0.5 --checker "$work/hangs.sh" \
  -o long ex/long.csv >/dev/null 2>"$work/long.err")
status=$?
[ "$status" = 2 ] || fail "long name, --keep-going: status $status, expected 2"
grep -qxF 'error line 2: refused: ex/long.csv:2: column "name": 5000 bytes; a field holds at most 4096' \
  "$work/long.err" || fail "long name, --keep-going: $(head -c 300 "$work/long.err")"
grep -qxF 'error hangs: timeout: killed after 0.5 s' "$work/long.err" ||
  fail "timeout: $(cat "$work/long.err")"
grep -q nnnnnnnn "$work/long.err" "$work/long"/results.* "$work/long/index.html" &&
  fail "long name: the name reached an output"

exit $failed
