#!/usr/bin/env bash
# Opens a campaign's index.html in headless Chromium and checks what a reader
# gets once the page's script has run:
#   - with index_probe.js written into a copy of it: the table holds
#     EXPECTED_ROWS rows, failures and errors first, the summary's counts
#     agree with the rows' outcomes, and sorting by a heading, the pass
#     rates, typed filters, the counts, the next page and a link to a row
#     each show the rows they should (the times its handlers took are
#     printed, "ms ACTION N");
#   - each row's name leads to its condition: to its page (conditions/...)
#     or, in the one page that holds every condition, to its section; each
#     holds one plot when it has plot data (data-has-plot="1") and none when
#     not; a condition's page links back to its row and to neighbours that
#     exist;
#   - in up to SAMPLE condition pages (the first and last rows, and the
#     first of each outcome; in the one page, all of it), each delay timeline
#     (svg.timeline) is laid out with a size, its largest-cut mark lies inside
#     the SVG's viewBox and on the drawn timeline, and the top of the CuT band
#     is at that mark;
#   - the index and the first row's condition page laid out at 420 and 1,400
#     px (layout_in_chromium.sh);
#   - screenshots of the index and of the first row's condition are PNGs
#     (kept as SCREENSHOT and SCREENSHOT's name with -condition before .png
#     when that is given).
# Usage: page_in_chromium.sh INDEX EXPECTED_ROWS [SCREENSHOT]
# Skipped (status 77) where chromium is absent.
set -u
export LC_ALL=C
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 INDEX EXPECTED_ROWS [SCREENSHOT]" >&2
  exit 2
fi
page=$1
expected_rows=$2
screenshot_copy=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the check of the page in a browser"
  exit 77
fi
if [ ! -f "$page" ]; then
  echo "FAIL: no page at $page"
  exit 1
fi
folder=$(cd "$(dirname -- "$page")" && pwd)
work=$(mktemp -d)
probe_copy=
trap 'rm -rf "$work" ${probe_copy:+"$probe_copy"}' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# A file URL of FILE: every byte but the plainest percent-encoded, so that a
# '#' or '%' in the path is not read as a fragment or an escape.
file_url() {
  local path i c url=
  path=$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case $c in
      [A-Za-z0-9/._~-]) url+=$c ;;
      *) url+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf 'file://%s' "$url"
}

. "$here/chromium_common.sh"

# dump URL OUTPUT: the DOM once the page has loaded.
dump() {
  if ! run_chromium --dump-dom "$1" >"$2"; then
    fail "chromium could not load $1 (its messages follow)"
    cat "$work/chromium.log"
    exit 1
  fi
}

# with_script PAGE SCRIPT COPY: PAGE with SCRIPT (a file) before its body's
# end. The page's last line but one closes its body; no text of the page can
# make a line of its own that reads so, every '<' in it being escaped.
with_script() {
  awk -v script="$2" '
    $0 == "</body>" { while ((getline line < script) > 0) print line }
    { print }' "$1" >"$3"
}

# The index, with the probe.
{
  echo '<script>'
  echo "const EXPECTED_ROWS = $expected_rows;"
  cat "$here/index_probe.js"
  echo '</script>'
} >"$work/index_probe.html"
with_script "$page" "$work/index_probe.html" "$work/probed-index.html"
dump "$(file_url "$work/probed-index.html")" "$work/index.dom"
sed -n '/<pre id="probe">/,/<\/pre>/p' "$work/index.dom" >"$work/probe"
grep -q '^probe: done' "$work/probe" || fail "the index's probe did not run to its end"
while IFS= read -r line; do fail "index: ${line#FAIL: }"; done < <(grep '^FAIL: ' "$work/probe")
grep '^ms ' "$work/probe" | sed 's/^/  /'

# Each row's link, from the page as written: "P HREF" per row.
sed -n 's|^<tr id="row-\([0-9]*\)"[^>]*><th scope="row"><a href="\([^"]*\)">.*|\1 \2|p' "$page" \
  >"$work/links"
rows=$(wc -l <"$work/links")
[ "$rows" -eq "$expected_rows" ] || fail "$rows rows linked in the page, expected $expected_rows"

