#!/usr/bin/env bash
# The report's durability, end to end, under strace: each report (a
# campaign's, with and without diagnostics, a merge's, a comparison's, that of
# --explain, and both of --baseline) made durable in one flush before it takes
# the folder's place, and none of its files flushed alone, while each checker
# run keeps its own two flushes; that one flush made to fail, the old report
# kept, the fresh folder removed, status 2 and the error named; and the
# campaign killed (SIGKILL) at random moments of writing its report, the
# path holding the whole old report or the whole new one every time. Status
# 77 when strace cannot trace here.
# Usage: durability_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR [KILLS]
set -u
campaign=$1
checker=$2
examples=$3
kills=${4:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! command -v strace >/dev/null 2>&1 || ! strace -f -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace here: nothing checked"
  exit 77
fi
# LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
head -n 2 "$work/ex/conditions.csv" >"$work/ex/one.csv"
head -n 4 "$work/ex/conditions.csv" >"$work/ex/three.csv"
# in_work ARGS...: the campaign run in $work, standard error in $work/err.
in_work() { (cd "$work" && "$@" >/dev/null 2>"$work/err"); }

# whole FOLDER: "N conditions" when FOLDER holds one whole report of N
# conditions: its rows, its copies and pages, and its id in the marker and in
# every file that holds one; else what is wrong.
whole() {
  local dir=$1 id rows total name
  [ -f "$dir/.jbmcheck-campaign-report" ] || { echo "no marker"; return; }
  id=$(cat "$dir/.jbmcheck-campaign-report")
  for name in results.csv results.json results.xml index.html; do
    [ -f "$dir/$name" ] || { echo "no $name"; return; }
  done
  rows=$(($(wc -l <"$dir/results.csv") - 1))
  total=$(sed -n 's/.*"total": \([0-9]*\).*/\1/p' "$dir/results.json" | head -n 1)
  [ "$rows" = "$total" ] || { echo "$rows rows of $total"; return; }
  # conditions/ also holds the style and script its pages share.
  [ -f "$dir/conditions/condition.css" ] && [ -f "$dir/conditions/condition.js" ] ||
    { echo "conditions/ without its style and script"; return; }
  for name in plots conditions diagnostics; do
    [ "$(ls "$dir/$name" 2>/dev/null | grep -cv '^condition\.\(css\|js\)$')" = "$total" ] ||
      { echo "$name/ not whole"; return; }
  done
  for name in "$dir"/results.json "$dir"/results.xml "$dir"/index.html "$dir"/conditions/*.html; do
    grep -q "$id" "$name" || { echo "${name#"$dir"/} of another report"; return; }
  done
  echo "$total conditions"
}
# What is beside folder $1 of the campaign's.
leftovers() { find "$(dirname "$1")" -maxdepth 1 -name ".$(basename "$1").jbmcheck-campaign-*"; }

# --- one durability point per report. In a trace of every process and
# thread (strace -f), what the campaign's processes (all but the checker's)
# flush and exchange: for each report one syncfs, then the exchange of the
# folders, then the flush of the folder above that records the exchange;
# and each checker run its own two flushes (fsync).
flushes() { # TRACE CHECKER_RUNS REPORTS WHAT
  awk -v checker="$checker" -v runs="$2" -v reports="$3" -v what="$4" '
    $2 ~ /^execve\(/ && index($2, "execve(\"" checker "\"") == 1 { ran[$1] = 1 }
    $2 ~ /^(fsync|fdatasync|syncfs|sync|sync_file_range|msync)\(/ {
      call = $2; sub(/\(.*/, "", call)
      if ($1 in ran) { checker_flushes += call == "fsync"; next }
      seen = seen " " call
    }
    $2 ~ /^renameat2\(/ && /RENAME_EXCHANGE/ && !($1 in ran) { seen = seen " exchange" }
    END {
      for (k = 0; k < reports; ++k) expected = expected " syncfs exchange fsync"
      if (seen != expected) printf "%s: the campaign:%s; expected:%s\n", what, seen, expected
      if (checker_flushes != 2 * runs)
        printf "%s: %d flushes of the checker, expected %d\n", what, checker_flushes, 2 * runs
    }' "$1"
}
traced() { # TRACE ARGS...: the campaign traced, in $work
  local trace=$1
  shift
  in_work strace -f -qq -o "$trace" -e trace=execve,fsync,fdatasync,syncfs,sync,sync_file_range,msync,renameat2 \
    "$campaign" "$@"
}
in_work "$campaign" -o out ex/one.csv
in_work "$campaign" --shard 0/2 -o shard0 ex/conditions.csv
in_work "$campaign" --shard 1/2 -o shard1 ex/conditions.csv
# WHAT|RUNS|REPORTS|ARGS
while IFS='|' read -r what runs reports args; do
  # shellcheck disable=SC2086
  traced "$work/trace" $args
  status=$?
  [ "$status" -le 1 ] || fail "$what: status $status ($(cat "$work/err"))"
  problems=$(flushes "$work/trace" "$runs" "$reports" "$what")
  [ -z "$problems" ] || fail "$problems"
