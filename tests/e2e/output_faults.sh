#!/usr/bin/env bash
# Failures of the output phase, end to end: each must give a message on
# standard error, status 255 and no result line, and must leave no temporary
# or half-written file behind.
set -u
checker=$1
inputs=$(cd "$(dirname "$0")/inputs" && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {
  rm -rf "$work/run" && mkdir "$work/run" && cp "$inputs"/* "$work/run"/
}
run() {  # runs the checker on the shared inputs in $work/run with the given redirections
  (cd "$work/run" && "$checker" profile.txt 1 netsim.txt 48 jbm.txt "$@")
}

# Standard output closed.
fresh
(cd "$work/run" && "$checker" profile.txt 1 netsim.txt 48 jbm.txt >&- 2>"$work/err")
status=$?
[ "$status" = 255 ] || fail "closed stdout: status $status"
grep -qx "Failed to write the result to standard output" "$work/err" || fail "closed stdout: $(cat "$work/err")"

# Standard output on a full device.
fresh
(cd "$work/run" && "$checker" profile.txt 1 netsim.txt 48 jbm.txt >/dev/full 2>"$work/err")
status=$?
[ "$status" = 255 ] || fail "full stdout: status $status"
grep -qx "Failed to write the result to standard output" "$work/err" || fail "full stdout: $(cat "$work/err")"

# A full disk while the plot files are written: a file size limit makes the
# writes fail (SIGXFSZ ignored, as a full disk sends no signal).
if command -v prlimit >/dev/null 2>&1; then
  fresh
  echo "old data" >"$work/run/jbm.txt.delayCdfPlot.gnuplot.csv"
  (cd "$work/run" && trap '' XFSZ && prlimit --fsize=2000 "$checker" profile.txt 1 netsim.txt 48 jbm.txt \
    >"$work/out" 2>"$work/err")
  status=$?
  [ "$status" = 255 ] || fail "full disk: status $status"
  [ -s "$work/out" ] && fail "full disk: printed $(cat "$work/out")"
  grep -qx "Failed to write gnuplot data file: jbm.txt.delayCdfPlot.gnuplot.csv" "$work/err" ||
    fail "full disk: $(cat "$work/err")"
  [ "$(cat "$work/run/jbm.txt.delayCdfPlot.gnuplot.csv")" = "old data" ] || fail "full disk: old data file replaced"
  leftover=$(cd "$work/run" && ls | grep -v -x -e profile.txt -e netsim.txt -e jbm.txt -e sid.txt \
    -e jbm.txt.delayCdfPlot.gnuplot.csv)
  [ -z "$leftover" ] || fail "full disk: left $leftover"
else
  echo "prlimit not found: full-disk check skipped"
fi

# A folder the plot files can't be created in.
if [ "$(id -u)" -ne 0 ]; then
  fresh
  chmod a-w "$work/run"
  (cd "$work/run" && "$checker" profile.txt 1 netsim.txt 48 jbm.txt >"$work/out" 2>"$work/err")
  status=$?
  chmod u+w "$work/run"
  [ "$status" = 255 ] || fail "read-only folder: status $status"
  [ -s "$work/out" ] && fail "read-only folder: printed $(cat "$work/out")"
  grep -qx "Failed to create gnuplot data file: jbm.txt.delayCdfPlot.gnuplot.csv" "$work/err" ||
    fail "read-only folder: $(cat "$work/err")"
fi
# A JBM trace whose name holds a line end: no gnuplot string can carry it.
fresh
cp "$work/run/jbm.txt" "$work/run/cut
.txt"
(cd "$work/run" && "$checker" profile.txt 1 netsim.txt 48 "cut
.txt" >"$work/out" 2>"$work/err")
status=$?
[ "$status" = 255 ] || fail "line end in the name: status $status"
[ -s "$work/out" ] && fail "line end in the name: printed $(cat "$work/out")"
[ "$(head -n 1 "$work/err")" = "Failed to create gnuplot data file, its name holds a line end: cut" ] ||
  fail "line end in the name: $(cat "$work/err")"
[ "$(find "$work/run" -type f -printf x | wc -c)" = 5 ] || fail "line end in the name: files created: $(ls "$work/run")"
exit $failed
