#!/usr/bin/env bash
# The report of --explain as a person opens it: OUT/index.html, in headless
# Chromium, is the condition's page. Once laid out, it shows the condition's
# name, its verdicts (the delay criterion FAILED, the JICO criterion passed,
# for the example that fails on delay), the delay distribution plot with the
# reserve's mark on it, and the delay timeline with its largest CuT delay
# marked inside it; every link it has names a file of the report; and a
# screenshot of it is a PNG. Skipped (status 77) where Chromium is absent.
# Usage: explain_page_e2e.sh CAMPAIGN EXAMPLES_DIR
set -u
export LC_ALL=C
if [ $# -ne 2 ]; then
  echo "usage: $0 CAMPAIGN EXAMPLES_DIR" >&2
  exit 2
fi
campaign=$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
examples=$2
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the --explain page in the browser"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

cp -R "$examples" "$work/ex"
(cd "$work/ex" && "$campaign" --explain -o ../out fails-delay/profile.txt 1 fails-delay/netsim.txt \
  48 fails-delay/jbm.txt >/dev/null 2>"$work/explain.err")
status=$?
[ "$status" = 1 ] || { echo "FAIL: --explain ended with $status: $(cat "$work/explain.err")"; exit 1; }
page=$work/out/index.html

. "$(dirname -- "$0")/chromium_common.sh"

# The page with a script before its body's end that reads what the browser
# laid out and writes it into the page as lines "WHAT: VALUE", which the DOM
# dump then shows. The page's last line but one closes its body.
cat >"$work/probe.html" <<'JS'
<script>
(() => {
  const lines = [];
  const shown = (element) => {
    if (!element) return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  };
  const name = document.querySelector('h1#condition-name');
  lines.push(`name: ${shown(name) ? name.innerText : '(not shown)'}`);
  for (const term of document.querySelectorAll('section.condition dl dt')) {
    const value = term.nextElementSibling;
    if (/criterion$/.test(term.innerText)) {
      lines.push(`${term.innerText}: ${shown(value) ? value.innerText : '(not shown)'}`);
    }
  }
  const plot = document.querySelector('section.condition svg.plot');
  const mark = plot && plot.querySelector('path.reserve-mark');
  lines.push(`plot: ${shown(plot) ? 'shown' : 'not shown'}`);
  if (mark && shown(mark)) {
    const m = mark.getBoundingClientRect();
    const p = plot.getBoundingClientRect();
    const inside = m.left >= p.left && m.right <= p.right && m.top >= p.top && m.bottom <= p.bottom;
    lines.push(`reserve mark: ${inside ? 'on the plot' : 'outside the plot'}`);
  } else {
    lines.push('reserve mark: not shown');
  }
  const timeline = document.querySelector('section.condition svg.timeline');
  lines.push(`timeline: ${shown(timeline) ? 'shown' : 'not shown'}`);
  const largest = timeline && timeline.querySelector('circle.largest-cut');
  if (largest && shown(largest)) {
    const r = largest.getBoundingClientRect();
    const t = timeline.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const inside = x >= t.left && x <= t.right && y >= t.top && y <= t.bottom;
    lines.push(`largest CuT delay: ${inside ? 'on the timeline' : 'outside the timeline'}`);
  } else {
    lines.push('largest CuT delay: not shown');
  }
  // The style and the script the page links from conditions/: the curves
  // drawn from their data, the section laid out by condition.css.
  const curves = [...document.querySelectorAll('section.condition polyline[data-points]')];
  const drawn = curves.filter((curve) => curve.getAttribute('points'));
  lines.push(`curves: ${curves.length && drawn.length === curves.length ? 'drawn' : 'not drawn'}`);
  const frame = plot && plot.querySelector('rect.frame');
  lines.push(`style: ${frame && getComputedStyle(frame).fill === 'none' ? 'applied' : 'not applied'}`);
  for (const link of document.querySelectorAll('a[href]')) {
    lines.push(`link: ${link.getAttribute('href')}`);
  }
  const report = document.createElement('pre');
  report.id = 'probe';
  report.textContent = '\n' + lines.join('\n') + '\nprobe: done\n';
  document.body.append(report);
})();
</script>
JS
awk -v script="$work/probe.html" '
  $0 == "</body>" { while ((getline line < script) > 0) print line }
  { print }' "$page" >"$work/out/probed.html"
if ! run_chromium --dump-dom "file://$work/out/probed.html" >"$work/dom"; then
  echo "FAIL: chromium could not load the page (its messages follow)"
  cat "$work/chromium.log"
  exit 1
fi
sed -n '/<pre id="probe">/,/<\/pre>/p' "$work/dom" >"$work/probe"
grep -q '^probe: done' "$work/probe" || fail "the page's probe did not run to its end"

expect() {
  grep -q -x -F -- "$1" "$work/probe" || fail "the page does not show '$1': $(grep -F -- "${1%%:*}:" "$work/probe" | head -n 1)"
}
expect "name: fails-delay/jbm.txt"
expect "delay criterion: FAILED"
expect "JICO criterion: passed"
expect "plot: shown"
expect "reserve mark: on the plot"
expect "timeline: shown"
expect "largest CuT delay: on the timeline"
expect "curves: drawn"
expect "style: applied"
links=0
while IFS= read -r link; do
  links=$((links + 1))
  case $link in
    ../* | /* | *://* | *index.html*) fail "the page links $link, out of the report or to an index" ;;
    *) [ -f "$work/out/$link" ] || fail "the page links $link, which is not there" ;;
  esac
done < <(sed -n 's/^link: //p' "$work/probe")
[ "$links" -gt 0 ] || fail "the page has no links to the report's files"

if ! run_chromium --hide-scrollbars --window-size=1200,1800 "--screenshot=$work/explain.png" \
  "file://$page" >/dev/null; then
  fail "chromium could not take a screenshot of the page"
elif [ "$(head -c 8 "$work/explain.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  fail "the screenshot of the page is not a PNG"
fi

if [ "$failed" = 0 ]; then
  echo "--explain page in chromium: the verdicts, the reserve mark, the timeline and $links links" \
    "to the report's files: ok"
fi
exit "$failed"