# The condition of each link: its section's plot flag and the plots in it,
# one line per section ("P FLAG PLOTS"), from the files the links name.
sections_of() {
  awk '
    /<section id="c[0-9]*" class="condition"/ {
      match($0, /<section id="c[0-9]*"/)
      position = substr($0, RSTART + 14, RLENGTH - 15)
      flag[position] = $0 ~ /data-has-plot="1"/ ? 1 : 0
      plots[position] = 0
      order[++n] = position
    }
    /<svg class="plot"/ { plots[position]++ }
    END { for (i = 1; i <= n; i++) print order[i], flag[order[i]], plots[order[i]] }' "$@"
}
pages=0
if grep -q ' #c[0-9]*$' "$work/links"; then
  sections_of "$page" >"$work/sections"
else
  pages=1
  cut -d' ' -f2 "$work/links" | while IFS= read -r href; do
    [ -f "$folder/$href" ] || echo "$href"
  done >"$work/missing"
  [ -s "$work/missing" ] && fail "rows link to pages that are not there: $(head -n 3 "$work/missing" | tr '\n' ' ')"
  (cd "$folder" && cut -d' ' -f2 "$work/links" | xargs cat 2>/dev/null) | sections_of >"$work/sections"
fi
while read -r position href; do
  expected=${href##*#c}
  [ "$pages" = 1 ] && expected=$((10#$(basename "$href" .html)))
  [ "$position" = "$expected" ] || fail "row $position links to $href"
done <"$work/links"
awk -v rows="$rows" '
  $2 != $3 { printf "condition %s: data-has-plot=\"%s\" but %s plots\n", $1, $2, $3; bad = 1 }
  END { if (NR != rows) { printf "%d conditions found for %d rows\n", NR, rows; bad = 1 }; exit bad }' \
  "$work/sections" >"$work/plots" || fail "$(head -n 5 "$work/plots")"

# The timelines as laid out: a copy of the page with a script at its end that
# measures each one and writes what it found into the page, one line per
# timeline, which the DOM dump then shows. In the one page, that page; else a
# sample of the condition pages, each also checked for its links.
cat >"$work/timeline_probe.html" <<'JS'
<script>
(() => {
  const lines = [];
  for (const svg of document.querySelectorAll('section.condition svg.timeline')) {
    const problems = [];
    const box = svg.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) problems.push('the timeline is not laid out');
    const view = svg.viewBox.baseVal;
    const mark = svg.querySelector('circle.largest-cut');
    const band = svg.querySelector('path.cut');
    if (!mark) {
      problems.push('no largest-cut mark');
    } else {
      const m = mark.getBBox();
      const x = m.x + m.width / 2;
      const y = m.y + m.height / 2;
      if (!(x >= view.x && x <= view.x + view.width && y >= view.y && y <= view.y + view.height)) {
        problems.push(`the largest-cut mark at ${x},${y} lies outside the viewBox`);
      }
      const r = mark.getBoundingClientRect();
      const cx = r.left + r.width / 2;
      const cy = r.top + r.height / 2;
      if (!(r.width > 0 && cx >= box.left && cx <= box.right && cy >= box.top && cy <= box.bottom)) {
        problems.push('the largest-cut mark is not drawn on the timeline');
      }
      if (!band) {
        problems.push('no CuT band');
      } else if (Math.abs(band.getBBox().y - y) > 1.5) {
        problems.push(`the CuT band's top ${band.getBBox().y} is not at the largest-cut mark ${y}`);
      }
    }
    const section = svg.closest('section.condition');
    lines.push(`${section.id}: ${problems.length ? problems.join('; ') : 'ok'}`);
  }
  const report = document.createElement('pre');
  report.id = 'timeline-probe';
  report.textContent = '\n' + lines.join('\n') + '\n';
  document.body.append(report);
})();
</script>
JS
probe_timelines() {
  local file=$1 expected
  expected=$(grep -c '^<svg class="timeline"' "$file")
  [ "$expected" -gt 0 ] || return 0
  # The copy sits beside the page, so that the style and script it links
  # (conditions/condition.css, condition.js) load as the page's own.
  probe_copy=$(dirname -- "$file")/.timeline-probe-$$.html
  with_script "$file" "$work/timeline_probe.html" "$probe_copy"
  dump "$(file_url "$probe_copy")" "$work/timeline.dom"
  rm -f "$probe_copy"
  probe_copy=
  sed -n '/<pre id="timeline-probe">/,/<\/pre>/p' "$work/timeline.dom" | grep '^c[0-9]*: ' \
    >"$work/timeline-probe"
  [ "$(wc -l <"$work/timeline-probe")" -eq "$expected" ] ||
    fail "$file: the measuring script reported $(wc -l <"$work/timeline-probe") timelines of $expected"
  while IFS= read -r line; do fail "timeline of section $line"; done \
    < <(grep -v ': ok$' "$work/timeline-probe")
  timelines=$((timelines + expected))
}
timelines=0
probed=0
if [ "$pages" = 0 ]; then
  probe_timelines "$page"
  probed=$rows
else
  {
    head -n 1 "$work/links"
    tail -n 1 "$work/links"
    for outcome in failed error passed; do
      grep -m 1 "^<tr id=\"row-[0-9]*\" data-position=\"[0-9]*\" data-outcome=\"$outcome\"" "$page" |
        sed -n 's|^<tr id="row-\([0-9]*\)"[^>]*><th scope="row"><a href="\([^"]*\)">.*|\1 \2|p'
    done
  } | sort -u -n >"$work/sample"
  while read -r position href; do
    file=$folder/$href
    probed=$((probed + 1))
    grep -q "<a id=\"to-index\" href=\"../index.html#row-$position\">" "$file" ||
      fail "$href does not link back to row $position"
    [ "$(grep -c '^<nav class="neighbours">.*</nav>$' "$file")" = 1 ] ||
      fail "$href has no line of neighbour links, or more than one"
    for neighbour in $(grep '^<nav class="neighbours">' "$file" | grep -o 'href="[^"]*"' |
      sed 's/href="//; s/"$//'); do
      [ -f "$(dirname "$file")/$neighbour" ] || fail "$href links to $neighbour, which is not there"
    done
    for shared in condition.css condition.js; do
      [ -f "$(dirname "$file")/$shared" ] || fail "$href links $shared, which is not beside it"
    done
    probe_timelines "$file"
  done <"$work/sample"
fi

shoot() {
  if ! run_chromium --hide-scrollbars --window-size=1200,2000 "--screenshot=$2" "$1" >/dev/null; then
    fail "chromium could not take a screenshot of $1 (its messages follow)"
    cat "$work/chromium.log"
  elif [ "$(head -c 8 "$2" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ] ||
    [ "$(wc -c <"$2")" -le 8 ]; then
    fail "the screenshot of $1 is not a PNG"
  fi
}
shoot "$(file_url "$page")" "$work/index.png"
first=$(head -n 1 "$work/links" | cut -d' ' -f2)
if [ "$pages" = 1 ]; then
  shoot "$(file_url "$folder/$first")" "$work/condition.png"
else
  shoot "$(file_url "$page")$first" "$work/condition.png"
fi
if [ -n "$screenshot_copy" ]; then
  cp "$work/index.png" "$screenshot_copy"
  cp "$work/condition.png" "${screenshot_copy%.png}-condition.png"
fi

# The index and the first row's condition at 420 and 1,400 px
# (layout_in_chromium.sh; their screenshots kept in $JBMCHECK_LAYOUT_SHOTS
# when that is set).
bash "$here/layout_in_chromium.sh" "$page" index ${JBMCHECK_LAYOUT_SHOTS:+"$JBMCHECK_LAYOUT_SHOTS"} ||
  failed=1
if [ "$pages" = 1 ]; then
  bash "$here/layout_in_chromium.sh" "$folder/$first" condition \
    ${JBMCHECK_LAYOUT_SHOTS:+"$JBMCHECK_LAYOUT_SHOTS"} || failed=1
fi
if [ "$failed" = 0 ]; then
  echo "page in chromium: $rows rows, sorted, filtered and paged as asked, each linked to its" \
    "condition ($probed probed, $timelines timelines laid out), screenshots: ok"
fi
exit "$failed"
