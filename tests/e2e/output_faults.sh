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

# The old plot pair, to be found unchanged after every failure below.
old_pair() {
  echo "old data" >"$work/run/jbm.txt.delayCdfPlot.gnuplot.csv"
  echo "old script" >"$work/run/jbm.txt.delayCdfPlot.gnuplot.txt"
}
# check_old_pair LABEL: both old files kept, and no other file left behind.
check_old_pair() {
  [ "$(cat "$work/run/jbm.txt.delayCdfPlot.gnuplot.csv")" = "old data" ] || fail "$1: old data file replaced"
  [ "$(cat "$work/run/jbm.txt.delayCdfPlot.gnuplot.txt")" = "old script" ] || fail "$1: old script replaced"
  local leftover
  leftover=$(cd "$work/run" && ls -A | grep -v -x -e profile.txt -e netsim.txt -e jbm.txt -e sid.txt \
    -e jbm.txt.delayCdfPlot.gnuplot.csv -e jbm.txt.delayCdfPlot.gnuplot.txt)
  [ -z "$leftover" ] || fail "$1: left $leftover"
}

# A file size limit, with SIGXFSZ at its default action: the write fails like
# on a full disk, with a message, and kills nothing.
if command -v prlimit >/dev/null 2>&1; then
  fresh
  old_pair
  (cd "$work/run" && trap - XFSZ && prlimit --fsize=2000 "$checker" profile.txt 1 netsim.txt 48 jbm.txt \
    >"$work/out" 2>"$work/err")
  status=$?
  [ "$status" = 255 ] || fail "file size limit: status $status"
  [ -s "$work/out" ] && fail "file size limit: printed $(cat "$work/out")"
  grep -qx "Failed to write gnuplot data file: jbm.txt.delayCdfPlot.gnuplot.csv" "$work/err" ||
    fail "file size limit: $(cat "$work/err")"
  check_old_pair "file size limit"
else
  echo "prlimit not found: file size limit check skipped"
fi

# strace's fault injection stands in for a disk that fills up or stalls at a
# chosen system call.
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  # LeakSanitizer cannot run under ptrace: a sanitized checker is traced
  # without it.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  # The disk fills up while the script is flushed, after the data file was
  # written in full: neither new file may be put in place.
  fresh
  old_pair
  (cd "$work/run" && strace -o /dev/null -e trace=fsync -e inject=fsync:error=ENOSPC:when=2 \
    "$checker" profile.txt 1 netsim.txt 48 jbm.txt >"$work/out" 2>"$work/err")
  status=$?
  [ "$status" = 255 ] || fail "full disk at the script: status $status"
  [ -s "$work/out" ] && fail "full disk at the script: printed $(cat "$work/out")"
  grep -qx "Failed to write gnuplot config file: jbm.txt.delayCdfPlot.gnuplot.txt" "$work/err" ||
    fail "full disk at the script: $(cat "$work/err")"
  check_old_pair "full disk at the script"

  # A signal while the data file is flushed (the flush held for seconds)
  # removes the temporary and ends the run as the signal does.
  for signal in TERM HUP INT; do
    fresh
    old_pair
    # Job control keeps SIGINT at its default in the background job.
    set -m
    (cd "$work/run" && exec strace -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=2000000:when=1 \
      "$checker" profile.txt 1 netsim.txt 48 jbm.txt >"$work/out" 2>"$work/err") &
    tracer=$!
    set +m
    pid=""
    for _ in $(seq 100); do
      pid=$(pgrep -P "$tracer" -x jbmcheck)
      [ -n "$pid" ] && compgen -G "$work/run/.jbmcheck-plot.*" >/dev/null && break
      sleep 0.05
    done
    [ -n "$pid" ] || fail "SIG$signal: no temporary appeared"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$tracer" 2>/dev/null
    status=$?
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected" ] || fail "SIG$signal: status $status, expected $expected"
    [ -s "$work/out" ] && fail "SIG$signal: printed $(cat "$work/out")"
    check_old_pair "SIG$signal"
  done
else
  echo "strace cannot trace here: the injected fault checks are skipped"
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
