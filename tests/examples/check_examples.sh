#!/usr/bin/env bash
# The shipped example conditions stay what the generator makes of their
# generate.args, and the checker prints for each the result line and status
# that examples/expected_results.txt promises.
set -u
checker=$1
generator=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

while read -r name frames status line; do
  case $name in "#"* | "") continue ;; esac
  example=$root/examples/$name
  args=()
  while IFS= read -r arg || [ -n "$arg" ]; do args+=("$arg"); done <"$example/generate.args"
  "$generator" --out "$work/generated/$name" "${args[@]}" || fail "$name: generator failed"
  for f in profile.txt netsim.txt jbm.txt; do
    cmp -s "$example/$f" "$work/generated/$name/$f" || fail "$name: $f differs from what the generator makes"
  done

  # Run where the paths of the result line are the ones typed from the project root.
  mkdir -p "$work/run/examples/$name"
  cp "$example"/profile.txt "$example"/netsim.txt "$example"/jbm.txt "$work/run/examples/$name"/
  p=examples/$name
  actual=$(cd "$work/run" && "$checker" "$p/profile.txt" "$frames" "$p/netsim.txt" 48 "$p/jbm.txt")
  actual_status=$?
  [ "$actual" = "$line" ] || fail "$name: printed '$actual', expected '$line'"
  [ "$actual_status" = "$status" ] || fail "$name: status $actual_status, expected $status"
  grep -q -F "| \`$line\` |" "$root/examples/README.md" || fail "$name: examples/README.md does not show '$line'"
done <"$root/examples/expected_results.txt"
exit $failed
