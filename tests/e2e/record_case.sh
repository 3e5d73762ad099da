#!/usr/bin/env bash
# Records what the checker does on a case folder (see run_case.sh) as its
# expected result: status, stdout, stderr and the files it creates. Review
# the recorded files before committing them: they become the golden truth.
#   tests/e2e/record_case.sh build/jbmcheck tests/e2e/cases/<name>
set -eu
checker=$(realpath "$1")
case_dir=$(realpath "$2")
. "$(dirname "$0")/case_setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prepare_case "$case_dir" "$work"
read_case_args "$case_dir"
(cd "$work" && find . -type f | sort) >"$work.before"
set +e
(cd "$work" && exec -a jbmcheck "$checker" "${args[@]}" >"$work.stdout" 2>"$work.stderr")
echo $? >"$case_dir/status"
set -e
rm -f "$case_dir/stdout" "$case_dir/stderr"
rm -rf "$case_dir/expected"
[ -s "$work.stdout" ] && cp "$work.stdout" "$case_dir/stdout"
[ -s "$work.stderr" ] && cp "$work.stderr" "$case_dir/stderr"
(cd "$work" && find . -type f | sort) >"$work.after"
for f in $(comm -13 "$work.before" "$work.after"); do
  mkdir -p "$(dirname "$case_dir/expected/$f")"
  cp "$work/$f" "$case_dir/expected/$f"
done
rm -f "$work.before" "$work.after" "$work.stdout" "$work.stderr"
echo "recorded $(basename "$case_dir"): status $(cat "$case_dir/status")"
