#!/usr/bin/env bash
# Opens a campaign page (index.html) in headless Chromium and checks what a
# reader gets once the page's script has run:
#   - the table holds EXPECTED_ROWS rows, failures and errors first, and the
#     summary's counts agree with the rows' outcomes;
#   - each condition's section holds one plot when it has plot data
#     (data-has-plot="1") and none when not;
#   - opened as PAGE#sort=reserve the rows run from the smallest reserve up,
#     as PAGE#sort=-jicoRate from the largest JICO rate down, missing numbers
#     last;
#   - each section's delay timeline (svg.timeline), where it has one, is laid
#     out with a size, its largest-cut mark lies inside the SVG's viewBox and
#     on the drawn timeline, and the top of the CuT band is at that mark;
#   - a screenshot is a PNG (kept as SCREENSHOT when that is given).
# Usage: page_in_chromium.sh PAGE EXPECTED_ROWS [SCREENSHOT]
# Skipped (status 77) where chromium is absent.
set -u
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PAGE EXPECTED_ROWS [SCREENSHOT]" >&2
  exit 2
fi
page=$1
expected_rows=$2
screenshot_copy=${3:-}
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the check of the page in a browser"
  exit 77
fi
if [ ! -f "$page" ]; then
  echo "FAIL: no page at $page"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# A file URL of FILE: every byte but the plainest percent-encoded, so that a
# '#' or '%' in the path is not read as a fragment or an escape.
file_url() {
  local LC_ALL=C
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
url=$(file_url "$page")

runs=0
run_chromium() {
  runs=$((runs + 1))
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    "--user-data-dir=$work/profile-$runs")
  # Chromium's sandbox refuses to start as root; anyone else keeps it.
  if [ "$(id -u)" = 0 ]; then flags+=(--no-sandbox); fi
  timeout 120 chromium "${flags[@]}" "$@" 2>>"$work/chromium.log"
}

dump() {
  if ! run_chromium --dump-dom "${3:-$url}$1" >"$work/$2"; then
    fail "chromium could not load ${3:-$url}$1 (its messages follow)"
    cat "$work/chromium.log"
    exit 1
  fi
}

dump "" page.dom
dump "#sort=reserve" by-reserve.dom
dump "#sort=-jicoRate" by-jico-rate.dom

count_of() {
  sed -n "s/.*<li id=\"count-$1\" data-count=\"\([0-9]*\)\".*/\1/p" "$work/page.dom" | head -n 1
}
total=$(count_of total)
passed=$(count_of passed)
failed_count=$(count_of failed)
errors=$(count_of errors)

# One line per table row: its outcome.
grep -o '<tr id="row-[0-9]*" data-position="[0-9]*" data-outcome="[a-z]*"' "$work/page.dom" |
  sed 's/.*data-outcome="//; s/"$//' >"$work/outcomes"
rows=$(wc -l <"$work/outcomes")
rows_of() { grep -c -x "$1" "$work/outcomes"; }

[ "$rows" -eq "$expected_rows" ] || fail "$rows rows in the table, expected $expected_rows"
[ "$total" = "$expected_rows" ] || fail "the summary counts '$total' conditions, expected $expected_rows"
[ "$passed" = "$(rows_of passed)" ] || fail "the summary counts '$passed' passed, the table $(rows_of passed)"
[ "$failed_count" = "$(rows_of failed)" ] ||
  fail "the summary counts '$failed_count' failed, the table $(rows_of failed)"
[ "$errors" = "$(rows_of error)" ] || fail "the summary counts '$errors' errors, the table $(rows_of error)"
if ! awk '$0 == "passed" { seen = 1 } $0 != "passed" && seen { exit 1 }' "$work/outcomes"; then
  fail "a passed condition comes before a failure or an error in the table"
fi

# Each section's plot flag and the plots found in it.
grep -o '<section id="c[0-9]*" class="condition"[^>]*>\|<svg class="plot"' "$work/page.dom" |
  awk '
    /^<section/ {
      sections++
      flag[sections] = $0 ~ /data-has-plot="1"/ ? 1 : 0
      plots[sections] = 0
      next
    }
    { plots[sections]++ }
    END {
      bad = 0
      for (s = 1; s <= sections; s++) {
        if (plots[s] != flag[s]) {
          printf "section %d: data-has-plot=\"%d\" but %d plots\n", s, flag[s], plots[s]
          bad = 1
        }
      }
      if (sections == 0) { print "no sections"; bad = 1 }
      exit bad
    }' >"$work/plots" || fail "$(cat "$work/plots")"
