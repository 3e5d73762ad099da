#!/usr/bin/env bash
# The pages of a campaign of 2,000 made-up conditions (jbmcheck-write-pages):
# an index.html under 800 bytes a row, the budget that keeps 10,000 rows
# under 8 MB, a page per condition, and both in headless Chromium
# (page_in_chromium.sh: every row there, sorted, filtered and paged as asked,
# each linked to its condition's page; skipped, status 77, without it).
# SCREENSHOT, when given, keeps the screenshots of the index and of a
# condition's page. Usage: pages_e2e.sh WRITE_PAGES [SCREENSHOT]
set -u
export LC_ALL=C
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 WRITE_PAGES [SCREENSHOT]" >&2
  exit 2
fi
write_pages=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=2000
if ! "$write_pages" "$work/report" "$count" 2>"$work/write.err"; then
  echo "FAIL: the pages were not written: $(cat "$work/write.err")"
  exit 1
fi
failed=0
bytes=$(wc -c <"$work/report/index.html")
if [ "$bytes" -ge $((count * 800)) ]; then
  echo "FAIL: index.html takes $bytes bytes for $count rows, 800 a row or more"
  failed=1
fi
pages=$(find "$work/report/conditions" -name '[0-9]*.html' | wc -l)
if [ "$pages" != "$count" ]; then
  echo "FAIL: $pages condition pages, expected $count"
  failed=1
fi
[ "$failed" = 0 ] && echo "$count conditions: index.html $bytes bytes, $pages condition pages"
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the pages in the browser"
  [ "$failed" = 0 ] && exit 77
  exit 1
fi
bash "$here/page_in_chromium.sh" "$work/report/index.html" "$count" ${2:+"$2"} || failed=1
exit "$failed"
