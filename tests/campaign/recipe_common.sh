# Shared by the tests that run the recipes of docs/campaign.md for a campaign
# beyond one machine (sourced; not a test itself). recipe_setup makes, in
# "$run", a folder as the recipes expect one: conditions.csv beside the examples, six
# conditions (one with a plausibility note, so that --strict has something to
# count), and jbmcheck-campaign and jbmcheck on PATH as the recipes call them;
# it runs the conditions once, whole, into "$run/whole". recipe_compare says
# whether a merged report is that run's: results.csv but for the seconds (the
# last column), results.json but for the seconds, the start time and the
# command line, and the exit status.
#
# The caller sets campaign, checker, examples and work, and defines fail.

recipe_setup() {
  run=$work/run
  cp -R "$examples" "$run"
  rm -f "$run"/*/*.delayCdfPlot.* "$run/conditions.csv"
  # Copies, so that no two conditions write the same plot files.
  cp -R "$run/passes" "$run/passes-again"
  cp -R "$run/two-frames-per-packet" "$run/two-frames-as-one"
  cat >"$run/conditions.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm,buffer
passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,adaptive
fails-delay,fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt,deep
fails-jico,fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,nervous
two-frames-per-packet,two-frames-per-packet/profile.txt,2,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,adaptive
passes again,passes-again/profile.txt,1,passes-again/netsim.txt,48,passes-again/jbm.txt,deep
two frames as one,two-frames-as-one/profile.txt,1,two-frames-as-one/netsim.txt,48,two-frames-as-one/jbm.txt,adaptive
CSV
  mkdir "$work/bin"
  ln -s "$(realpath "$campaign")" "$work/bin/jbmcheck-campaign"
  ln -s "$(realpath "$checker")" "$work/bin/jbmcheck"
  export PATH="$work/bin:$PATH"

  (cd "$run" && jbmcheck-campaign --strict -o whole conditions.csv >/dev/null 2>"$work/whole.err")
  whole_status=$?
  # Two failed, one note counted as an error by --strict.
  [ "$whole_status" = 2 ] || fail "single run: status $whole_status, expected 2 ($(cat "$work/whole.err"))"
}

# recipe_compare DIR STATUS: the merged report in "$run/DIR", the merge's exit status.
recipe_compare() {
  local merged=$run/$1 status=$2
  [ "$status" = "$whole_status" ] || fail "merge: status $status, the single run's $whole_status"
  local f
  for f in results.csv results.json; do
    [ -s "$merged/$f" ] || { fail "merge: no $f"; return; }
  done
  strip_csv() { sed 's/,[^,]*$//' "$1"; }
  # A page's SHA-256: its page shows the start time, the command line and the report's id too.
  strip_json() { grep -v -e '"seconds"' -e '"startTime"' -e '"reportId"' -e '"commandLine"' -e '"page": "' "$1"; }
  [ "$(strip_csv "$run/whole/results.csv")" = "$(strip_csv "$merged/results.csv")" ] ||
    fail "merge: results.csv differs: $(diff <(strip_csv "$run/whole/results.csv") <(strip_csv "$merged/results.csv"))"
  [ "$(strip_json "$run/whole/results.json")" = "$(strip_json "$merged/results.json")" ] ||
    fail "merge: results.json differs: $(diff <(strip_json "$run/whole/results.json") <(strip_json "$merged/results.json") | head -20)"
}