sections=$(grep -o '<section id="c[0-9]*" class="condition"' "$work/page.dom" | wc -l)
[ "$sections" -eq "$expected_rows" ] || fail "$sections condition sections, expected $expected_rows"

# Checks that the rows of DOM run in the order asked for by KEY: each row's
# data-value in that column, the present ones in order, the missing ones last.
check_sorted() {
  local dom=$1 key=$2 direction=$3
  grep -o "<tr id=\"row-[0-9]*\"\\|<td class=\"num $key\"[^>]*>" "$work/$dom" |
    awk -v direction="$direction" '
      /^<tr/ { if (n) flush(); n++; value = ""; next }
      { if (match($0, /data-value="[^"]*"/)) value = substr($0, RSTART + 12, RLENGTH - 13) }
      function flush() {
        if (value == "") { missing = 1; return }
        if (missing) { print "a number after a missing one"; bad = 1 }
        number = value + 0
        if (have && (direction == "up" ? number < last : number > last)) {
          print "row " n " (" value ") out of order after " last
          bad = 1
        }
        have = 1
        last = number
      }
      END {
        if (n) flush()
        exit bad
      }' >"$work/order" || fail "#sort=$4: $(cat "$work/order")"
  grep -q "<th data-key=\"$key\" data-type=\"number\" aria-sort=\"$5\"" "$work/$dom" ||
    fail "#sort=$4: the $key heading is not marked $5 (did the page's script run?)"
  local sorted_rows
  sorted_rows=$(grep -o '<tr id="row-[0-9]*"' "$work/$dom" | wc -l)
  [ "$sorted_rows" -eq "$expected_rows" ] || fail "#sort=$4: $sorted_rows rows, expected $expected_rows"
}
check_sorted by-reserve.dom reserve up reserve ascending
check_sorted by-jico-rate.dom jicoRate down -jicoRate descending

# The timelines as laid out: a copy of the page with a script at its end that
# measures each one and writes what it found into the page, one line per
# timeline, which the DOM dump then shows. Geometry is asked for, so the
# sections that content-visibility leaves unrendered off screen are laid out
# too.
timelines=$(grep -o '<svg class="timeline"' "$work/page.dom" | wc -l)
if [ "$timelines" -gt 0 ]; then
  cat >"$work/probe.js" <<'JS'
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
  # The page's last line but one closes its body; no text of the page can
  # make a line of its own that reads so, every '<' in it being escaped.
  awk -v probe="$work/probe.js" '
    $0 == "</body>" { while ((getline line < probe) > 0) print line }
    { print }' "$page" >"$work/probe.html"
  dump "" probe.dom "$(file_url "$work/probe.html")"
  sed -n '/<pre id="timeline-probe">/,/<\/pre>/p' "$work/probe.dom" | grep '^c[0-9]*: ' >"$work/probe"
  probed=$(wc -l <"$work/probe")
  [ "$probed" -eq "$timelines" ] ||
    fail "the measuring script reported $probed timelines of $timelines (did it run?)"
  if grep -v ': ok$' "$work/probe" >"$work/probe-failures"; then
    while IFS= read -r line; do fail "timeline of section $line"; done <"$work/probe-failures"
  fi
fi

shot=$work/page.png
if ! run_chromium --hide-scrollbars --window-size=1200,2000 "--screenshot=$shot" "$url" >/dev/null; then
  fail "chromium could not take a screenshot (its messages follow)"
  cat "$work/chromium.log"
elif [ "$(head -c 8 "$shot" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ] ||
  [ "$(wc -c <"$shot")" -le 8 ]; then
  fail "the screenshot is not a PNG"
elif [ -n "$screenshot_copy" ]; then
  cp "$shot" "$screenshot_copy"
fi

if [ "$failed" = 0 ]; then
  echo "page in chromium: $rows rows ($passed passed, $failed_count failed, $errors errors)," \
    "plots as flagged, sorting by fragment, $timelines timelines laid out, screenshot: ok"
fi
exit "$failed"
