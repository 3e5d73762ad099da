#!/usr/bin/env bash
# The output folder under attack, end to end: a file put by hand below a
# report's top refused without --force; a folder beside it named like the
# campaign's but without its marker kept; a signal while the report is
# written (strace), the fresh folder removed; a folder of another user's in a
# sticky folder refused before any run (as root, by a second user); without
# the exchange of two folders, a kill between the two renames (strace), the
# old report put back by the next campaign before anything else; --baseline
# locked against a campaign into it, and refused when it is -o through a bind
# mount (user namespace). A case whose tool or privilege is missing is left
# out with a note; status 77 when all are.
# Usage: output_folder_faults_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ran=0
fail() { echo "FAIL: $*"; failed=1; }
note() { echo "note: $*"; }

cp -R "$examples" "$work/ex"
rm -f "$work"/ex/*/*.delayCdfPlot.*
head -n 2 "$work/ex/conditions.csv" >"$work/ex/one.csv"
cat >"$work/noting.sh" <<SCRIPT
#!/usr/bin/env bash
echo run >>"$work/runs"
exec "$checker" "\$@"
SCRIPT
# A checker that waits until it is let go, its start noted.
cat >"$work/waiting.sh" <<SCRIPT
#!/usr/bin/env bash
touch "$work/started"
while [ ! -e "$work/go" ]; do sleep 0.05; done
exec "$checker" "\$@"
SCRIPT
chmod +x "$work/noting.sh" "$work/waiting.sh"
# campaign_in ARGS...: the campaign run in $work, standard error in $work/err.
campaign_in() { (cd "$work" && "$campaign" "$@" >/dev/null 2>"$work/err"); }
# The number of conditions of the whole report in folder $1.
report_count() {
  [ -f "$1/results.csv" ] && [ -f "$1/results.json" ] || { echo "no report"; return; }
  local rows total plots
  rows=$(($(wc -l <"$1/results.csv") - 1))
  total=$(sed -n 's/.*"total": \([0-9]*\).*/\1/p' "$1/results.json" | head -n 1)
  plots=$(ls "$1/plots" | wc -l)
  if [ "$rows/$plots" = "$total/$total" ]; then echo "$total"; else echo "mixed"; fi
}
# What is beside folder $1 of the campaign's.
leftovers() { find "$(dirname "$1")" -maxdepth 1 -name ".$(basename "$1").jbmcheck-campaign-*"; }
# wait_started: the waiting checker's first start.
wait_started() {
  for _ in $(seq 200); do [ -e "$work/started" ] && return 0; sleep 0.05; done
  fail "$1: the campaign did not start its run"
  return 1
}

# --- a file put by hand into a folder of the report's copies
for folder in plots conditions diagnostics; do
  campaign_in -o hand ex/conditions.csv
  echo mine >"$work/hand/$folder/notes.txt"
  rm -f "$work/runs"
  campaign_in --checker "$work/noting.sh" -o hand ex/one.csv
  status=$?
  [ "$status" = 64 ] || fail "a file in $folder/: status $status ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: output folder hand: it holds files that are not a campaign's report ('$folder/notes.txt'); --force replaces them with the report, deleting them; nothing run" ] ||
    fail "a file in $folder/: $(cat "$work/err")"
  [ -e "$work/runs" ] && fail "a file in $folder/: a condition ran"
  [ "$(cat "$work/hand/$folder/notes.txt")" = mine ] || fail "a file in $folder/: deleted"
  rm -rf "$work/hand"
done
ran=1

# --- a folder named like a leftover or a backup, without the marker
mkdir "$work/.named.jbmcheck-campaign-backup"
echo mine >"$work/.named.jbmcheck-campaign-backup/notes.txt"
campaign_in -o named ex/one.csv
[ "$(cat "$work/.named.jbmcheck-campaign-backup/notes.txt" 2>/dev/null)" = mine ] ||
  fail "a folder named like a backup: deleted"

have_strace=0
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  have_strace=1
  # LeakSanitizer cannot run under ptrace.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
else
  note "strace cannot run here: the signals and the kill between two renames left out"
fi

