#!/usr/bin/env bash
# A long condition's page: a million packets from the condition generator,
# checked by the campaign, whose delay timeline must stay small (its buckets
# are bounded, however long the condition) and keep the largest CuT delay,
# the one the checker reports, and which must then be laid out in headless
# Chromium (page_in_chromium.sh; that part is skipped, status 77, where
# Chromium is absent). Usage: timeline_page_e2e.sh CAMPAIGN SIMULATE
set -u
export LC_ALL=C
if [ $# -ne 2 ]; then
  echo "usage: $0 CAMPAIGN SIMULATE" >&2
  exit 2
fi
campaign=$1
simulate=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# A nervous buffer under frequent spikes: it fails the JICO criterion, and
# its largest delay is one spike among a million packets.
if ! "$simulate" --out "$work/long" --packets 1000000 --seed 11 --spikes 0.5 --buffer nervous \
  >"$work/simulate.out" 2>&1; then
  echo "FAIL: the generator did not write the condition: $(cat "$work/simulate.out")"
  exit 1
fi
cat >"$work/conditions.csv" <<'CSV'
name,profile,framesPerPacket,netsim,sid,jbm
a million packets,long/profile.txt,1,long/netsim.txt,48,long/jbm.txt
CSV
(cd "$work" && "$campaign" -o out conditions.csv >"$work/campaign.out" 2>&1)
status=$?
# 0 or 1 is a verdict; 2 would be an error of the condition or of its
# diagnostics.
if [ "$status" != 0 ] && [ "$status" != 1 ]; then
  echo "FAIL: the campaign ended with $status: $(cat "$work/campaign.out")"
  exit 1
fi
index=$work/out/index.html
[ -f "$index" ] || { echo "FAIL: no index.html"; exit 1; }
page=$work/out/conditions/000000.html
[ -f "$page" ] || { echo "FAIL: no condition page"; exit 1; }
if grep -q 'class="diagnostics-error"' "$page"; then
  fail "the page reports a diagnostics error: $(grep -o 'class="diagnostics-error">[^<]*' "$page")"
fi

# The timeline, from its opening tag to its closing one (the page begins
# each on a line of its own).
awk '/^<svg class="timeline"/ { inside = 1 } inside { print } /^<\/svg>/ { inside = 0 }' \
  "$page" >"$work/timeline.svg"
timelines=$(grep -c '^<svg class="timeline"' "$page")
[ "$timelines" = 1 ] || fail "$timelines timelines in the page, expected 1"
timeline_bytes=$(wc -c <"$work/timeline.svg")
page_bytes=$(wc -c <"$page")
[ "$timeline_bytes" -lt 1000000 ] || fail "the timeline takes $timeline_bytes bytes, 1 MB or more"
buckets=$(sed -n 's/^<svg class="timeline" data-buckets="\([0-9]*\)".*/\1/p' "$work/timeline.svg")
if [ -z "$buckets" ] || [ "$buckets" -lt 1 ] || [ "$buckets" -gt 600 ]; then
  fail "the timeline has '$buckets' buckets, expected 1 to 600"
fi

# The largest CuT delay the timeline marks is the one the checker printed.
largest=$(grep -o '<circle class="largest-cut" data-value="[^"]*"' "$work/timeline.svg" |
  sed 's/.*data-value="//; s/"$//')
checker_max=$(sed -n 's|.*<dt>CuT delay</dt><dd>min [^,]* ms, max \([^ ]*\) ms</dd>.*|\1|p' "$page")
if [ -z "$largest" ]; then
  fail "the timeline has no largest-cut mark"
elif [ "$(awk -v v="$largest" 'BEGIN { printf "%.1f", v }')" != "$checker_max" ]; then
  fail "the timeline marks $largest ms as the largest CuT delay, the checker printed $checker_max ms"
fi

if [ "$failed" = 0 ]; then
  echo "timeline of a million packets: $buckets buckets in $timeline_bytes bytes" \
    "(page $page_bytes bytes), largest CuT delay $largest ms: ok"
fi
[ "$failed" = 0 ] || exit 1
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the page in the browser"
  exit 77
fi
bash "$here/page_in_chromium.sh" "$index" 1
