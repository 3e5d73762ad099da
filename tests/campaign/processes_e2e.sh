#!/usr/bin/env bash
# The checker processes a campaign starts, under faults, with a fake checker
# that dawdles, hangs, leaves children behind or floods its output: a run
# that is ended may clean up first; nothing a run started outlives the
# campaign, whatever ends it; a wrapper's background child does not cost a
# verdict; a flood is not kept; a low limit of open files costs no
# condition; and an interrupt while the report is written leaves the old
# report. Usage:
#   processes_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
set -m # each campaign started in the background is a job with SIGINT as it is
campaign=$1
checker=$2
examples=$3
work=$(mktemp -d)
# Whatever a failing check left running is ended: each pid the fake checker
# wrote is kept in started.pids too.
cleanup() {
  cat "$work"/ex/*/*.pid >>"$work/started.pids" 2>/dev/null
  while read -r pid; do
    kill -KILL "$pid" 2>/dev/null
  done <"$work/started.pids"
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# True when process $1 ends (or is a zombie) within about three seconds.
ends_soon() {
  [ "$1" -gt 0 ] || return 1
  for _ in $(seq 300); do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -z "$state" ] || [ "$state" = Z ] && return 0
    sleep 0.01
  done
  return 1
}

# Removes what the fake checker wrote in folder $1, its pids kept for the
# clean-up.
forget() {
  cat "$1"/*.pid >>"$work/started.pids" 2>/dev/null
  rm -f "$1"/jbm.txt.*
}

# Waits until file $1 holds a pid and prints it.
pid_in() {
  for _ in $(seq 500); do
    [ -s "$1" ] && { tee -a "$work/started.pids" <"$1"; return 0; }
    sleep 0.01
  done
  echo 0
}

mkdir "$work/ex"
: >"$work/started.pids"
for condition in slow hang stray loud; do
  cp -R "$examples/passes" "$work/ex/$condition"
done
for k in $(seq 10 49); do cp -R "$examples/passes" "$work/ex/many$k"; done
cat >"$work/checker.sh" <<SCRIPT
#!/usr/bin/env bash
jbm=\${!#}
case "\$jbm" in
  */slow/jbm.txt)
    # As the checker while it writes its plot files: a temporary beside the
    # trace, removed on SIGTERM. Its pid, written last, says it is ready.
    trap 'rm -f "\$jbm.delayCdfPlot.tmp"; exit 143' TERM
    : >"\$jbm.delayCdfPlot.tmp"
    sleep 30 &
    echo \$! >"\$jbm.sleep.pid"
    echo \$\$ >"\$jbm.pid"
    wait
    exit 0 ;;
  */hang/jbm.txt)
    echo \$\$ >"\$jbm.pid"
    exec sleep 30 ;;
  */stray/jbm.txt)
    # A wrapper that leaves a child holding its output and one that let it go.
    sleep 30 &
    echo \$! >"\$jbm.held.pid"
    sleep 30 </dev/null >/dev/null 2>&1 &
    echo \$! >"\$jbm.detached.pid"
    exec "$checker" "\$@" ;;
  */loud/jbm.txt)
    head -c 300000000 /dev/zero
    head -c 1000000 /dev/zero | tr '\\0' x >&2
    echo >&2
    exit 255 ;;
esac
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/checker.sh"
# A conditions file of the folders $2..., each row with the label $1.
conditions() {
  local round=$1
  shift
  echo "name,profile,framesPerPacket,netsim,sid,jbm,round"
  for condition in "$@"; do
    echo "$condition,$condition/profile.txt,1,$condition/netsim.txt,48,$condition/jbm.txt,$round"
  done
}
for condition in slow hang stray loud; do conditions 1 "$condition" >"$work/ex/$condition.csv"; done
for round in 1 2; do conditions "$round" $(seq -f 'many%.0f' 10 49) >"$work/ex/many$round.csv"; done

# Starts a campaign in the background on conditions file $1 with the fake
# checker and the other arguments; its pid in $started.
start_campaign() {
  local csv=$1
  shift
  (cd "$work" && exec "$campaign" -j 2 --no-diagnostics --checker "$work/checker.sh" "$@" \
    "ex/$csv" >"$work/stdout" 2>"$work/stderr") &
  started=$!
}

# --- a timeout or an interrupt asks the checker to end, and it cleans up
for how in timeout SIGINT SIGTERM; do
  forget "$work/ex/slow"
  if [ "$how" = timeout ]; then
    start_campaign slow.csv --timeout 0.5 -o "out-$how"
    pid_in "$work/ex/slow/jbm.txt.pid" >/dev/null
  else
    start_campaign slow.csv -o "out-$how"
    pid_in "$work/ex/slow/jbm.txt.pid" >/dev/null
    kill "-$how" "$started"
  fi
  wait "$started" 2>/dev/null # no notice of the job killed
  status=$?
  expected=$([ "$how" = timeout ] && echo 2 || echo 130)
  [ "$status" = "$expected" ] || fail "$how: status $status, expected $expected ($(cat "$work/stderr"))"
  [ -e "$work/ex/slow/jbm.txt.delayCdfPlot.tmp" ] &&
    fail "$how: the checker's temporary is left: it was killed without a chance to clean up"
  if [ "$how" = timeout ]; then
    grep -q '^slow,1,error,timeout,' "$work/out-$how/results.csv" ||
      fail "$how: no timeout row: $(cat "$work/out-$how/results.csv")"
  fi
