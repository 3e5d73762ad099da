#!/usr/bin/env bash
# The trend page of thirty builds in headless Chromium: the table, sorted by
# the step through its URL fragment, shows first the condition whose buffer
# deepened, with build-11 as its last pass and build-12 as its first failure;
# each row has its two sparklines; the pass rates per label value are there;
# a line's page names the range to bisect; and a screenshot is taken.
# Skipped (status 77) without chromium or python3. Usage:
#   trend_page_e2e.sh CAMPAIGN SIMULATE
set -u
campaign=$1
simulate=$2
for tool in chromium python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "trend_page_e2e: $tool not found, skipped"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
. "$(dirname "$0")/chromium_common.sh"
. "$(dirname "$0")/history_common.sh"

history_store="$work/h.db"
make_builds 30 "$work/b"
"$campaign" --trend "$work/h.db" -o "$work/t" 2>"$work/err" || fail "the trend: $(cat "$work/err")"

cat >"$work/probe.html" <<'JS'
<script>
window.addEventListener('load', () => {
  const lines = [];
  const rows = Array.from(document.querySelectorAll('#trend tbody tr'))
    .filter((row) => row.getBoundingClientRect().height > 0);
  lines.push(`rows shown: ${rows.length}`);
  const first = rows[0];
  const cell = (row, cls) => row.querySelector(`td.${cls}`).textContent;
  lines.push(`first: ${first.querySelector('th a').textContent}`);
  lines.push(`first last pass: ${cell(first, 'last-pass')}`);
  lines.push(`first failure: ${cell(first, 'first-failure')}`);
  lines.push(`first step between: ${cell(first, 'step-between')}`);
  const sparks = first.querySelectorAll('svg.spark polyline');
  lines.push(`first sparklines: ${sparks.length}`);
  const wide = Array.from(sparks).every((p) => p.getBoundingClientRect().width > 100);
  lines.push(`sparklines drawn: ${wide}`);
  lines.push(`failures dotted: ${first.querySelectorAll('svg.spark circle.fail').length}`);
  lines.push(`pass rates: ${document.querySelectorAll('#pass-rates tbody tr').length}`);
  lines.push(`action: ${document.querySelector('#trend').dataset.action}`);
  const report = document.createElement('pre');
  report.id = 'probe';
  report.textContent = '\n' + lines.join('\n') + '\nprobe: done\n';
  document.body.append(report);
});
</script>
JS
awk -v script="$work/probe.html" '
  $0 == "</body>" { while ((getline line < script) > 0) print line }
  { print }' "$work/t/index.html" >"$work/t/probed.html"
if ! run_chromium --dump-dom "file://$work/t/probed.html#sort=step" >"$work/dom"; then
  echo "FAIL: chromium could not load the page (its messages follow)"
  cat "$work/chromium.log"
  exit 1
fi
sed -n '/<pre id="probe">/,/<\/pre>/p' "$work/dom" >"$work/probe"
grep -q '^probe: done' "$work/probe" || fail "the page's probe did not run to its end"
expect() {
  grep -q -x -F -- "$1" "$work/probe" || fail "the page does not show '$1': $(grep -F -- "${1%%:*}:" "$work/probe" | head -n 1)"
}
expect "rows shown: 5"
expect "first: deepening"
expect "first last pass: build-11"
expect "first failure: build-12"
expect "first step between: build-11 → build-12"
expect "first sparklines: 2"
expect "sparklines drawn: true"
expect "failures dotted: 38"
expect "pass rates: 2"

page=$(python3 -c 'import csv,sys; print([r["line"] for r in csv.DictReader(open(sys.argv[1])) if r["name"] == "deepening"][0])' "$work/t/trend.csv")
page=$(printf '%s/t/conditions/%06d.html' "$work" $((page - 1)))
run_chromium --dump-dom "file://$page" >"$work/line-dom" || fail "chromium could not load a line's page"
grep -q '<dt>first failed since</dt><dd><span class="bisect">build-12</span></dd>' "$work/line-dom" &&
  grep -q '<dt>last passed</dt><dd>build-11</dd>' "$work/line-dom" || fail "the line's page names the range"

shot="${TREND_SCREENSHOT:-$work/trend.png}"
if ! run_chromium --hide-scrollbars --window-size=1400,1100 "--screenshot=$shot" \
  "file://$work/t/index.html#sort=step" >/dev/null; then
  fail "chromium could not take a screenshot of the page"
elif [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  fail "the screenshot of the page is not a PNG"
fi
[ "$failed" = 0 ] && echo "trend page in chromium: the range to bisect, sorted, sparklines: ok"
exit "$failed"
