#!/usr/bin/env bash
# A page of the campaign's (the index, a condition's page, the comparison's)
# as a reader sees it on a narrow phone (420 px) and a wide screen (1,400
# px): at each width, headless Chromium loads a copy of it with
# layout_probe.js at its end (no sideways scrolling of the page; the first
# row's name and outcome, or change, in view; hashes and paths inside their
# cards; charts at their minimum width; filter boxes that show their
# placeholder) and takes a screenshot, kept as SHOTS/NAME-WIDTH.png when
# SHOTS is given. The copy sits beside the page, so that its links resolve.
# Usage: layout_in_chromium.sh PAGE NAME [SHOTS]
# Skipped (status 77) where chromium is absent.
set -u
export LC_ALL=C
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PAGE NAME [SHOTS]" >&2
  exit 2
fi
page=$1
name=$2
shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipping the layout in a browser"
  exit 77
fi
work=$(mktemp -d)
copy=$(dirname -- "$page")/.layout-probe-$$.html
trap 'rm -rf "$work" "$copy"' EXIT
failed=0
fail() {
  echo "FAIL: $name: $*"
  failed=1
}
. "$here/chromium_common.sh"
url_of() { printf 'file://%s' "$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")"; }

# Chromium's headless window is at least 500 px wide, so the page is laid
# out in a frame of the width asked for, at the top left of a page of none
# of its own (the screenshot, as wide as the frame, shows it alone).
# --allow-file-access-from-files lets the probe in the frame write into it.
frame() {  # URL WIDTH HEIGHT OUT
  printf '<!DOCTYPE html>\n<html><body style="margin:0"><iframe src="%s" style="display:block;border:0;width:%spx;height:%spx"></iframe>\n</body></html>\n' \
    "$1" "$2" "$3" >"$4"
}
for width in 420 1400; do
  {
    echo '<script>'
    echo "const EXPECTED_WIDTH = $width;"
    cat "$here/layout_probe.js"
    echo '</script>'
  } >"$work/probe.html"
  awk -v script="$work/probe.html" '
    $0 == "</body>" { while ((getline line < script) > 0) print line }
    { print }' "$page" >"$copy"
  frame "$(url_of "$copy")" "$width" 1000 "$work/frame.html"
  if ! run_chromium --hide-scrollbars --allow-file-access-from-files "--window-size=$width,1000" \
    --dump-dom "$(url_of "$work/frame.html")" >"$work/dom"; then
    fail "chromium could not load the page at $width px: $(cat "$work/chromium.log")"
    continue
  fi
  sed -n '/<pre id="layout-probe">/,/<\/pre>/p' "$work/dom" >"$work/probe"
  grep -q '^layout: done' "$work/probe" || fail "$width px: the probe did not run to its end"
  while IFS= read -r line; do fail "$width px: ${line#FAIL: }"; done < <(grep '^FAIL: ' "$work/probe")
  what=$(grep '^checked: ' "$work/probe" | sed 's/^checked: //' | tr '\n' ' ')
  shot=$work/$name-$width.png
  frame "$(url_of "$page")" "$width" 2400 "$work/shot.html"
  if ! run_chromium --hide-scrollbars "--window-size=$width,2400" "--screenshot=$shot" \
    "$(url_of "$work/shot.html")" >/dev/null; then
    fail "chromium could not take a screenshot at $width px"
  elif [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fail "the screenshot at $width px is not a PNG"
  elif [ -n "$shots" ]; then
    mkdir -p "$shots" && cp "$shot" "$shots/"
  fi
done
[ "$failed" = 0 ] && echo "layout of $name at 420 and 1400 px ($what): ok"
exit "$failed"
