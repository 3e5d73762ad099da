#!/usr/bin/env bash
# The comparison of two campaigns end to end, on conditions the generator
# makes: a baseline of adaptive buffers, and candidates whose JBM traces come
# from a deeper buffer (regresses on the delay criterion), a nervous one
# (regresses on JICO), the same traces (unchanged, status 0), small changes
# that the tolerances move between "regressed" and "worse" or "better", a
# condition of other inputs, one added and one removed; --baseline on a
# campaign's run, and on one whose passing condition's JBM trace is cut in
# half (a new jbm-coverage note regresses; --allow-note, --strict); a checker
# of another version; sides that cannot be read; the output folder replaced
# whole or not at all.
# With --page the comparison's pages are checked in headless Chromium instead:
# a row's name opening its pair's page, on each pair's page both CuT curves
# and its two timelines one above the other, on the index the sort
# by the change of the reserve and the filter by a label, a table of 252 rows
# shown 100 at a time and #row-K showing the page of row K, the layout at 420
# and 1,400 px (layout_in_chromium.sh) (skipped, status 77,
# without chromium; a screenshot is kept as $COMPARE_SCREENSHOT when that is
# set).
# Usage: compare_e2e.sh CAMPAIGN CHECKER SIMULATE [--page]
set -u
campaign=$1
checker=$2
simulate=$3
page_mode=${4:-}
if [ "$page_mode" = --page ] && ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the comparison's page in the browser"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# gen DIR SEED [OPTION...]: a condition of 1500 packets into $work/c/DIR
gen() {
  "$simulate" --out "$work/c/$1" --packets 1500 --seed "$2" "${@:3}" >/dev/null ||
    fail "generator: $*"
}
gen base/deep 11
gen base/nervous 12
gen base/small 5
gen base/rate 5
gen base/other 13
gen base/gone 14
gen base/new 15
gen cand/deep 11 --buffer deep
gen cand/nervous 12 --buffer nervous
gen cand/small 5 --buffer deep --target-depth 40
gen cand/rate 5 --buffer deep --target-depth 20
gen cand/other 99
# A passing condition's JBM trace cut in half: it still passes, with a note.
mkdir -p "$work/c/cut/nervous"
jbm_lines=$(wc -l <"$work/c/base/nervous/jbm.txt")
head -n $((1 + (jbm_lines - 1) / 2)) "$work/c/base/nervous/jbm.txt" >"$work/c/cut/nervous/jbm.txt"

# row NAME BUFFER PROFILE_DIR JBM_DIR: a row of a conditions file
row() { echo "$1,$3/$1/profile.txt,1,$3/$1/netsim.txt,48,$4/$1/jbm.txt,$2"; }
header=name,profile,framesPerPacket,netsim,sid,jbm,buffer
{
  echo "$header"
  for name in deep nervous small rate other gone; do row "$name" adaptive base base; done
} >"$work/c/base.csv"
cp "$work/c/base.csv" "$work/c/same.csv"
{
  echo "$header"
  row deep deep base cand
  row nervous nervous base cand
  row small deep base cand
  row rate deep base cand
  row other adaptive cand cand
  row new adaptive base base
} >"$work/c/cand.csv"
{
  echo "$header"
  row small deep base cand
  row rate deep base cand
} >"$work/c/small.csv"
{
  echo "$header"
  row deep adaptive base base
  row nervous adaptive base cut
} >"$work/c/cut.csv"
sed 's#,cut/nervous/#,base/nervous/#' "$work/c/cut.csv" >"$work/c/uncut.csv"

# run OUT CONDITIONS [OPTION...]: a campaign from $work/c into $work/OUT
run() {
  (cd "$work/c" && "$campaign" -o "../$1" "${@:3}" "$2" >/dev/null 2>"$work/$1.err")
  status=$?
}
run rbase base.csv
[ "$status" = 0 ] || fail "the baseline campaign: status $status ($(cat "$work/rbase.err"))"
run rsame same.csv
run rcand cand.csv
run rsmall small.csv
[ "$status" = 0 ] || fail "the small changes fail a criterion: $(cat "$work/rsmall.err")"

# compare NAME [OPTION...] BASELINE CANDIDATE: into $work/NAME, stderr in
# $work/NAME.err, the status in $status
compare() {
  (cd "$work" && "$campaign" --compare -o "$1" "${@:2}" >/dev/null 2>"$work/$1.err")
  status=$?
}
# field CSV NAME COLUMN: the value of a column in the row of NAME (the
# files of these conditions quote no field)
field() {
  awk -F, -v name="$2" -v column="$3" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == column) c = i; next }
    $1 == name { print $c; exit }' "$1"
}
expect_lines() {  # NAME EXPECTED: the whole of $work/NAME.err
  [ "$(cat "$work/$1.err")" = "$2" ] || fail "$1: standard error is
$(cat "$work/$1.err")
expected
$2"
}

