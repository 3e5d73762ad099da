#!/usr/bin/env bash
# The campaign's page over the four examples and an error, as a person sees
# it: loaded in headless Chromium (page_in_chromium.sh; skipped, status 77,
# where Chromium is absent). Usage: page_e2e.sh CAMPAIGN EXAMPLES_DIR
set -u
campaign=$1
examples=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the page in the browser"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$examples" "$work/ex"
mkdir "$work/ex/broken" && cp "$work/ex/passes/profile.txt" "$work/ex/passes/netsim.txt" "$work/ex/broken/"
: >"$work/ex/broken/jbm.txt"
cat >"$work/ex/conditions.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm,mode
passes,passes/profile.txt,1,passes/netsim.txt,48,passes/jbm.txt,adaptive
fails delay,fails-delay/profile.txt,1,fails-delay/netsim.txt,48,fails-delay/jbm.txt,deep
fails jico,fails-jico/profile.txt,1,fails-jico/netsim.txt,48,fails-jico/jbm.txt,nervous
two frames,two-frames-per-packet/profile.txt,2,two-frames-per-packet/netsim.txt,48,two-frames-per-packet/jbm.txt,adaptive
<broken & empty>,broken/profile.txt,1,broken/netsim.txt,48,broken/jbm.txt,empty
CSV
(cd "$work" && "$campaign" -o out ex/conditions.csv 2>/dev/null)
[ $? = 2 ] || { echo "FAIL: the campaign did not end with 2"; exit 1; }
bash "$here/page_in_chromium.sh" "$work/out/index.html" 5
