#!/usr/bin/env bash
# Runs the checker on one golden case and compares, byte for byte, what it
# printed, its exit status and the files it wrote with what the case expects.
#
# A case is a folder:
#   args      the arguments, one per line (an empty line is an empty argument)
#   status    the expected exit status as the shell sees it (255 for -1)
#   stdout, stderr        expected output (a missing file: nothing expected)
#   expected/ the files the run must leave beside its inputs (plot files);
#             without it the run must create no file at all
#   anything else         inputs, copied beside the shared ones of ../../inputs
# The run happens in a scratch copy, with the program invoked as "jbmcheck".
set -u
checker=$1
case_dir=$2
. "$(dirname "$0")/case_setup.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prepare_case "$case_dir" "$work"
read_case_args "$case_dir"

(cd "$work" && find . -type f | sort) >"$work.before"
(cd "$work" && exec -a jbmcheck "$checker" "${args[@]}" >"$work.stdout" 2>"$work.stderr")
status=$?
(cd "$work" && find . -type f | sort) >"$work.after"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
expect_same() {  # expected-file actual-file label
  if ! cmp -s "$1" "$2"; then
    fail "$3 differs"
    diff <(cat -A "$1") <(cat -A "$2") | head -n 20
  fi
}

[ "$status" = "$(cat "$case_dir/status")" ] || fail "exit status $status, expected $(cat "$case_dir/status")"
check_stream() {  # stdout or stderr
  if [ -f "$case_dir/$1" ]; then
    expect_same "$case_dir/$1" "$work.$1" "$1"
  elif [ -s "$work.$1" ]; then
    fail "unexpected $1: $(head -c 300 "$work.$1")"
  fi
}
check_stream stdout
check_stream stderr

created=$(comm -13 "$work.before" "$work.after")
if [ -d "$case_dir/expected" ]; then
  expected_files=$(cd "$case_dir/expected" && find . -type f | sort)
  [ "$created" = "$expected_files" ] || fail "created files: [$created], expected [$expected_files]"
  for f in $expected_files; do
    [ -f "$work/$f" ] && expect_same "$case_dir/expected/$f" "$work/$f" "$f"
  done
else
  [ -z "$created" ] || fail "created files: $created"
fi
rm -f "$work.before" "$work.after" "$work.stdout" "$work.stderr"
exit $failed