if [ "$page_mode" != --page ]; then
  # The same traces: unchanged, status 0.
  compare same rbase rsame
  [ "$status" = 0 ] || fail "the same traces: status $status"
  expect_lines same "6 conditions compared: 0 regressed, 0 improved, 0 worse, 0 better, 6 unchanged, 0 added, 0 removed, 0 inputs differ; comparison: same/index.html"
  [ "$(awk -F, 'NR > 1 { print $3 }' "$work/same/comparison.csv" | sort -u)" = unchanged ] ||
    fail "the same traces: comparison.csv: $(cat "$work/same/comparison.csv")"

  # A deeper buffer regresses on the delay criterion, a nervous one on JICO;
  # the condition of other inputs is neither, whatever its numbers.
  compare cand rbase rcand
  [ "$status" = 1 ] || fail "the candidate: status $status"
  c=$work/rcand/results.csv
  b=$work/rbase/results.csv
  expect_lines cand "regressed deep: passed -> failed, delay reserve $(field "$b" deep reserve) -> $(field "$c" deep reserve) ms
regressed nervous: passed -> failed, JICO rate $(field "$b" nervous jicoRate) -> $(field "$c" nervous jicoRate) %
7 conditions compared: 2 regressed, 0 improved, 2 worse, 0 better, 0 unchanged, 1 added, 1 removed, 1 inputs differ; comparison: cand/index.html"
  [ "$(field "$c" deep delayVerdict)" = FAILED ] && [ "$(field "$c" deep jicoVerdict)" = passed ] ||
    fail "the deeper buffer does not fail the delay criterion alone"
  [ "$(field "$c" nervous jicoVerdict)" = FAILED ] && [ "$(field "$c" nervous delayVerdict)" = passed ] ||
    fail "the nervous buffer does not fail the JICO criterion alone"
  csv=$work/cand/comparison.csv
  # name, change, verdict, inputs that differ, in the candidate's order and
  # then the removed one
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
    { print $1 " " $c["change"] " (" $c["verdict"] ") [" $c["inputsDiffer"] "]" }' "$csv" \
    >"$work/changes"
  [ "$(cat "$work/changes")" = "deep regressed (newly failed) []
nervous regressed (newly failed) []
small worse (unchanged) []
rate worse (unchanged) []
other inputs differ (unchanged) [profile netsim]
new added () []
gone removed () []" ] || fail "the changes: $(cat "$work/changes")"
  for file in comparison.csv comparison.json comparison.xml index.html; do
    [ -s "$work/cand/$file" ] || fail "no $file"
  done
  grep -q '<failure message="passed -&gt; failed, delay reserve' "$work/cand/comparison.xml" ||
    fail "comparison.xml: no failure for the deeper buffer"
  [ "$(grep -c '<failure ' "$work/cand/comparison.xml")" = 2 ] &&
    [ "$(grep -c '<skipped ' "$work/cand/comparison.xml")" = 3 ] ||
    fail "comparison.xml: the failures and skipped ones: $(grep -E '<(failure|skipped)' "$work/cand/comparison.xml")"
  for id in count-regressed:2 count-improved:0 count-worse:2 count-better:0 count-notes:0 count-unchanged:0 count-added:1 count-removed:1 count-inputs-differ:1; do
    grep -q "<li id=\"${id%:*}\" data-count=\"${id#*:}\">" "$work/cand/index.html" ||
      fail "the page's ${id%:*} is not ${id#*:}"
  done

  # The small changes and the tolerances: 5.0 ms less reserve in "small";
  # 10.0 ms more reserve and 0.266666 points more JICO in "rate".
  compare small rbase rsmall
  [ "$status" = 0 ] || fail "small changes without tolerances: status $status"
  [ "$(field "$work/small/comparison.csv" small reserveChange)" = -5.0 ] &&
    [ "$(field "$work/small/comparison.csv" rate reserveChange)" = +10.0 ] &&
    [ "$(field "$work/small/comparison.csv" rate jicoRateChange)" = +0.266666 ] ||
    fail "the generator's small changes are not what this test takes them for: $(cat "$work/small/comparison.csv")"
  small_b=$(field "$b" small reserve)
  small_c=$(field "$work/rsmall/results.csv" small reserve)
  rate_b=$(field "$b" rate jicoRate)
  rate_c=$(field "$work/rsmall/results.csv" rate jicoRate)
  # name, options, status, change of small, change of rate, regression lines
  while IFS='|' read -r name options expected small_change rate_change lines; do
    # shellcheck disable=SC2086 # the options are words
    compare "$name" $options rbase rsmall
    [ "$status" = "$expected" ] || fail "$name ($options): status $status, expected $expected"
    [ "$(field "$work/$name/comparison.csv" small change)" = "$small_change" ] &&
      [ "$(field "$work/$name/comparison.csv" rate change)" = "$rate_change" ] ||
      fail "$name ($options): small $(field "$work/$name/comparison.csv" small change), rate $(field "$work/$name/comparison.csv" rate change)"
    lines=${lines//SMALL_B/$small_b}
    lines=${lines//SMALL_C/$small_c}
    lines=${lines//RATE_B/$rate_b}
    lines=${lines//RATE_C/$rate_c}
    lines=${lines//' && '/$'\n'}
    [ "$(grep '^regressed ' "$work/$name.err")" = "$lines" ] ||
      fail "$name ($options): the regressions: $(cat "$work/$name.err"), expected $lines"
  done <<'TABLE'
r4|--reserve-tolerance 4|1|regressed|improved|regressed small: delay reserve SMALL_B -> SMALL_C ms (-5.0 ms, beyond the tolerance of 4 ms)
r6|--reserve-tolerance 6|0|worse|improved|
r5|--reserve-tolerance 5|0|worse|improved|
j02|--jico-tolerance 0.2|1|worse|regressed|regressed rate: JICO rate RATE_B -> RATE_C % (+0.266666 points, beyond the tolerance of 0.2 points)
j03|--jico-tolerance 0.3|0|worse|worse|
both|--reserve-tolerance 4 --jico-tolerance 0.2|1|regressed|regressed|regressed small: delay reserve SMALL_B -> SMALL_C ms (-5.0 ms, beyond the tolerance of 4 ms) && regressed rate: JICO rate RATE_B -> RATE_C % (+0.266666 points, beyond the tolerance of 0.2 points)
TABLE

  # --baseline: the campaign, its report, then the comparison beside it; the
  # status is the comparison's.
  (cd "$work/c" && "$campaign" --baseline ../rbase -o ../rb cand.csv >/dev/null 2>"$work/rb.err")
  status=$?
  [ "$status" = 1 ] || fail "--baseline: status $status"
  grep -q '^6 conditions: 4 passed, 2 failed, 0 errors, 0 with notes in .*; report: ../rb/index.html$' "$work/rb.err" &&
    [ "$(grep '^regressed ' "$work/rb.err")" = "$(grep '^regressed ' "$work/cand.err")" ] &&
    [ "$(tail -n 1 "$work/rb.err")" = "7 conditions compared: 2 regressed, 0 improved, 2 worse, 0 better, 0 unchanged, 1 added, 1 removed, 1 inputs differ; comparison: ../rb-compare/index.html" ] ||
    fail "--baseline: standard error: $(cat "$work/rb.err")"
  cmp -s "$work/rb-compare/comparison.csv" "$work/cand/comparison.csv" ||
    fail "--baseline compares otherwise than --compare"
  (cd "$work/c" && "$campaign" --baseline ../rbase -o ../rs same.csv >/dev/null 2>"$work/rs.err")
  [ $? = 0 ] || fail "--baseline on the same traces: $(cat "$work/rs.err")"
  # The gate with a baseline catches what the campaign alone catches: the
  # cut trace still passes, but its new jbm-coverage note regresses, named
  # on standard error, unless --allow-note leaves the kind out; --strict
  # counts it too. name|options|status|the regression lines|the summary's start
  run rcutbase uncut.csv
  while IFS='|' read -r name options expected lines summary; do
    # shellcheck disable=SC2086 # the options are words
    (cd "$work/c" && "$campaign" --baseline ../rcutbase $options -o "../$name" cut.csv >/dev/null 2>"$work/$name.err")
    status=$?
    [ "$status" = "$expected" ] || fail "$name ($options): status $status, expected $expected ($(cat "$work/$name.err"))"
    [ "$(grep '^regressed ' "$work/$name.err")" = "$lines" ] &&
      grep -q "^2 conditions compared: $summary" "$work/$name.err" ||
      fail "$name ($options): standard error: $(cat "$work/$name.err")"
    [ "$(field "$work/$name-compare/comparison.csv" nervous notesCounted)" = "$([ "$expected" = 1 ] && echo jbm-coverage)" ] ||
      fail "$name ($options): comparison.csv: $(cat "$work/$name-compare/comparison.csv")"
  done <<'TABLE'
kcut||1|regressed nervous: new note jbm-coverage|1 regressed (1 by a note), 0 improved, 0 worse, 0 better, 1 unchanged
kallowed|--allow-note jbm-coverage|0||0 regressed, 0 improved, 0 worse, 1 better, 1 unchanged
kstrict|--strict|1|regressed nervous: passed -> noted, new note jbm-coverage|1 regressed (1 by a note), 0 improved, 0 worse, 0 better, 1 unchanged
kstrictallowed|--strict --allow-note jbm-coverage|0||0 regressed, 0 improved, 0 worse, 1 better, 1 unchanged
TABLE
  grep -q '^2 conditions: 2 passed, 0 failed, 0 errors, 1 with notes in ' "$work/kcut.err" ||
    fail "the cut trace does not pass with a note: $(cat "$work/kcut.err")"
  grep -q '<li id="count-notes" data-count="1"><a class="filter" href="#notesCounted=\*"><b>1</b> regressed by a new note</a></li>' \
    "$work/kcut-compare/index.html" || fail "the page's count of new notes"
  grep -q '<failure message="new note jbm-coverage" type="regression">' "$work/kcut-compare/comparison.xml" ||
    fail "comparison.xml: no failure for the new note"
  [ "$(field "$work/kcut-compare/comparison.csv" nervous reason)" = "new note jbm-coverage" ] ||
    fail "comparison.csv: the reason: $(cat "$work/kcut-compare/comparison.csv")"
  # --compare takes the same notes' options, and judges alike; --strict
  # counts a note the baseline had too.
  compare kcompare --strict kcut kstrict
  [ "$status" = 1 ] && [ "$(grep '^regressed ' "$work/kcompare.err")" = "regressed nervous: passed -> noted, note jbm-coverage (--strict)" ] ||
    fail "--compare --strict: status $status, $(cat "$work/kcompare.err")"
  compare kcompare --allow-note jbm-coverage rcutbase kcut
  [ "$status" = 0 ] || fail "--compare --allow-note: status $status, $(cat "$work/kcompare.err")"

  # A baseline that cannot be read, or one the report would replace, costs
  # no run; a campaign that writes no report compares nothing.
  (cd "$work/c" && "$campaign" --baseline ../nothing -o ../rn cand.csv >/dev/null 2>"$work/rn.err")
  status=$?
  [ "$status" = 2 ] && [ ! -e "$work/rn" ] && [ ! -e "$work/rn-compare" ] &&
    [ "$(cat "$work/rn.err")" = "jbmcheck-campaign: baseline report: cannot read ../nothing/results.json" ] ||
    fail "an unreadable --baseline: status $status, $(cat "$work/rn.err")"
  (cd "$work/c" && "$campaign" --baseline ../rb -o ../rb cand.csv >/dev/null 2>"$work/self.err")
  [ $? = 64 ] && grep -q 'is the output folder or lies in it' "$work/self.err" ||
    fail "--baseline of the output folder: $(cat "$work/self.err")"
  printf '%s\nx,missing.txt,1,missing.txt,48,missing.txt,x\n' "$header" >"$work/c/broken.csv"
  (cd "$work/c" && "$campaign" --baseline ../rbase -o ../rx broken.csv >/dev/null 2>"$work/rx.err")
  status=$?
  [ "$status" = 64 ] && [ ! -e "$work/rx-compare" ] ||
    fail "--baseline on a refused conditions file: status $status, $(ls "$work")"

  # Another checker's version is allowed, and said: a wrapper is another
  # file, of a version the campaign does not know.
  mkdir "$work/elsewhere"
  printf '#!/bin/sh\nexec "%s" "$@"\n' "$checker" >"$work/elsewhere/jbmcheck"
  chmod +x "$work/elsewhere/jbmcheck"
  run rother same.csv --checker "$work/elsewhere/jbmcheck"
  compare other rbase rother
  [ "$status" = 0 ] || fail "another checker: status $status"
  version=$("$campaign" --version | awk '{ print $2 }')
  if command -v sha256sum >/dev/null 2>&1; then
    sum=$(sha256sum "$checker" | awk '{ print $1 }')
    other_sum=$(sha256sum "$work/elsewhere/jbmcheck" | awk '{ print $1 }')
    [ "$(head -n 1 "$work/other.err")" = "warning: the campaigns were checked by different checkers: version $version, SHA-256 $sum (baseline) and version unknown, SHA-256 $other_sum (candidate); a change may be the checker's, not the codec's" ] ||
      fail "another checker: $(cat "$work/other.err")"
  fi
  grep -q '<p id="different-checkers" class="warning"' "$work/other/index.html" ||
    fail "another checker: no note on the page"
  grep -q '^warning: ' "$work/cand.err" && fail "a warning for one checker"

  # Sides that cannot be read: status 2, and the comparison already there
  # stays as it was.
  before=$(cd "$work/cand" && cat comparison.csv comparison.json comparison.xml index.html pairs/* | cksum)
  compare cand rbase nothing
  [ "$status" = 2 ] && [ "$(cat "$work/cand.err")" = "jbmcheck-campaign: candidate report: cannot read nothing/results.json" ] ||
    fail "a missing candidate: status $status, $(cat "$work/cand.err")"
  cp -R "$work/rcand" "$work/damaged"
  rm "$work/damaged/plots/000003.csv.gz"
  compare cand rbase damaged
  [ "$status" = 2 ] && [ "$(cat "$work/cand.err")" = "jbmcheck-campaign: no comparison written: cannot read damaged/plots/000003.csv.gz" ] ||
    fail "a missing plot copy: status $status, $(cat "$work/cand.err")"
  echo '{"campaign": 1}' >"$work/damaged/results.json"
  compare cand rbase damaged
  [ "$status" = 2 ] && grep -q '^jbmcheck-campaign: candidate report: damaged/results.json: no "campaign" object' "$work/cand.err" ||
    fail "a results.json of another kind: status $status, $(cat "$work/cand.err")"
  [ "$(cd "$work/cand" && cat comparison.csv comparison.json comparison.xml index.html pairs/* | cksum)" = "$before" ] ||
    fail "a comparison that failed changed the one in place"
  [ "$(cd "$work/cand" && ls -A | tr '\n' ' ')" = ".jbmcheck-campaign-report comparison.csv comparison.json comparison.xml index.html pairs " ] ||
    fail "the comparison's folder holds $(ls -A "$work/cand")"
  [ "$(ls -A "$work" | grep -c '^\.cand\.')" = 0 ] || fail "a fresh folder left beside the comparison"

  # The output folder: one that holds other files is refused, unless
  # --force; a campaign's report is not a comparison's.
  mkdir "$work/mine" && echo keep >"$work/mine/keep.txt"
  compare mine rbase rsame
  [ "$status" = 64 ] && [ -f "$work/mine/keep.txt" ] &&
    [ "$(cat "$work/mine.err")" = "jbmcheck-campaign: output folder mine: it holds files that are not a comparison's ('keep.txt'); --force replaces them with the comparison, deleting them; nothing compared" ] ||
    fail "a folder of other files: status $status, $(cat "$work/mine.err")"
  compare mine --force rbase rsame
  [ "$status" = 0 ] && [ ! -e "$work/mine/keep.txt" ] && [ -f "$work/mine/index.html" ] ||
    fail "--force: status $status, $(ls "$work/mine")"
  # A comparison's folder, its pairs/ included, is replaced without --force.
  [ "$(ls "$work/mine/pairs" | tr '\n' ' ')" = "000000.html 000001.html 000002.html 000003.html 000004.html 000005.html " ] ||
    fail "the pairs' pages: $(ls "$work/mine/pairs")"
  compare mine rbase rcand
  [ "$status" = 1 ] && [ "$(ls "$work/mine/pairs" | wc -l)" = 7 ] ||
    fail "a comparison's folder compared into again: status $status, $(cat "$work/mine.err")"
  compare rsame rbase rcand
  [ "$status" = 64 ] && [ -f "$work/rsame/results.json" ] || fail "a report taken for a comparison"
  compare rbase rbase rcand
  [ "$status" = 64 ] && grep -q 'it holds an input' "$work/rbase.err" ||
    fail "the comparison into its baseline: $(cat "$work/rbase.err")"
  (cd "$work" && "$campaign" --compare rbase rsame >/dev/null 2>"$work/default.err")
  [ $? = 0 ] && [ -f "$work/jbmcheck-compare/index.html" ] || fail "the default folder: $(cat "$work/default.err")"

  # Usage.
  while IFS='|' read -r options message; do
    # shellcheck disable=SC2086 # the options are words
    (cd "$work" && "$campaign" $options >/dev/null 2>"$work/usage.err")
    status=$?
    [ "$status" = 64 ] && [ "$(head -n 1 "$work/usage.err")" = "jbmcheck-campaign: $message" ] ||
      fail "$options: status $status, $(cat "$work/usage.err")"
  done <<'TABLE'
--compare rbase|--compare needs two output folders: BASELINE CANDIDATE
--compare rbase rsame rcand|--compare needs two output folders: BASELINE CANDIDATE
--compare --keep-going rbase rsame|--compare goes without --merge, --explain, --diagnose, --baseline, --keep-going and --shard
--allow-note jbm-coverage c/base.csv|--allow-note leaves a kind of note out of --strict, --compare or --baseline, none of which is given
--compare --reserve-tolerance -1 rbase rsame|--reserve-tolerance takes ms of 0 or more, not '-1'
--compare --jico-tolerance x rbase rsame|--jico-tolerance takes percentage points of 0 or more, not 'x'
--reserve-tolerance 1 c/base.csv|--reserve-tolerance and --jico-tolerance go with --compare or --baseline
--merge --baseline rbase rbase|--baseline goes with a conditions file
TABLE
  # Every results.xml and comparison.xml left, as a CI that validates them
  # takes them.
  . "$(dirname "$0")/junit_files.sh"
  check_junit_files "$work" || failed=1
  if [ "$failed" = 0 ]; then
    echo "comparison end to end: regressions on delay and JICO, unchanged, worse and better," \
      "tolerances, --baseline, a cut JBM trace's new note, --allow-note, --strict," \
      "another checker, unreadable sides, output folder, usage: ok"
  fi
  exit "$failed"
fi

# --page: the candidate's comparison as a person sees it.
compare cand rbase rcand
[ "$status" = 1 ] || fail "the candidate: status $status"
page=$work/cand/index.html
url=file://$page
. "$(dirname -- "$0")/chromium_common.sh"
dump() {  # FRAGMENT OUT [URL]
  run_chromium --dump-dom "${3:-$url}$1" >"$work/$2" || {
    fail "chromium could not load ${3:-$url}$1: $(cat "$work/chromium.log")"
    exit 1
  }
}

# Sorted by the change of the reserve, up and down: the numbers in order,
# the rows without one (added, removed) last; the heading marked, which only
# the page's script does.
for direction in up down; do
  fragment="#sort=reserveChange"
  [ "$direction" = down ] && fragment="#sort=-reserveChange"
  dump "$fragment" "sorted-$direction.dom"
  # Each shown row's id and its reserveChange cell, the column found by its
  # heading.
  /usr/bin/python3 - "$work/sorted-$direction.dom" <<'PY' |
import html.parser, sys
class Rows(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.keys, self.rows, self.table, self.body = [], [], False, False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'table': self.table = a.get('id') == 'pairs'
        if not self.table: return
        if tag == 'th' and 'data-key' in a: self.keys.append(a['data-key'])
        if tag == 'tbody': self.body = True
        if self.body and tag == 'tr': self.rows.append([a.get('id'), []])
        if self.body and tag in ('th', 'td'): self.rows[-1][1].append(a.get('data-value', ''))
rows = Rows()
rows.feed(open(sys.argv[1], encoding='utf-8').read())
column = rows.keys.index('reserveChange')
for id, cells in rows.rows:
    print('<tr id="%s"' % id)
    print('data-value="%s"' % cells[column] if cells[column] else 'none')
PY
    awk -v direction="$direction" '
      /^<tr/ { if (rows++) check(); value = ""; next }
      { if (match($0, /data-value="[^"]*"/)) value = substr($0, RSTART + 12, RLENGTH - 13) }
      function check() {
        if (value == "") { missing++; return }
        if (missing) { print "a number after a row without one"; bad = 1 }
        if (seen && (direction == "up" ? value + 0 < last : value + 0 > last)) {
          print "row " rows - 1 " (" value ") after " last; bad = 1
        }
        seen = 1; last = value + 0
      }
      END { check(); if (rows != 7 || missing != 2) { print rows " rows, " missing " without a number"; bad = 1 }; exit bad }' \
      >"$work/order" || fail "$fragment: $(cat "$work/order")"
  grep -q "<th data-key=\"reserveChange\" data-type=\"number\" aria-sort=\"$([ "$direction" = up ] && echo ascending || echo descending)\"" \
    "$work/sorted-$direction.dom" || fail "$fragment: the heading is not marked (did the script run?)"
done
# The regression with the largest drop first when sorted up.
first_row=$(grep -o '<tr id="row-[0-9]*" data-change="[a-z-]*"><th scope="row"><a href="pairs/[0-9]*\.html">[^<]*' \
  "$work/sorted-up.dom" | head -n 1)
first=$(echo "$first_row" | sed 's/.*>//')
[ "$first" = deep ] || fail "#sort=reserveChange: the first row is '$first', not deep"

# The first row's name opens its pair's page, which leads back to the row.
first_href=$(echo "$first_row" | sed 's/.*<a href="\([^"]*\)">.*/\1/')
first_id=$(echo "$first_row" | sed 's/^<tr id="\([^"]*\)".*/\1/')
dump "" first-pair.dom "file://$work/cand/$first_href"
grep -q '<h3>deep <span class="change">regressed</span></h3>' "$work/first-pair.dom" ||
  fail "$first_href is not the page of deep"
grep -q "<a id=\"to-index\" href=\"../index.html#$first_id\">" "$work/first-pair.dom" ||
  fail "$first_href does not lead back to $first_id"
grep -q '<svg class="distributions"' "$work/first-pair.dom" && grep -q '<svg class="timelines"' "$work/first-pair.dom" ||
  fail "$first_href has not both charts"
grep -q '<svg' "$work/sorted-up.dom" && fail "the index holds a chart"

# Laid out: a script at a page's end measures both CuT curves of a pair's
# page that has both, its timelines' panels (baseline above candidate, on the
# same axes), and on the index filters the table by a label, and writes what
# it found into the page for the DOM dump.
cat >"$work/probe.js" <<'JS'
<script>
// After the page's own script has taken the table over (at DOMContentLoaded).
window.addEventListener('load', () => {
  const lines = [];
  for (const section of document.querySelectorAll('section.pair')) {
    const problems = [];
    const svg = section.querySelector('svg.distributions');
    const curves = ['cut-baseline', 'cut-candidate', 'ref'].map((c) => svg && svg.querySelector('polyline.' + c));
    if (section.dataset.change === 'regressed' || section.dataset.change === 'unchanged') {
      curves.forEach((curve, k) => {
        if (!curve) { problems.push('no ' + ['baseline', 'candidate', 'reference'][k] + ' curve'); return; }
        const box = curve.getBBox();
        const view = svg.viewBox.baseVal;
        if (!(box.height > 100 && box.x >= view.x && box.x + box.width <= view.x + view.width)) {
          problems.push(`curve ${k} at ${box.x},${box.y} ${box.width}x${box.height}`);
        }
      });
      const panels = Array.from(section.querySelectorAll('svg.timelines g.panel'));
      const frames = panels.map((p) => p.querySelector('rect.frame').getBBox());
      if (panels.length !== 2 || panels[0].dataset.side !== 'baseline' || panels[1].dataset.side !== 'candidate') {
        problems.push('the panels are not baseline and candidate');
      } else if (!(frames[0].y + frames[0].height <= frames[1].y && frames[0].x === frames[1].x && frames[0].width === frames[1].width)) {
        problems.push('the baseline panel is not above the candidate one on the same time axis');
      } else if (panels.some((p) => !p.querySelector('path.cut'))) {
        problems.push('a panel without its CuT band');
      }
    }
    lines.push(`${section.id} ${section.dataset.change}: ${problems.length ? problems.join('; ') : 'ok'}`);
  }
  const table = document.getElementById('pairs');
  if (table) {
    const heads = Array.from(table.tHead.rows[0].cells);
    const column = heads.findIndex((th) => th.dataset.key === 'label0');
    const box = table.tHead.rows[1].cells[column].querySelector('input');
    box.value = 'nervous';
    box.dispatchEvent(new Event('input'));
    const shown = Array.from(table.tBodies[0].rows).filter((row) => !row.hidden);
    lines.push(`filter: ${shown.map((row) => row.cells[0].textContent).join(',')}; ${document.getElementById('shown').textContent}`);
  }
  const report = document.createElement('pre');
  report.id = 'probe';
  report.textContent = '\n' + lines.join('\n') + '\n';
  document.body.append(report);
});
</script>
JS
probe() {  # PAGE: the probe's lines of PAGE, appended to $work/probe
  awk -v probe="$work/probe.js" '$0 == "</body>" { while ((getline line < probe) > 0) print line } { print }' \
    "$1" >"$1.probe.html"
  dump "" probe.dom "file://$1.probe.html"
  sed -n '/<pre id="probe">/,/<\/pre>/p' "$work/probe.dom" | grep -E '^(p[0-9]+ |filter: )' >>"$work/probe"
  rm -f "$1.probe.html"
}
: >"$work/probe"
probe "$page"
for pair_page in "$work"/cand/pairs/*.html; do probe "$pair_page"; done
[ "$(grep -c '^p[0-9]* ' "$work/probe")" = 7 ] || fail "the probe saw $(grep -c '^p' "$work/probe") sections on the pairs' pages: $(cat "$work/probe")"
grep '^p[0-9]* ' "$work/probe" | grep -v ': ok$' | while IFS= read -r line; do echo "FAIL: section $line"; done
grep '^p[0-9]* ' "$work/probe" | grep -q -v ': ok$' && failed=1
[ "$(grep '^filter: ' "$work/probe")" = "filter: nervous; 1 of 7 conditions" ] ||
  fail "the filter by label: $(grep '^filter: ' "$work/probe")"

# Paged as the campaign's index: a copy of the index whose table holds 36
# copies of each of its 7 rows (252) shows 100 with the script, and #row-K
# the page that holds row K; without the script every row is there to read.
awk '/^<tr id="row-[0-9]*"/ { for (k = 1; k < 36; k++) { line = $0; sub(/id="row-/, "id=\"row-" k "0", line); print line } } { print }' \
  "$page" >"$work/cand/many.html"
[ "$(grep -c '^<tr id="row-' "$work/cand/many.html")" = 252 ] && ! grep -q '<tr [^>]*hidden' "$work/cand/many.html" ||
  fail "the copy of 252 rows: $(grep -c '^<tr id="row-' "$work/cand/many.html") rows"
dump "" many.dom "file://$work/cand/many.html"
[ "$(grep -o '<tr id="row-[0-9]*"[^>]*>' "$work/many.dom" | head -n 100 | grep -c ' hidden=""')" = 0 ] &&
  grep -q '<span id="page-status">rows 1–100, page 1 of 3</span>' "$work/many.dom" ||
  fail "the first page of 252 rows: $(grep -o '<span id="page-status">[^<]*' "$work/many.dom")"
last=$(grep -o '^<tr id="row-[0-9]*"' "$work/cand/many.html" | tail -n 1 | sed 's/.*id="\(row-[0-9]*\)"/\1/')
dump "#$last" many-last.dom "file://$work/cand/many.html"
grep -q '<span id="page-status">rows 201–252, page 3 of 3</span>' "$work/many-last.dom" &&
  grep -q "<tr id=\"$last\" data-change=\"[a-z-]*\">" "$work/many-last.dom" ||
  fail "#$last: $(grep -o '<span id="page-status">[^<]*' "$work/many-last.dom"), $(grep -o "^<tr id=\"$last\"[^>]*>" "$work/many-last.dom")"
# The fragment's filters and page together: the regressed rows' second page.
regressed=$(grep -c '^<tr id="row-[0-9]*" data-change="regressed"' "$work/cand/many.html")
dump "#change=%3Dregressed&page=2" many-regressed.dom "file://$work/cand/many.html"
if [ "$regressed" -gt 100 ]; then
  expected="rows 101–$([ "$regressed" -gt 200 ] && echo 200 || echo "$regressed"), page 2 of $(((regressed + 99) / 100))"
else
  expected="rows 1–$regressed, page 1 of 1"
fi
grep -q "<span id=\"page-status\">$expected</span>" "$work/many-regressed.dom" &&
  grep -q "<span id=\"shown\">$regressed of 252 conditions</span>" "$work/many-regressed.dom" ||
  fail "#change=%3Dregressed&page=2 of $regressed regressed rows: $(grep -o '<span id="\(shown\|page-status\)">[^<]*' "$work/many-regressed.dom" | tr '\n' ' ')"
rm -f "$work/cand/many.html"
# "*" keeps the rows with any text in the column (the summary's count of
# the pairs that a note made regress links so): every pair on both sides
# has a verdict change.
count() { sed -n "s/.*<li id=\"count-$1\" data-count=\"\([0-9]*\)\".*/\1/p" "$page"; }
both=$(($(count total) - $(count added) - $(count removed)))
dump "#verdict=*" verdict-any.dom
grep -q "<span id=\"shown\">$both of 7 conditions</span>" "$work/verdict-any.dom" ||
  fail "#verdict=*: $(grep -o '<span id="shown">[^<]*' "$work/verdict-any.dom"), not $both"

shot=$work/page.png
if ! run_chromium --hide-scrollbars --window-size=1400,2400 "--screenshot=$shot" "$url" >/dev/null; then
  fail "chromium could not take a screenshot: $(cat "$work/chromium.log")"
elif [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  fail "the screenshot is not a PNG"
elif [ -n "${COMPARE_SCREENSHOT:-}" ]; then
  cp "$shot" "$COMPARE_SCREENSHOT"
fi
# At 420 and 1,400 px (layout_in_chromium.sh; screenshots kept in
# $JBMCHECK_LAYOUT_SHOTS when that is set).
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/layout_in_chromium.sh" "$page" comparison ${JBMCHECK_LAYOUT_SHOTS:+"$JBMCHECK_LAYOUT_SHOTS"} ||
  failed=1
bash "$here/layout_in_chromium.sh" "$work/cand/$first_href" pair ${JBMCHECK_LAYOUT_SHOTS:+"$JBMCHECK_LAYOUT_SHOTS"} ||
  failed=1
if [ "$failed" = 0 ]; then
  echo "comparison page in chromium: sorted by the change of reserve both ways, a pair's page" \
    "opened from its row, both curves and both timelines on each pair's page, the filter by" \
    "label, the table paged, screenshot: ok"
fi
exit "$failed"
