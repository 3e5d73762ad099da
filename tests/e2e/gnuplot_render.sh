#!/usr/bin/env bash
# Renders the plot script of a run with gnuplot and checks that the PNG it
# names appears and is a PNG. Skipped (status 77) where gnuplot is absent.
set -u
checker=$1
inputs=$(cd "$(dirname "$0")/inputs" && pwd)
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "gnuplot is not installed: skipping the rendering check"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$inputs"/* "$work"/
cd "$work" || exit 1
"$checker" profile.txt 1 netsim.txt 48 jbm.txt >/dev/null
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then echo "checker failed with $status"; exit 1; fi
gnuplot jbm.txt.delayCdfPlot.gnuplot.txt || { echo "gnuplot failed"; exit 1; }
[ -s jbm.txt.delayCdfPlot.png ] || { echo "no PNG written"; exit 1; }
magic=$(head -c 8 jbm.txt.delayCdfPlot.png | od -An -tx1 | tr -d ' \n')
[ "$magic" = "89504e470d0a1a0a" ] || { echo "not a PNG: $magic"; exit 1; }
echo "rendered a PNG of $(wc -c <jbm.txt.delayCdfPlot.png) bytes"