# --- a signal while the report is written: the fresh folder removed, the old
# report kept. A first traced run finds when the campaign's main thread opens
# results.csv in the fresh folder, after the conditions' copies and before
# the other index files: the signal comes there (its openat), with three
# files of the report still to write. A merge is signalled at its one flush,
# when all its files are written.
if [ "$have_strace" = 1 ]; then
  campaign_in -o signalled ex/one.csv
  (cd "$work" && strace -qq -o "$work/opens" -e trace=openat \
    "$campaign" -o signalled ex/conditions.csv >/dev/null 2>&1)
  at=$(grep '^openat(' "$work/opens" | grep -n 'jbmcheck-campaign-[^/"]*/results\.csv", O_WRONLY' |
    head -n 1 | cut -d: -f1)
  [ -n "$at" ] || fail "no openat of results.csv in the traced run"
  for signal in TERM HUP USR1 INT; do
    campaign_in -o signalled ex/one.csv
    (cd "$work" && strace -o /dev/null -e trace=openat -e inject=openat:signal=$signal:when=${at:-1} \
      "$campaign" -o signalled ex/conditions.csv >/dev/null 2>"$work/err")
    status=$?
    [ "$status" = 130 ] || fail "SIG$signal while the report is written: status $status ($(cat "$work/err"))"
    grep -q "^jbmcheck-campaign: interrupted, no report written$" "$work/err" ||
      fail "SIG$signal while the report is written: $(cat "$work/err")"
    [ "$(report_count "$work/signalled")" = 1 ] ||
      fail "SIG$signal while the report is written: $(report_count "$work/signalled")"
    [ -z "$(leftovers "$work/signalled")" ] ||
      fail "SIG$signal while the report is written: left $(leftovers "$work/signalled")"
  done
  # A merge, at its one flush.
  for k in 0 1; do campaign_in --shard $k/2 -o shard$k ex/conditions.csv; done
  campaign_in -o merged ex/one.csv
  (cd "$work" && strace -o /dev/null -e trace=syncfs -e inject=syncfs:signal=TERM:when=1 \
    "$campaign" --merge -o merged shard0 shard1 >/dev/null 2>"$work/err")
  status=$?
  [ "$status" = 130 ] || fail "SIGTERM while the merge is written: status $status ($(cat "$work/err"))"
  [ "$(report_count "$work/merged")" = 1 ] || fail "SIGTERM in a merge: $(report_count "$work/merged")"
  [ -z "$(leftovers "$work/merged")" ] || fail "SIGTERM in a merge: left $(leftovers "$work/merged")"
fi

# --- without the exchange of two folders, killed between the two renames:
# the path is missing, the old report aside; the next campaign puts it back
# before it runs anything, so that a kill of that one too leaves it.
if [ "$have_strace" = 1 ]; then
  campaign_in -o aside ex/conditions.csv
  { (cd "$work" && strace -o /dev/null -e trace=renameat2,rename \
    -e inject=renameat2:error=ENOSYS -e inject=rename:signal=KILL:when=2 \
    "$campaign" -o aside ex/one.csv >/dev/null 2>&1); } 2>/dev/null
  if [ -e "$work/aside" ]; then
    fail "killed between the renames: the path is there"
  fi
  [ -n "$(find "$work" -maxdepth 1 -name '.aside.jbmcheck-campaign-backup-*')" ] ||
    fail "killed between the renames: no backup aside"
  rm -f "$work/started" "$work/go"
  (cd "$work" && exec "$campaign" --checker "$work/waiting.sh" -o aside ex/one.csv \
    >/dev/null 2>"$work/next.err") &
  next=$!
  if wait_started "after the kill between the renames"; then
    [ "$(report_count "$work/aside")" = 4 ] ||
      fail "after the kill between the renames: $(report_count "$work/aside") at the path"
    grep -q "^warning: output folder aside was missing: the old report .* was put back first$" \
      "$work/next.err" || fail "after the kill between the renames: $(cat "$work/next.err")"
  fi
  kill -KILL "$next" 2>/dev/null
  wait "$next" 2>/dev/null
  [ "$(report_count "$work/aside")" = 4 ] ||
    fail "the next campaign killed too: $(report_count "$work/aside")"
  campaign_in -o aside ex/one.csv
  [ "$(report_count "$work/aside")" = 1 ] || fail "then a campaign: $(report_count "$work/aside")"
  [ -z "$(leftovers "$work/aside")" ] || fail "then a campaign: left $(leftovers "$work/aside")"
fi

