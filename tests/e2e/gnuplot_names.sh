#!/usr/bin/env bash
# Renders the plot script of runs on JBM traces of hostile names with real
# gnuplot, run from the folder the checker ran in, as the script's relative
# names ask. For each name, the PNG must appear exactly where the script names
# it, beside the trace (gnuplot is given the script as ./name: it would read a
# name that begins with '<' as a command, one with '-' as an option), and no other file may appear anywhere: a name that
# gnuplot read as a command would create the marker file PWNED, and one read
# as a home folder would write into $HOME. Skipped (status 77) where gnuplot
# is absent.
set -u
checker=$1
inputs=$(cd "$(dirname "$0")/inputs" && pwd)
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "gnuplot is not installed: skipping the rendering of hostile names"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

names=(
  "plain.txt"
  "with space.txt"
  "it's.txt"
  "a''b.txt"
  "'lead.txt"
  "end'"
  "|touch PWNED;x"
  "<touch PWNED;x"
  "~home"
  "\$(touch PWNED)"
  "\$data"
  "a\`touch PWNED\`b"
  "\"dq\".txt"
  "back\\slash.txt"
  "@macro"
  $'\xff\xfe not utf-8'
  "-lead.txt"
  "it's dir/jbm.txt"
  "x\"; system(\"touch PWNED\"); \""
  "x'; system('touch PWNED'); '"
)

for name in "${names[@]}"; do
  rm -rf "$work/run" "$work/home" && mkdir -p "$work/run" "$work/home"
  cp "$inputs"/* "$work/run"/
  mkdir -p "$work/run/$(dirname -- "$name")"
  cp "$inputs/jbm.txt" "$work/run/$name"
  before=$(cd "$work/run" && find . | LC_ALL=C sort)
  (cd "$work/run" && "$checker" profile.txt 1 netsim.txt 48 "$name" >"$work/out" 2>"$work/err")
  status=$?
  if [ "$status" != 0 ] && [ "$status" != 1 ]; then
    fail "[$name]: checker status $status: $(cat "$work/err")"
    continue
  fi
  (cd "$work/run" && HOME="$work/home" gnuplot "./$name.delayCdfPlot.gnuplot.txt" >"$work/gp" 2>&1) ||
    fail "[$name]: gnuplot failed: $(head -c 300 "$work/gp")"
  [ -s "$work/gp" ] && fail "[$name]: gnuplot said: $(head -c 300 "$work/gp")"
  png="$work/run/$name.delayCdfPlot.png"
  if [ -s "$png" ]; then
    magic=$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')
    [ "$magic" = "89504e470d0a1a0a" ] || fail "[$name]: not a PNG: $magic"
  else
    fail "[$name]: no PNG where the script names it"
  fi
  after=$(cd "$work/run" && find . | LC_ALL=C sort)
  expected=$(printf '%s\n' "$before" "./$name.delayCdfPlot.gnuplot.csv" "./$name.delayCdfPlot.gnuplot.txt" \
    "./$name.delayCdfPlot.png" | LC_ALL=C sort)
  [ "$after" = "$expected" ] || fail "[$name]: other files: $(comm -3 <(echo "$expected") <(echo "$after"))"
  [ -z "$(ls -A "$work/home")" ] || fail "[$name]: wrote into \$HOME: $(ls -A "$work/home")"
done
[ "$failed" = 0 ] && echo "rendered ${#names[@]} hostile names, each as exactly its own files"
exit $failed
