#!/usr/bin/env bash
# The campaign's output folder end to end: the default folder run from the
# program's own folder; folders refused before any run (status 64); a second
# campaign into a folder one is writing into; a report that replaces a larger
# one, a planted symlink, a kill while the report is put in place; the merge
# into one of its shards. Usage:
#   output_folder_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
head -n 2 "$work/ex/conditions.csv" >"$work/ex/one.csv"  # the condition that passes
# A checker that notes each run, to show that nothing ran.
cat >"$work/noting.sh" <<SCRIPT
#!/usr/bin/env bash
echo run >>"$work/runs"
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/noting.sh"

# The report in folder $1 is whole: as many rows in results.csv as conditions
# in results.json, plot copies and diagnostics copies; prints that count.
report_count() {
  [ -d "$1" ] || { echo "no folder"; return; }
  local rows total plots diagnostics
  rows=$(($(wc -l <"$1/results.csv") - 1))
  total=$(sed -n 's/.*"total": \([0-9]*\).*/\1/p' "$1/results.json" | head -n 1)
  plots=$(ls "$1/plots" | wc -l)
  diagnostics=$(ls "$1/diagnostics" | wc -l)
  if [ "$rows/$plots/$diagnostics" = "$total/$total/$total" ]; then
    echo "$total"
  else
    echo "mixed: $rows rows, total $total, $plots plots, $diagnostics diagnostics"
  fi
}
# What a campaign writing into folder $1 leaves beside it or in it besides
# the report.
leftovers() {
  find "$(dirname "$1")" -maxdepth 1 -name ".$(basename "$1").jbmcheck-campaign-*"
  find "$1" -name '.jbmcheck-campaign.*'
}

# --- the default folder, run from the program's own folder (a build folder)
mkdir "$work/bin" && cp "$campaign" "$checker" "$work/bin/"
(cd "$work/bin" && ./jbmcheck-campaign ../ex/conditions.csv >/dev/null 2>"$work/err")
status=$?
[ "$status" = 1 ] || fail "default folder: status $status ($(cat "$work/err"))"
[ "$(report_count "$work/bin/jbmcheck-report" 2>&1)" = 4 ] || fail "default folder: no report"

# --- folders refused at once: status 64, the reason, nothing run, nothing changed
# Every file and folder but the conditions (where the checker writes its
# plots) and what the runs print.
snapshot() {
  (cd "$work" && find . -path ./ex -prune -o -path ./runs -prune -o -path ./err -prune -o \
    -printf '%p %s %y\n' | sort)
}
# refused LABEL FOLDER_TO_RUN_IN MESSAGE CAMPAIGN_ARGUMENTS...
refused() {
  local label=$1 in=$2 message=$3
  shift 3
  rm -f "$work/runs"
  local before
  before=$(snapshot)
  (cd "$in" && "$campaign" --checker "$work/noting.sh" "$@" >/dev/null 2>"$work/err")
  local status=$?
  [ "$status" = 64 ] || fail "$label: status $status, expected 64 ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: $message; nothing run" ] ||
    fail "$label: $(cat "$work/err")"
  [ -e "$work/runs" ] && fail "$label: a condition ran"
  [ "$(snapshot)" = "$before" ] ||
    fail "$label: files changed"
}
refused "the program's own file" "$work/bin" "output folder jbmcheck-campaign: not a folder" \
  -o jbmcheck-campaign ../ex/conditions.csv
echo x >"$work/file"
refused "a file" "$work" "output folder file: not a folder" -o file ex/conditions.csv
ln -s nowhere "$work/dangling"
refused "a dangling symlink" "$work" "output folder dangling: a symlink to nothing" \
  -o dangling ex/conditions.csv
# A conditions file named like the results, inside the folder.
mkdir "$work/held"
sed 's|,\([a-z-]*\)/|,../ex/\1/|g' "$work/ex/conditions.csv" >"$work/held/results.csv"
refused "a conditions file in it" "$work" \
  "output folder held: it holds an input of the campaign, which the new report would replace: held/results.csv" \
  -o held held/results.csv
