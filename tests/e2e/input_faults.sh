#!/usr/bin/env bash
# Malformed and hostile inputs, end to end. Each case names its expected exit
# status and the message standard error must end with. An error (255) must
# print nothing on standard output and create no file; no case may crash.
set -u
checker=$1
inputs=$(cd "$(dirname "$0")/inputs" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# check LABEL STATUS LAST-STDERR-LINE ARG...: runs the checker in a fresh copy
# of the shared inputs, after the case's set-up has been put in $work/setup.
check() {
  local label=$1 status=$2 message=$3
  shift 3
  rm -rf "$work/run" && mkdir "$work/run" && cp "$inputs"/* "$work/run"/
  [ -d "$work/setup" ] && cp -R "$work/setup"/. "$work/run"/
  local before after
  before=$(cd "$work/run" && find . | sort)
  (cd "$work/run" && timeout 60 "$checker" "$@" >"$work/out" 2>"$work/err")
  local actual=$?
  after=$(cd "$work/run" && find . | sort)
  [ "$actual" = "$status" ] || fail "$label: status $actual, expected $status ($(tail -n 2 "$work/err"))"
  [ -z "$message" ] || [ "$(tail -n 1 "$work/err")" = "$message" ] ||
    fail "$label: stderr ends with '$(tail -n 1 "$work/err" | head -c 300)', expected '$message'"
  if [ "$status" = 255 ]; then
    [ -s "$work/out" ] && fail "$label: printed on stdout: $(head -c 200 "$work/out")"
    [ "$before" = "$after" ] || fail "$label: files created: $(comm -13 <(echo "$before") <(echo "$after"))"
  fi
  rm -rf "$work/setup"
}
setup() { mkdir -p "$work/setup"; }

args_with() {  # replaces one of the five inputs by the file named "bad"
  case $1 in
    profile) echo "bad 1 netsim.txt 48 jbm.txt" ;;
    sid) echo "profile.txt 1 netsim.txt bad jbm.txt" ;;
    netsim) echo "profile.txt 1 bad 48 jbm.txt" ;;
    jbm) echo "profile.txt 1 netsim.txt 48 bad" ;;
  esac
}
failure_line() {
  case $1 in
    profile) echo "Failed to parse delayAndErrorProfile: bad" ;;
    sid) echo "Failed to parse the SID frame size(s): bad" ;;
    netsim) echo "Failed to parse netSimTraceFile: bad" ;;
    jbm) echo "Failed to parse jbmTraceFile: bad" ;;
  esac
}

for input in profile sid netsim jbm; do
  # shellcheck disable=SC2046
  check "$input missing" 255 "$(failure_line $input)" $(args_with $input)
  setup; mkdir "$work/setup/bad"
  check "$input a directory" 255 "$(failure_line $input)" $(args_with $input)
  setup; : >"$work/setup/bad"
  check "$input empty" 255 "$(failure_line $input)" $(args_with $input)
  if [ "$(id -u)" -ne 0 ]; then
    setup; echo 1 >"$work/setup/bad"; chmod 000 "$work/setup/bad"
    check "$input unreadable" 255 "$(failure_line $input)" $(args_with $input)
  fi
done

# Binary garbage: not a trace. (A profile of garbage is a profile of zeros.)
# It starts with a byte that begins no number: garbage that happened to start
# with blanks and "8 " would be a SID file of one valid size.
garbage() { { printf '\200'; head -c 65536 /dev/urandom | tr -d ';\n'; } >"$work/setup/bad"; }
setup; garbage
for input in sid netsim jbm; do
  setup; garbage
  check "$input binary garbage" 255 "$(failure_line $input)" $(args_with $input)
done

# One 100 MB line without a line end.
setup; { printf '1;2;3;4;5;'; head -c 100000000 /dev/zero | tr '\0' 'x'; } >"$work/setup/bad"
check "netsim one 100 MB line" 255 "Failed to parse netSimTraceFile: bad" profile.txt 1 bad 48 jbm.txt
check "jbm one 100 MB line" 255 "Failed to parse jbmTraceFile: bad" profile.txt 1 netsim.txt 48 bad
setup; head -c 100000000 /dev/zero | tr '\0' '7' >"$work/setup/bad"
check "SID file of one 100 MB number" 255 "Failed to parse the SID frame size(s): bad" profile.txt 1 netsim.txt bad jbm.txt

# NUL bytes inside lines end a number like any other character: the run is
# the same as without what follows them.
rm -rf "$work/ref" && mkdir "$work/ref" && cp "$inputs"/* "$work/ref"/
reference=$(cd "$work/ref" && "$checker" profile.txt 1 netsim.txt 48 jbm.txt)
setup; sed 's/;\([a-z]*\)$/\x00junk;\1/' "$inputs/jbm.txt" >"$work/setup/jbm.txt"
(cd "$work/setup" && grep -c -a junk jbm.txt >/dev/null) || fail "NUL set-up did not apply"
check "NUL bytes inside JBM lines" 1 "" profile.txt 1 netsim.txt 48 jbm.txt
[ "$(cat "$work/out")" = "$reference" ] || fail "NUL bytes changed the result: $(cat "$work/out")"

# Numbers of hundreds of digits saturate.
digits=$(printf '9%.0s' $(seq 300))
setup; printf '%s\n' "$digits" "-$digits" >"$work/setup/bad"
check "profile of huge numbers" 1 "" bad 1 netsim.txt 48 jbm.txt
setup; { cat "$inputs/netsim.txt"; printf '%s;1;2;%s;33\n' "$digits" "$digits"; } >"$work/setup/bad"
check "netsim of huge numbers" 255 "Failed to parse netSimTraceFile: bad" profile.txt 1 bad 48 jbm.txt
setup; printf '1;%s;10;20;x\n1;-%s;10;30;x\n1;1;10;40;x\n' "$digits" "$digits" >"$work/setup/bad"
check "jbm of huge numbers" 255 "Failed to validate jbmTraceFile: bad" profile.txt 1 netsim.txt 48 bad
check "framesPerPacket of huge digits" 255 "Unexpected framesPerPacket: 2147483647" profile.txt "$digits" netsim.txt 48 jbm.txt

# A line end in the profile's name would split the result line (its first
# field) and could forge one: refused before anything is opened.
for name in $'pro\nfile.txt' $'pro\rfile.txt'; do
  setup; cp "$inputs/profile.txt" "$work/setup/$name"
  check "line end in the profile's name" 255 "" "$name" 1 netsim.txt 48 jbm.txt
  [ "$(head -n 1 "$work/err")" = "delayAndErrorProfile not valid, its name holds a line end" ] ||
    fail "line end in the profile's name: $(cat "$work/err")"
done

# A play time of inf would give a plot whose range ends at inf.
last=$(wc -l <"$inputs/jbm.txt")
setup; sed '$ s/^\([^;]*;[^;]*;[^;]*\);[^;]*;/\1;inf;/' "$inputs/jbm.txt" >"$work/setup/bad"
check "play time inf" 255 "Failed to validate jbmTraceFile: bad" profile.txt 1 netsim.txt 48 bad
[ "$(head -n 1 "$work/err")" = "Error in JBM trace file at line $last: playTime not finite" ] ||
  fail "play time inf: $(cat "$work/err")"

# A plot file that is one of the inputs would be replaced by the plot.
setup; cp "$inputs/netsim.txt" "$work/setup/jbm.txt.delayCdfPlot.gnuplot.csv"
check "plot data file is the netSim trace" 255 \
  "Failed to create gnuplot data file, it is one of the inputs: jbm.txt.delayCdfPlot.gnuplot.csv" \
  profile.txt 1 jbm.txt.delayCdfPlot.gnuplot.csv 48 jbm.txt
cmp -s "$inputs/netsim.txt" "$work/run/jbm.txt.delayCdfPlot.gnuplot.csv" || fail "the netSim trace was changed"
setup; cp "$inputs/profile.txt" "$work/setup/jbm.txt.delayCdfPlot.png"
check "plot image is the profile" 255 \
  "Failed to create gnuplot image file, it is one of the inputs: jbm.txt.delayCdfPlot.png" \
  jbm.txt.delayCdfPlot.png 1 netsim.txt 48 jbm.txt

exit $failed
