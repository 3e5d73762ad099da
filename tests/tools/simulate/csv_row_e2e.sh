#!/usr/bin/env bash
# --csv-row: the row is the campaign's conditions-file record of the condition
# just written (CSV-quoted, paths as given), printed only once the condition is
# in place; rows of several runs after a header make a conditions file that
# the campaign runs, giving for the regenerated examples the outcomes that
# examples/expected_results.txt promises (when the campaign is built). Usage:
#   csv_row_e2e.sh SIMULATE EXAMPLES_DIR [CAMPAIGN]
set -u
simulate=$1
examples=$2
campaign=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# row_is EXPECTED ARGUMENT...: the generator, run in $work, prints EXPECTED
# (CRLF added) and nothing else, and writes the files the row names.
row_is() {
  local expected=$1
  shift
  "$simulate" --packets 100 "$@" >"$work/row" 2>"$work/stderr"
  local status=$?
  [ "$status" = 0 ] || fail "$*: status $status ($(cat "$work/stderr"))"
  [ -s "$work/stderr" ] && fail "$*: said '$(cat "$work/stderr")'"
  printf '%s\r\n' "$expected" | cmp -s - "$work/row" || fail "$*: printed '$(cat -A "$work/row")'"
}
row_is 'plain,plain/profile.txt,1,plain/netsim.txt,48,plain/jbm.txt' --out plain --csv-row plain
row_is 'two,a/b/profile.txt,2,a/b/netsim.txt,48,a/b/jbm.txt' --out a/b --frames-per-packet 2 \
  --csv-row=two
# Quoted as RFC 4180 has it: commas, quotes and edge blanks, in the name and in the paths.
row_is '"x, ""y""","b c,d/profile.txt",1,"b c,d/netsim.txt",48,"b c,d/jbm.txt"' \
  --out 'b c,d' --csv-row 'x, "y"'
row_is '" lead","q""r/profile.txt",1,"q""r/netsim.txt",48,"q""r/jbm.txt"' \
  --out 'q"r' --csv-row ' lead'
row_is ',sp/profile.txt,1,sp/netsim.txt,48,sp/jbm.txt' --out sp --csv-row ''
# Absolute, and written as given: no folder name tidied up.
row_is "abs,$work/abs/profile.txt,1,$work/abs/netsim.txt,48,$work/abs/jbm.txt" \
  --out "$work/abs" --csv-row abs
row_is 'slash,s///profile.txt,1,s///netsim.txt,48,s///jbm.txt' --out s// --csv-row slash
for f in plain a/b 'b c,d' 'q"r' sp abs s; do
  for name in profile netsim jbm; do
    [ -s "$f/$name.txt" ] || fail "--out $f: no $name.txt"
  done
done

# Without --csv-row nothing is printed.
"$simulate" --out quiet --packets 100 >"$work/row" || fail "without --csv-row: status $?"
[ -s "$work/row" ] && fail "without --csv-row: printed '$(cat "$work/row")'"
# No row for a condition that could not be written.
: >not-a-folder
"$simulate" --out not-a-folder/x --csv-row x >"$work/row" 2>/dev/null
status=$?
[ "$status" = 1 ] || fail "unwritable folder: status $status"
[ -s "$work/row" ] && fail "unwritable folder: printed '$(cat "$work/row")'"
# A row that cannot be printed is a write error.
"$simulate" --out full --packets 100 --csv-row x >/dev/full 2>"$work/stderr"
status=$?
[ "$status" = 1 ] || fail "row to a full device: status $status"
grep -qx 'jbmcheck-simulate: cannot write the conditions-file row: No space left on device' \
  "$work/stderr" || fail "row to a full device: said '$(cat "$work/stderr")'"

if [ -z "$campaign" ]; then
  echo "jbmcheck-campaign is not built: the rows are not run"
  exit $failed
fi

# --- a conditions file of rows, run by the campaign
mkdir "$work/c" && cd "$work/c" || exit 1
echo name,profile,framesPerPacket,netsim,sid,jbm >conditions.csv
expected=""
while read -r name frames status line; do
  case $name in "#"* | "") continue ;; esac
  args=()
  while IFS= read -r arg || [ -n "$arg" ]; do args+=("$arg"); done <"$examples/$name/generate.args"
  "$simulate" --out "conditions/$name" "${args[@]}" --csv-row "$name" >>conditions.csv ||
    fail "$name: generator failed"
  [ "$status" = 0 ] && outcome=passed || outcome=failed
  IFS=';' read -r _ _ _ reserve rate _ <<<"$line"
  expected+="$name,$outcome,$status,$reserve,$rate,"$'\n'
done <"$examples/expected_results.txt"
# One named and placed as no plain field could be, beside one given absolute.
"$simulate" --out 'odd "dir", 1' --packets 2000 --seed 1 --csv-row 'odd, "name"' >>conditions.csv
"$simulate" --out "$work/c/absolute" --packets 2000 --seed 1 --csv-row absolute >>conditions.csv
expected+='"odd, ""name""",passed,0,24.3,0.100000,'$'\n''absolute,passed,0,24.3,0.100000,'$'\n'

# From another folder: relative paths hold from the conditions file's folder,
# the one the generator ran in.
(cd / && "$campaign" --no-diagnostics -o "$work/out" "$work/c/conditions.csv" \
  >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" = 1 ] || fail "campaign: status $status, expected 1 ($(cat "$work/stderr"))"
grep -q '^6 conditions: 4 passed, 2 failed, 0 errors, 0 with notes in ' "$work/stderr" ||
  fail "campaign: $(cat "$work/stderr")"
# The rows of results.csv up to the JICO rate, in the file's order.
actual=$(tail -n +2 "$work/out/results.csv" | tr -d '\r' |
  sed -E 's/^(("([^"]|"")*"|[^,]*),([^,]*,){4}).*/\1/')
[ "$actual" = "${expected%$'\n'}" ] ||
  fail "campaign results: got"$'\n'"$actual"$'\n'"expected"$'\n'"$expected"
exit $failed
