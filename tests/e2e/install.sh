#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed checker on
# an example condition, and the installed campaign program on it (which must
# find the checker installed beside it); the generator and the manual pages
# must be there too.
set -u
build_dir=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null || { echo "install failed"; exit 1; }
failed=0
for f in bin/jbmcheck bin/jbmcheck-simulate share/man/man1/jbmcheck.1 share/man/man1/jbmcheck-simulate.1 \
  share/doc/jbmcheck/campaign.md share/doc/jbmcheck/formats.md; do
  [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; failed=1; }
done
campaign=0
[ -f "$build_dir/jbmcheck-campaign" ] && campaign=1
for f in bin/jbmcheck-campaign share/man/man1/jbmcheck-campaign.1; do
  [ "$campaign" = 1 ] || break
  [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; failed=1; }
done
mkdir "$prefix/run" && cp "$root"/examples/passes/{profile,netsim,jbm}.txt "$prefix/run"/
line=$(cd "$prefix/run" && "$prefix/bin/jbmcheck" profile.txt 1 netsim.txt 48 jbm.txt)
status=$?
[ "$status" = 0 ] || { echo "FAIL: installed checker exited with $status"; failed=1; }
[ "$line" = "profile.txt;1;jbm.txt;24.3;0.100000;1" ] || { echo "FAIL: printed '$line'"; failed=1; }
"$prefix/bin/jbmcheck-simulate" --help >/dev/null || { echo "FAIL: installed generator"; failed=1; }
if [ "$campaign" = 1 ]; then
  printf 'profile,framesPerPacket,netsim,sid,jbm\nprofile.txt,1,netsim.txt,48,jbm.txt\n' >"$prefix/run/c.csv"
  # No jbmcheck on PATH: the one beside the campaign program must be found.
  (cd "$prefix/run" && PATH=/usr/bin:/bin "$prefix/bin/jbmcheck-campaign" -o out c.csv 2>/dev/null)
  status=$?
  [ "$status" = 0 ] || { echo "FAIL: installed campaign exited with $status"; failed=1; }
  grep -q '^jbm.txt,passed,0,24.3,' "$prefix/run/out/results.csv" ||
    { echo "FAIL: installed campaign: $(cat "$prefix/run/out/results.csv")"; failed=1; }
fi
exit $failed
