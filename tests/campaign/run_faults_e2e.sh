#!/usr/bin/env bash
# What the campaign reads and runs, under hostile files and faults: an input
# rewritten while its condition runs makes the condition an error; a FIFO or a
# device given to read (an input of --explain, a shard's or a compared
# report's copy) is refused at once instead of hanging; an interrupt ends a
# hash of a large input at once; a checker killed while it holds its plot
# temporaries open has them removed; and out of memory is one line and
# status 2, the old report kept. Usage:
#   run_faults_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
for tool in mkfifo truncate timeout python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Runs the campaign in $work with a time limit: a hang fails the check
# instead of the test (status 124).
run() { (cd "$work" && timeout -k 5 30 "$campaign" "$@"); }

cp -R "$examples" "$work/ex"
header="name,profile,framesPerPacket,netsim,sid,jbm,round"
row() { echo "$1,$1/profile.txt,1,$1/netsim.txt,48,$1/jbm.txt,1"; }

# --- an input rewritten or touched while its condition runs
cat >"$work/rewriting.sh" <<SCRIPT
#!/usr/bin/env bash
jbm=\${!#}
case "\$jbm" in
  */fails-delay/jbm.txt) printf '\n' >>"\$jbm" ;;    # rewritten: its size
  */fails-jico/jbm.txt) sleep 0.05; touch "\$jbm" ;; # touched: its times
esac
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/rewriting.sh"
{ echo "$header"; row passes; row fails-delay; row fails-jico; } >"$work/ex/changing.csv"
run --checker "$work/rewriting.sh" -j 1 -o out-changing ex/changing.csv >/dev/null 2>"$work/err"
status=$?
[ "$status" = 2 ] || fail "changed inputs: status $status, expected 2 ($(cat "$work/err"))"
csv="$work/out-changing/results.csv"
grep -q '^passes,1,passed,0,' "$csv" || fail "changed inputs: the steady one is not passed: $(cat "$csv")"
for name in fails-delay fails-jico; do
  line=$(grep "^$name," "$csv")
  case "$line" in
    "$name,1,error,input changed,,,,,,,,0,"*"the JBM trace ex/$name/jbm.txt changed while the condition ran ("*"): the verdict and the recorded SHA-256 may be of different bytes"*) ;;
    *) fail "changed inputs: $name: $line" ;;
  esac
  grep -q "$name.*input changed" "$work/err" || fail "changed inputs: $name not in the log: $(cat "$work/err")"
done
grep -q '^fails-delay,.*(size, modification time and change time)' "$csv" ||
  fail "changed inputs: the rewrite is not said as such: $(cat "$csv")"
grep -q '^fails-jico,.*(modification time and change time)' "$csv" ||
  fail "changed inputs: the touch is not said as such: $(cat "$csv")"

# --- a FIFO or a device as an input of --explain: refused at once
mkfifo "$work/ex/fifo"
for case in "fifo ex/fifo profile FIFO" "zero /dev/zero jbm character-device"; do
  set -- $case
  if [ "$3" = profile ]; then
    operands=("$2" 1 ex/passes/netsim.txt 48 ex/passes/jbm.txt)
  else
    operands=(ex/passes/profile.txt 1 ex/passes/netsim.txt 48 "$2")
  fi
  run --checker "$checker" --timeout 2 -o "out-$1" --explain "${operands[@]}" >/dev/null 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || fail "--explain with $2: status $status, expected 2 ($(cat "$work/err"))"
  grep -q ",error,refused,.*,$3 file $2: not a regular file (a ${4/-/ })," \
    "$work/out-$1/results.csv" ||
    fail "--explain with $2: not refused as such: $(cat "$work/out-$1/results.csv" "$work/err")"
done

# --- an interrupt while a large input is hashed ends the campaign at once
cp -R "$work/ex/passes" "$work/ex/large"
truncate -s 16G "$work/ex/large/netsim.txt" 2>/dev/null || truncate -s 4G "$work/ex/large/netsim.txt"
printf '#!/bin/sh\nexec sleep 30\n' >"$work/sleeper.sh"
chmod +x "$work/sleeper.sh"
{ echo "$header"; row large; } >"$work/ex/large.csv"
(cd "$work" && exec "$campaign" --checker "$work/sleeper.sh" -o out-large ex/large.csv \
  >/dev/null 2>"$work/err") &
started=$!
sleep 1
SECONDS=0
kill -TERM "$started"
wait "$started"
status=$?
[ "$status" = 130 ] || fail "SIGTERM while hashing: status $status, expected 130"
[ "$SECONDS" -le 3 ] || fail "SIGTERM while hashing: the campaign took $SECONDS s to end"
kill -KILL "$started" 2>/dev/null
rm -f "$work/ex/large/netsim.txt"

# --- a FIFO in a shard's plots/ or a compared report's: refused at once
{ echo "$header"; row passes; row fails-delay; row fails-jico; row two-frames-per-packet; } \
  >"$work/ex/all.csv"
for k in 0 1; do
  run --checker "$checker" --no-diagnostics --shard "$k/2" -o "shard$k" ex/all.csv >/dev/null 2>&1
done
run --checker "$checker" --no-diagnostics -o whole ex/all.csv >/dev/null 2>&1
plot=$(cd "$work/shard0/plots" && ls | head -1)
if [ -z "$plot" ]; then
  fail "merge: shard 0 has no plot copy"