# A web site, and the current folder.
mkdir "$work/site" && echo '<p>home</p>' >"$work/site/index.html" && echo 'p {}' >"$work/site/style.css"
refused "a web site" "$work" \
  "output folder site: it holds files that are not a campaign's report ('style.css'); --force replaces them with the report, deleting them" \
  -o site ex/conditions.csv
refused "the current folder" "$work/site" \
  "output folder .: it is or holds the current folder, which the new report would replace" \
  -o . ../ex/conditions.csv
# A read-only file system and a mount point, where a user namespace can be
# made to mount them.
mkdir "$work/ro" "$work/mnt" "$work/bound"
in_namespace() {
  unshare -rm sh -c 'mount --bind "$1/ro" "$1/ro" && mount -o remount,ro,bind "$1/ro" "$1/ro" &&
    mount -t tmpfs none "$1/mnt" && mount --bind "$1/bound" "$1/bound" && shift && exec "$@"' \
    sh "$work" "$@"
}
if in_namespace true 2>/dev/null; then
  rm -f "$work/runs"
  (cd "$work" && in_namespace "$campaign" --checker "$work/noting.sh" -o ro/out ex/conditions.csv \
    >/dev/null 2>"$work/err")
  status=$?
  [ "$status" = 64 ] || fail "read-only: status $status ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: output folder ro/out: cannot make it: Read-only file system; nothing run" ] ||
    fail "read-only: $(cat "$work/err")"
  # A mount point of its own file system, and one of the folder's above (a bind mount).
  for point in mnt bound; do
    (cd "$work" && in_namespace "$campaign" --checker "$work/noting.sh" -o $point ex/conditions.csv \
      >/dev/null 2>"$work/err")
    status=$?
    [ "$status" = 64 ] || fail "mount point $point: status $status ($(cat "$work/err"))"
    grep -q "^jbmcheck-campaign: output folder $point: a mount point: " "$work/err" ||
      fail "mount point $point: $(cat "$work/err")"
  done
  [ -e "$work/runs" ] && fail "read-only or mount point: a condition ran"
else
  echo "note: no user namespace to mount in, the read-only and mount point cases left out"
fi
# --force takes the web site's folder: the report replaces it whole.
(cd "$work" && "$campaign" --force -o site ex/conditions.csv >/dev/null 2>"$work/err")
status=$?
[ "$status" = 1 ] || fail "--force: status $status ($(cat "$work/err"))"
[ -e "$work/site/style.css" ] && fail "--force: the site's file stayed beside the report"
[ "$(report_count "$work/site")" = 4 ] || fail "--force: $(report_count "$work/site")"

# --- a second campaign into a folder one is writing into
cat >"$work/waiting.sh" <<SCRIPT
#!/usr/bin/env bash
touch "$work/started"
while [ ! -e "$work/go" ]; do sleep 0.05; done
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/waiting.sh"
(cd "$work" && exec "$campaign" --checker "$work/waiting.sh" -o locked ex/one.csv \
  >/dev/null 2>"$work/first.err") &
first=$!
for _ in $(seq 200); do [ -e "$work/started" ] && break; sleep 0.05; done
[ -e "$work/started" ] || fail "lock: the first campaign did not start its run"
(cd "$work" && "$campaign" -o locked ex/conditions.csv >/dev/null 2>"$work/err")
status=$?
[ "$status" = 64 ] || fail "lock: the second campaign: status $status ($(cat "$work/err"))"
[ "$(cat "$work/err")" = "jbmcheck-campaign: output folder locked: another campaign is writing into it; nothing run" ] ||
  fail "lock: $(cat "$work/err")"
touch "$work/go"
wait "$first"
status=$?
[ "$status" = 0 ] || fail "lock: the first campaign: status $status ($(cat "$work/first.err"))"
[ "$(report_count "$work/locked")" = 1 ] || fail "lock: $(report_count "$work/locked")"