done

# --- nothing outlives a campaign, whatever signal ends it
for signal in KILL PIPE ALRM USR1 USR2 HUP; do
  forget "$work/ex/hang"
  start_campaign hang.csv -o "out-$signal"
  run=$(pid_in "$work/ex/hang/jbm.txt.pid")
  kill "-$signal" "$started"
  wait "$started" 2>/dev/null # no notice of the job killed
  status=$?
  if [ "$signal" = KILL ]; then
    [ "$status" = 137 ] || fail "SIG$signal: status $status"
  else
    [ "$status" = 130 ] || fail "SIG$signal: status $status, expected 130 ($(cat "$work/stderr"))"
    grep -q '^jbmcheck-campaign: interrupted, no report written$' "$work/stderr" ||
      fail "SIG$signal: $(cat "$work/stderr")"
  fi
  [ "$run" -gt 0 ] || fail "SIG$signal: the run never started"
  ends_soon "$run" || fail "SIG$signal: the checker outlived the campaign"
done

# --- a wrapper's background child costs no verdict and does not outlive the run
before=$(date +%s)
(cd "$work" && "$campaign" -j 1 --timeout 10 --checker "$work/checker.sh" -o out-stray ex/stray.csv \
  >"$work/stdout" 2>"$work/stderr")
status=$?
took=$(($(date +%s) - before))
[ "$status" = 0 ] || fail "stray: status $status, expected 0 ($(cat "$work/stderr"))"
[ "$took" -lt 8 ] || fail "stray: took $took s: the output held open was waited for"
grep -q '^stray,1,passed,0,24.3,' "$work/out-stray/results.csv" ||
  fail "stray: the verdict was lost: $(cat "$work/out-stray/results.csv")"
for left in held detached; do
  ends_soon "$(pid_in "$work/ex/stray/jbm.txt.$left.pid")" ||
    fail "stray: the $left child outlived the run"
done

# --- a flood of output is not kept, and a long message is cut
memory=$(cd "$work" && python3 - "$campaign" "$work/checker.sh" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1], "--no-diagnostics", "--checker", sys.argv[2], "-o", "out-loud",
                "ex/loud.csv"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)
PY
)
if [ -n "$memory" ]; then
  [ "$memory" -lt 200 ] || fail "loud: the campaign took $memory MB for a run that printed 301 MB"
fi
python3 - "$work/out-loud/results.json" <<'PY' || failed=1
import json, sys
row = json.load(open(sys.argv[1]))["conditions"][0]
message = row["message"]
if row["status"] != "255" or message != "x" * 300 + " ... (cut)":
    print("FAIL: loud: status %s, message of %d characters: %s..." % (row["status"], len(message), message[:40]))
    sys.exit(1)
PY

# --- a low limit of open files: fewer runs at once, every condition checked
(ulimit -n 64 && cd "$work" && "$campaign" -j 200 --no-diagnostics -o out-many ex/many1.csv \
  --checker "$checker" >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" = 0 ] || fail "ulimit -n 64: status $status, expected 0 ($(head -c 500 "$work/stderr"))"
grep -q '^40 conditions: 40 passed, 0 failed, 0 errors, 0 with notes in ' "$work/stderr" ||
  fail "ulimit -n 64: $(head -c 500 "$work/stderr")"
grep -q '^warning: 200 runs at once are more than the limit of open files allows; running 10 at once' \
  "$work/stderr" || fail "ulimit -n 64: no warning: $(head -c 500 "$work/stderr")"

# --- an interrupt while the report is written: the old report stays, 130.
# SIGINT comes as the campaign makes the report durable, its one flush, when
# every file of it is written.
if strace -o /dev/null true 2>/dev/null; then
  (cd "$work" && "$campaign" --no-diagnostics -o out-report ex/many1.csv --checker "$checker" \
    >/dev/null 2>&1)
  cp "$work/out-report/results.csv" "$work/old-results.csv"
  # LeakSanitizer cannot run at the exit of a traced process.
  (cd "$work" && export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" &&
    strace -o /dev/null -e trace=syncfs -e inject=syncfs:signal=SIGINT:when=1 \
    "$campaign" --no-diagnostics -o out-report ex/many2.csv --checker "$checker" \
    >/dev/null 2>"$work/stderr")
  status=$?
  [ "$status" = 130 ] || fail "SIGINT while writing: status $status, expected 130 ($(cat "$work/stderr"))"
  cmp -s "$work/old-results.csv" "$work/out-report/results.csv" ||
    fail "SIGINT while writing: results.csv is not the old one: $(head -3 "$work/out-report/results.csv")"
  leftover=$(find "$work/out-report" -name '.jbmcheck-campaign.*')
  [ -z "$leftover" ] || fail "SIGINT while writing: temporaries left: $leftover"
else
  echo "strace cannot trace here: the interrupt while the report is written is not checked"
fi

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "processes_e2e: all checks passed"
exit "$failed"