else
  rm "$work/shard0/plots/$plot"
  mkfifo "$work/shard0/plots/$plot"
  run --merge -o merged shard0 shard1 >/dev/null 2>"$work/err"
  status=$?
  [ "$status" != 0 ] && [ "$status" != 124 ] && [ "$status" != 137 ] ||
    fail "merge with a FIFO in plots/: status $status ($(cat "$work/err"))"
  grep -q "plots/$plot" "$work/err" || fail "merge with a FIFO in plots/: $(cat "$work/err")"
  cp -R "$work/whole" "$work/candidate"
  rm "$work/candidate/plots/$plot"
  mkfifo "$work/candidate/plots/$plot"
  run --compare -o compared whole candidate >/dev/null 2>"$work/err"
  status=$?
  [ "$status" != 0 ] && [ "$status" != 124 ] && [ "$status" != 137 ] ||
    fail "comparison with a FIFO in plots/: status $status ($(cat "$work/err"))"
  grep -q "plots/$plot" "$work/err" || fail "comparison with a FIFO in plots/: $(cat "$work/err")"
fi

# --- a checker killed while it holds its plot temporaries open
cp -R "$work/ex/passes" "$work/ex/stall"
cat >"$work/stalling.sh" <<'SCRIPT'
#!/usr/bin/env bash
# As the checker whose flush stalls on a slow disk: the data file's
# temporary written and closed, the script's open and flushing, SIGTERM
# not acted on until the flush returns.
dir=$(dirname "${!#}")
exec 3>"$dir/.jbmcheck-plot.Data01"
sleep 0.4
exec 3>&-
exec 4>"$dir/.jbmcheck-plot.Text01"
trap '' TERM
sleep 30
SCRIPT
chmod +x "$work/stalling.sh"
: >"$work/ex/stall/.jbmcheck-plot.Other1" # another run's, never opened by this one
{ echo "$header"; row stall; } >"$work/ex/stall.csv"
run --checker "$work/stalling.sh" --no-diagnostics --timeout 1 -o out-stall ex/stall.csv \
  >/dev/null 2>"$work/err"
status=$?
[ "$status" = 2 ] || fail "stalled checker: status $status, expected 2 ($(cat "$work/err"))"
grep -q '^stall,1,error,timeout,' "$work/out-stall/results.csv" ||
  fail "stalled checker: $(cat "$work/out-stall/results.csv")"
left=$(cd "$work/ex/stall" && ls -A | grep '^\.jbmcheck-plot\.' | tr '\n' ' ')
[ "$left" = ".jbmcheck-plot.Other1 " ] || fail "stalled checker: temporaries left: $left"

# --- out of memory: one line, status 2, the old report kept
run --checker "$checker" -o out-memory ex/all.csv >/dev/null 2>&1
cp "$work/out-memory/results.json" "$work/old.json"
# 96 MB of labels in one row: 24,000 columns of 4,000 bytes, each within the
# length a field may have.
python3 -c 'import sys; n = 24000
print("name,profile,framesPerPacket,netsim,sid,jbm," + ",".join("l%d" % k for k in range(n)))
print("passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt," + ",".join(["x" * 4000] * n))' \
  >"$work/ex/huge.csv" 2>/dev/null || fail "out of memory: no python3 to write the file"
# A build with AddressSanitizer reserves more address space than any such
# limit allows, and cannot start under it at all.
if (ulimit -v 262144 && exec "$campaign" --version) >/dev/null 2>&1; then
  (ulimit -v 262144 && cd "$work" && exec "$campaign" --checker "$checker" -o out-memory ex/huge.csv) \
    >/dev/null 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || fail "out of memory: status $status, expected 2 ($(head -c 500 "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: out of memory" ] ||
    fail "out of memory: standard error: $(head -c 500 "$work/err")"
  cmp -s "$work/old.json" "$work/out-memory/results.json" || fail "out of memory: the old report is gone"
else
  echo "note: the campaign cannot start under ulimit -v (a sanitizer's build?): out of memory not tried"
  skip_memory=1
fi
# Under limits that fail an allocation somewhere in a campaign of many runs
# at once, on some thread: an error, never an abort.
for k in $(seq 10 29); do cp -R "$work/ex/passes" "$work/ex/many$k"; done
{ echo "$header"; for k in $(seq 10 29); do row "many$k"; done; } >"$work/ex/many.csv"
for limit in ${skip_memory:+none} 60000 90000 120000 150000 180000 210000 240000; do
  [ "$limit" = none ] && break
  (ulimit -v "$limit" && cd "$work" && exec "$campaign" --checker "$checker" -j 15 \
    -o out-memory ex/many.csv) >/dev/null 2>"$work/err"
  status=$?
  case "$status" in
    0 | 2) ;;
    *) fail "under ulimit -v $limit: status $status ($(tail -c 300 "$work/err"))" ;;
  esac
done
run --checker "$checker" -o out-memory ex/all.csv >/dev/null 2>&1
left=$(cd "$work" && ls -A | grep '^\.out-memory' | tr '\n' ' ')
[ -z "$left" ] || fail "out of memory: the next campaign left $left beside the folder"

[ "$failed" = 0 ] && echo "all run faults passed"
exit "$failed"