# --- a folder of another user's in a sticky folder: the report could not
# take its place; refused before any run, run as a second user by root.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  chmod 755 "$work" && chmod -R a+rwX "$work/ex"
  mkdir -m 1777 "$work/sticky" && mkdir -m 777 "$work/sticky/theirs"
  chown 65533:65533 "$work/sticky/theirs"
  if as_nobody test -x "$campaign" && as_nobody test -r "$work/ex/conditions.csv"; then
    ran=1
    rm -f "$work/runs"
    (cd "$work" && as_nobody "$campaign" --checker "$work/noting.sh" -o sticky/theirs \
      ex/conditions.csv >/dev/null 2>"$work/err")
    status=$?
    [ "$status" = 64 ] || fail "another's folder in a sticky one: status $status ($(cat "$work/err"))"
    [ "$(cat "$work/err")" = "jbmcheck-campaign: output folder sticky/theirs: the folder above it is sticky and neither is this user's, so that the new report could not take its place (name a folder of your own); nothing run" ] ||
      fail "another's folder in a sticky one: $(cat "$work/err")"
    [ -e "$work/runs" ] && fail "another's folder in a sticky one: a condition ran"
    [ -z "$(ls -A "$work/sticky/theirs")" ] || fail "another's folder in a sticky one: changed"
    # The owner of the folder above may.
    chown 65534:65534 "$work/sticky"
    (cd "$work" && as_nobody "$campaign" -o sticky/theirs ex/one.csv >/dev/null 2>"$work/err")
    status=$?
    [ "$status" = 0 ] || fail "in one's own sticky folder: status $status ($(cat "$work/err"))"
    # Run as root, the report keeps the folder's owner and group.
    chown 65533:65532 "$work/sticky/theirs"
    campaign_in -o sticky/theirs ex/one.csv
    [ "$(stat -c %u:%g "$work/sticky/theirs" "$work/sticky/theirs/results.csv" \
      "$work/sticky/theirs/plots/000000.csv.gz" | sort -u)" = 65533:65532 ] ||
      fail "the owner kept: $(stat -c '%n %u:%g' "$work/sticky/theirs" "$work/sticky/theirs"/*)"
  else
    note "the second user cannot reach the campaign or the examples: the sticky folder left out"
  fi
else
  note "not root, or no setpriv: the folder of another user's in a sticky folder left out"
fi

# --- --baseline: locked from its first read to the last, so that a campaign
# into it is refused meanwhile; and one into it refuses the comparison.
campaign_in -o base ex/conditions.csv
rm -f "$work/started" "$work/go"
(cd "$work" && exec "$campaign" --checker "$work/waiting.sh" --baseline base -o cand ex/one.csv \
  >/dev/null 2>"$work/cand.err") &
first=$!
if wait_started "--baseline"; then
  campaign_in -o base ex/one.csv
  status=$?
  [ "$status" = 64 ] || fail "a campaign into the baseline: status $status ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: output folder base: another campaign is writing into it; nothing run" ] ||
    fail "a campaign into the baseline: $(cat "$work/err")"
fi
touch "$work/go"
wait "$first"
status=$?
[ "$status" = 0 ] || fail "--baseline: status $status ($(cat "$work/cand.err"))"
[ "$(report_count "$work/base")" = 4 ] || fail "--baseline: the baseline is $(report_count "$work/base")"
grep -q '"removed": 3' "$work/cand-compare/comparison.json" ||
  fail "--baseline: not compared with the baseline of four"
rm -f "$work/started" "$work/go"
(cd "$work" && exec "$campaign" --checker "$work/waiting.sh" -o base ex/one.csv \
  >/dev/null 2>"$work/base.err") &
first=$!
if wait_started "a campaign into the baseline"; then
  rm -f "$work/runs"
  campaign_in --checker "$work/noting.sh" --baseline base -o cand ex/one.csv
  status=$?
  [ "$status" = 2 ] || fail "--baseline being written: status $status ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: baseline report base: a campaign or merge is writing into it" ] ||
    fail "--baseline being written: $(cat "$work/err")"
  [ -e "$work/runs" ] && fail "--baseline being written: a condition ran"
fi
touch "$work/go"
wait "$first"

# --- --baseline that is -o through a bind mount: refused before any run.
if unshare -rm true 2>/dev/null; then
  campaign_in -o bound ex/one.csv
  mkdir "$work/alias"
  rm -f "$work/runs"
  (cd "$work" && unshare -rm sh -c 'mount --bind bound alias && exec "$@"' sh \
    "$campaign" --checker "$work/noting.sh" --baseline alias -o bound ex/one.csv \
    >/dev/null 2>"$work/err")
  status=$?
  [ "$status" = 64 ] || fail "--baseline -o through a bind mount: status $status ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "jbmcheck-campaign: --baseline alias is the output folder or lies in it, which the new report replaces; nothing run" ] ||
    fail "--baseline -o through a bind mount: $(cat "$work/err")"
  [ -e "$work/runs" ] && fail "--baseline -o through a bind mount: a condition ran"
else
  note "no user namespace to mount in: --baseline through a bind mount left out"
fi

if [ "$ran" = 0 ]; then
  echo "no case could run here"
  exit 77
fi
[ "$failed" = 0 ] && echo "output folder faults end to end: all checks passed"
exit $failed