done <<'CASES'
a campaign|4|1|-o out ex/conditions.csv
--no-diagnostics|4|1|--no-diagnostics -o out ex/conditions.csv
--merge|0|1|--merge -o merged shard0 shard1
--compare|0|1|--compare shard0 shard1 -o compared
--explain|1|1|--explain ex/passes/profile.txt 1 ex/passes/netsim.txt 48 ex/passes/jbm.txt -o explained
--baseline|3|2|--baseline out -o candidate ex/three.csv
CASES

# --- the one flush fails (strace's fault injection): the old report kept,
# the fresh folder removed, status 2, the error named.
in_work "$campaign" -o out ex/one.csv
in_work "$campaign" --compare shard0 shard1 -o compared
in_work "$campaign" --explain ex/passes/profile.txt 1 ex/passes/netsim.txt 48 ex/passes/jbm.txt \
  -o explained
# WHAT|FOLDER|MESSAGE|ARGS
while IFS='|' read -r what folder message args; do
  old=$(cat "$work/$folder/.jbmcheck-campaign-report")
  cp "$work/$folder/index.html" "$work/old-index.html"
  # shellcheck disable=SC2086
  in_work strace -f -qq -o /dev/null -e trace=syncfs -e inject=syncfs:error=EIO "$campaign" $args
  status=$?
  [ "$status" = 2 ] || fail "$what, the flush failing: status $status ($(cat "$work/err"))"
  [ "$(tail -n 1 "$work/err")" = "jbmcheck-campaign: $message: $folder: the new report could not be flushed to disk: Input/output error" ] ||
    fail "$what, the flush failing: $(cat "$work/err")"
  [ "$(cat "$work/$folder/.jbmcheck-campaign-report")" = "$old" ] &&
    cmp -s "$work/old-index.html" "$work/$folder/index.html" ||
    fail "$what, the flush failing: the old report is not at the path"
  [ -z "$(leftovers "$work/$folder")" ] ||
    fail "$what, the flush failing: left $(leftovers "$work/$folder")"
done <<'CASES'
a campaign|out|cannot write the report|-o out ex/conditions.csv
--merge|out|cannot write the report|--merge -o out shard0 shard1
--compare|compared|no comparison written|--compare shard1 shard0 -o compared
--explain|explained|cannot write the report|--explain ex/fails-jico/profile.txt 1 ex/fails-jico/netsim.txt 48 ex/fails-jico/jbm.txt -o explained
CASES

# --- SIGKILL at random moments of writing the report: each time the path
# holds a whole report, the old one or the new one. A first traced run lists
# the calls of the campaign's main thread from the first file of the fresh
# folder to its end (writing the copies and the index files, the flush, the
# exchange, the removal of the old report); each try kills the campaign at
# one of them chosen at random (strace -e inject=CALL:signal=KILL:when=N,
# N counting that call's kind), alternately into a report of one and of four
# conditions.
calls=openat,write,close,mkdir,syncfs,renameat2,unlink,unlinkat,rmdir,getdents64,newfstatat,fstat
in_work "$campaign" -o killed ex/one.csv
in_work strace -qq -o "$work/calls" -e trace="$calls" "$campaign" -o killed ex/conditions.csv
awk '{ call = $1; sub(/\(.*/, "", call); n[call]++ }
     !started && /jbmcheck-campaign-[^\/"]*\// && call == "openat" { started = 1 }
     started { print call, n[call] }' "$work/calls" >"$work/moments"
moments=$(wc -l <"$work/moments")
[ "$moments" -ge 20 ] || { fail "the main thread writes the report in $moments calls: $(head -c 300 "$work/calls")"; exit 1; }
RANDOM=${DURABILITY_SEED:-$$}
killed=0
for try in $(seq 1 "$kills"); do
  if [ $((try % 2)) = 1 ]; then conditions=one; expected=1; else conditions=conditions; expected=4; fi
  before=$(whole "$work/killed")
  read -r call when < <(sed -n "$((RANDOM % moments + 1))p" "$work/moments")
  { (cd "$work" && exec strace -qq -o /dev/null -e trace="$call" \
    -e inject="$call:signal=KILL:when=$when" "$campaign" -o killed "ex/$conditions.csv" \
    >/dev/null 2>&1); } 2>/dev/null
  status=$?
  [ "$status" = 137 ] && killed=$((killed + 1))
  after=$(whole "$work/killed")
  case "$after" in
    "$before" | "$expected conditions") ;;
    *) fail "killed at $call $when (status $status): the path holds: $after (before: $before)" ;;
  esac
done
# Most kills come while the report is written (a few come later in the
# main thread's life than the first run showed, and none then).
[ "$killed" -ge $((kills / 2)) ] || fail "only $killed of $kills tries were killed"
echo "SIGKILL: $killed of $kills tries killed while writing; the path held a whole report each time"
# The next campaign clears what the kills left.
in_work "$campaign" -o killed ex/one.csv || fail "after the kills: $(cat "$work/err")"
[ "$(whole "$work/killed")" = "1 conditions" ] || fail "after the kills: $(whole "$work/killed")"
[ -z "$(leftovers "$work/killed")" ] || fail "after the kills: left $(leftovers "$work/killed") holding: $(find $(leftovers "$work/killed") | head -5)"

[ "$failed" = 0 ] && echo "durability end to end: all checks passed"
exit $failed
