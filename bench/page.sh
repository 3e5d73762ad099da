#!/usr/bin/env bash
# The campaign's index.html at scale: the pages of COUNT made-up conditions
# (default 10,000) and of 4, written by jbmcheck-write-pages
# (tests/campaign/write_pages.cpp, built with the tests), then
#   - the index's size in bytes, and per row;
#   - the wall time of headless Chromium taking a screenshot of each index
#     (1200 x 2000 px), the median and the least of RUNS runs (default 7)
#     taken in turns, and what the COUNT rows add to the 4: on a machine
#     with other work the times vary by a few tenths of a second, the least
#     the least so;
#   - in the page, what the table's script took for each step of
#     tests/campaign/index_probe.js (the handler and the layout it causes,
#     its data-ms), the median of 3 loads: sorting by the reserve, filtering
#     by a label's pass rate, typing a label filter, a numeric filter;
#   - the time to write the index and every condition's page.
# Needs chromium. Usage: bench/page.sh [build dir] [count] [runs]
set -eu
export LC_ALL=C
build=$(cd "${1:-build}" && pwd)
count=${2:-10000}
runs=${3:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
write_pages=$build/tests/campaign/jbmcheck-write-pages
command -v chromium >/dev/null || { echo "bench/page.sh needs chromium" >&2; exit 1; }
[ -x "$write_pages" ] || { echo "no $write_pages: build the tests first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
chromium_flags=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars)
if [ "$(id -u)" = 0 ]; then chromium_flags+=(--no-sandbox); fi

start=$(now)
"$write_pages" "$work/pages" "$count"
write_seconds=$(echo "$(now) - $start" | bc -l)
"$write_pages" "$work/small" 4 --index-only
bytes=$(wc -c <"$work/pages/index.html")
page_bytes=$(du -sb "$work/pages/conditions" | cut -f1)

# Screenshots in turns, each browser with a profile of its own made once
# before, so that neither index pays for a first start.
shot() {
  chromium "${chromium_flags[@]}" "--user-data-dir=$work/profile-$1" --window-size=1200,2000 \
    "--screenshot=$work/$1.png" "file://$2" >/dev/null 2>&1
}
shot small "$work/small/index.html"
shot large "$work/pages/index.html"
for ((i = 0; i < runs; i++)); do
  for which in small large; do
    index=$work/pages/index.html
    [ "$which" = small ] && index=$work/small/index.html
    start=$(now)
    shot "$which" "$index"
    echo "$(now) - $start" | bc -l >>"$work/$which.times"
  done
done
small=$(median <"$work/small.times")
large=$(median <"$work/large.times")
small_least=$(sort -n "$work/small.times" | head -n 1)
large_least=$(sort -n "$work/large.times" | head -n 1)

# The probe, three times; each step's median.
{
  echo '<script>'
  echo "const EXPECTED_ROWS = $count;"
  cat "$root/tests/campaign/index_probe.js"
  echo '</script>'
} >"$work/probe.js"
awk -v script="$work/probe.js" '
  $0 == "</body>" { while ((getline line < script) > 0) print line }
  { print }' "$work/pages/index.html" >"$work/probed.html"
for ((i = 0; i < 3; i++)); do
  chromium "${chromium_flags[@]}" "--user-data-dir=$work/profile-probe" --dump-dom \
    "file://$work/probed.html" 2>/dev/null | sed -n '/<pre id="probe">/,/<\/pre>/p' >"$work/probe-$i"
  if grep -q '^FAIL' "$work/probe-$i" || ! grep -q '^probe: done' "$work/probe-$i"; then
    echo "the probe failed:" >&2
    cat "$work/probe-$i" >&2
    exit 1
  fi
done

printf 'conditions %d\n' "$count"
printf '%-52s %12d bytes (%d per row)\n' "index.html" "$bytes" "$((bytes / count))"
printf '%-52s %12d bytes (%d per page)\n' "conditions/*.html" "$page_bytes" "$((page_bytes / count))"
printf '%-52s %12.2f s\n' "writing the index and every condition's page" "$write_seconds"
printf '%-52s %12.3f s (least %.3f s)\n' "screenshot, 4 conditions" "$small" "$small_least" \
  "screenshot, $count conditions" "$large" "$large_least"
printf '%-52s %12.3f s (least %.3f s)\n' "what the $count rows add" \
  "$(echo "$large - $small" | bc -l)" "$(echo "$large_least - $small_least" | bc -l)"
for step in load sort-reserve sort-reserve-descending filter-label filter-label-typed filter-reserve; do
  printf '%-52s %12.1f ms\n' "in the page: $step" \
    "$(cat "$work"/probe-* | sed -n "s/^ms $step //p" | median)"
done
