#!/usr/bin/env bash
# The manual page and --help describe the same options, and groff renders the
# page without a warning (that part skipped, status 77, without groff: Debian's
# groff-base). Usage:
#   manual_page_e2e.sh SIMULATE MANUAL_PAGE
set -u
simulate=$1
page=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

help_options=$("$simulate" --help | sed -n -E 's/^  --([a-z-]+).*/\1/p' | sort)
[ -n "$help_options" ] || fail "--help lists no option"
# The page's options are the tags of its OPTIONS section, hyphens escaped.
page_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$page" | sed -n '/^\.TP/{n;p}' |
  sed -n -E 's/^\.B[IR]? "?\\-\\-([a-z\\-]+).*/\1/p' | sed 's/\\-/-/g' | sort)
[ "$help_options" = "$page_options" ] ||
  fail "options of --help and of the page differ:"$'\n'"$(diff <(echo "$help_options") <(echo "$page_options"))"

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed (Debian: groff-base): the page is not rendered"
  [ "$failed" = 0 ] && exit 77
  exit $failed
fi
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns:"$'\n'"$warnings"
exit $failed