# --- a smaller report replaces a larger one whole, a planted symlink is not followed
(cd "$work" && "$campaign" -o shrink ex/conditions.csv >/dev/null 2>&1)
(cd "$work" && "$campaign" -o shrink ex/one.csv >/dev/null 2>&1)
[ "$(report_count "$work/shrink")" = 1 ] || fail "smaller report: $(report_count "$work/shrink")"
mkdir "$work/elsewhere"
rm -r "$work/shrink/plots" && ln -s ../elsewhere "$work/shrink/plots"
(cd "$work" && "$campaign" -o shrink ex/conditions.csv >/dev/null 2>&1)
[ -z "$(ls -A "$work/elsewhere")" ] || fail "planted symlink: copies written through it"
[ -L "$work/shrink/plots" ] && fail "planted symlink: still in the report"
[ "$(report_count "$work/shrink")" = 4 ] || fail "planted symlink: $(report_count "$work/shrink")"
[ -z "$(leftovers "$work/shrink")" ] || fail "smaller report: left $(leftovers "$work/shrink")"

# --- killed while the report is put in place: the old report or the new one,
# whole, and a later campaign removes what the killed one left
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  # LeakSanitizer cannot run under ptrace: a sanitized campaign is traced
  # without it.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  # killed CALLS WHEN: the campaign that writes the report of one condition
  # over that of four, killed as it makes the WHEN-th call of each of CALLS.
  killed() {
    (cd "$work" && "$campaign" -o killed ex/conditions.csv >/dev/null 2>&1)
    { (cd "$work" && strace -o /dev/null -e trace="$1" -e inject="$1":signal=KILL:when="$2" \
      "$campaign" -o killed ex/one.csv >/dev/null 2>&1); } 2>/dev/null
  }
  # The report's files put in place, one by one (rename, where renameat has
  # taken its place), each whole.
  for when in 1 2 3 4 5 6; do
    killed rename,renameat $when
    count=$(report_count "$work/killed")
    [ "$count" = 4 ] || [ "$count" = 1 ] || fail "killed at rename $when: $count"
  done
  # Before the folders are exchanged, and after, while the old one is removed.
  killed renameat2 1
  [ "$(report_count "$work/killed")" = 4 ] || fail "killed at the exchange: $(report_count "$work/killed")"
  [ -n "$(leftovers "$work/killed")" ] || fail "killed at the exchange: no new report left"
  killed unlinkat 1
  [ "$(report_count "$work/killed")" = 1 ] || fail "killed at removal: $(report_count "$work/killed")"
  [ -n "$(leftovers "$work/killed")" ] || fail "killed at removal: the old report was not left"
  (cd "$work" && "$campaign" -o killed ex/conditions.csv >/dev/null 2>&1)
  [ "$(report_count "$work/killed")" = 4 ] || fail "after the kills: $(report_count "$work/killed")"
  [ -z "$(leftovers "$work/killed")" ] || fail "after the kills: left $(leftovers "$work/killed")"
  # A file system without the exchange of two folders: two renames.
  (cd "$work" && strace -o /dev/null -e trace=renameat2 -e inject=renameat2:error=EINVAL \
    "$campaign" -o killed ex/one.csv >/dev/null 2>"$work/err")
  status=$?
  [ "$status" = 0 ] || fail "no exchange: status $status ($(cat "$work/err"))"
  [ "$(report_count "$work/killed")" = 1 ] || fail "no exchange: $(report_count "$work/killed")"
  [ -z "$(leftovers "$work/killed")" ] || fail "no exchange: left $(leftovers "$work/killed")"
else
  echo "note: strace cannot run here, the kills left out"
fi

# --- the merge: refused into one of its shards, locked like a campaign
for k in 0 1; do (cd "$work" && "$campaign" --shard $k/2 -o shard$k ex/conditions.csv >/dev/null 2>&1); done
refused "merge into a shard" "$work" \
  "output folder shard0: it holds an input of the campaign, which the new report would replace: shard0" \
  --merge -o shard0 shard0 shard1
(cd "$work" && "$campaign" --merge -o merged shard0 shard1 >/dev/null 2>"$work/err")
status=$?
[ "$status" = 1 ] || fail "merge: status $status ($(cat "$work/err"))"
[ "$(report_count "$work/merged")" = 4 ] || fail "merge: $(report_count "$work/merged")"

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "campaign output folder end to end: all checks passed"
exit $failed
