#!/usr/bin/env bash
# The GNU parallel recipe of docs/campaign.md, with this machine as its one
# sshlogin (`:`, no ssh): the campaign in three shards, merged as the guide
# merges it, is the single run of the same conditions. Skipped (status 77)
# without GNU parallel. Usage:
#   parallel_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
if ! parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
  echo "parallel_e2e: GNU parallel not found (Debian package parallel), skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# A HOME of its own: parallel keeps its files there, and the citation
# notice it would print is acknowledged once, as its user does.
export HOME=$work/home
mkdir -p "$HOME/.parallel" && : >"$HOME/.parallel/will-cite"

# shellcheck source=recipe_common.sh
. "$(dirname "$0")/recipe_common.sh"
recipe_setup
(cd "$run" &&
  parallel -S : --wd . 'jbmcheck-campaign --strict --shard {}/3 -o shard{} conditions.csv' ::: 0 1 2 \
    >"$work/parallel.out" 2>&1)
status=$?
# The number of shards whose status is not 0: shard 0 holds only conditions
# that pass, shard 1 one that fails, shard 2 one that fails and the note.
[ "$status" = 2 ] || fail "parallel: status $status, expected 2: $(cat "$work/parallel.out")"
for k in 0 1 2; do
  [ -s "$run/shard$k/results.json" ] || fail "shard $k: no report: $(cat "$work/parallel.out")"
done
(cd "$run" && jbmcheck-campaign --strict --merge -o report shard0 shard1 shard2 >/dev/null 2>"$work/merge.err")
status=$?
recipe_compare report "$status"
[ "$failed" = 0 ] || cat "$work/merge.err"

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "parallel end to end: all checks passed"
exit $failed
