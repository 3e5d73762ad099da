#!/usr/bin/env bash
# The history in PostgreSQL, on a server this test starts itself (initdb
# into a temporary folder, pg_ctl on a Unix socket in it, stopped at the
# end; as root it runs as the user nobody, which PostgreSQL requires): the
# same thirty reports imported into it and into an SQLite file give the same
# trend files byte for byte (all but the marker with each folder's own id); a
# campaign records into it, one of 1001 conditions too (three INSERTs); four
# imports at once into a new database make its tables once and lose no row; a
# report recorded twice is not doubled; another schema version is refused.
# Skipped (status 77) without PostgreSQL's server programs or python3. Usage:
#   history_postgres_e2e.sh CAMPAIGN SIMULATE
set -u
campaign=$1
simulate=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$bin" ] || bin=$(dirname "$(command -v initdb 2>/dev/null || echo /none/initdb)")
for tool in "$bin/initdb" "$bin/pg_ctl" "$bin/psql" "$bin/createdb"; do
  if [ ! -x "$tool" ] && ! command -v "$(basename "$tool")" >/dev/null; then
    echo "history_postgres_e2e: $(basename "$tool") not found (Debian: postgresql), skipped"
    exit 77
  fi
done
[ -x "$bin/psql" ] || bin=$(dirname "$(command -v psql)")
if ! command -v python3 >/dev/null; then
  echo "history_postgres_e2e: python3 not found, skipped"
  exit 77
fi
work=$(mktemp -d)
pg="$work/pg"
mkdir -p "$pg/sock"
# PostgreSQL refuses to run as root: the server runs as nobody, in a folder
# it owns.
as_server=()
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "history_postgres_e2e: root without setpriv or the user nobody, skipped"
    rm -rf "$work"
    exit 77
  fi
  chmod 755 "$work"
  chown -R nobody "$pg"
  as_server=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
fi
server() { (cd "$pg" && "${as_server[@]}" "$@"); }
stop_server() {
  server "$bin/pg_ctl" -D "$pg/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$work"
}
trap stop_server EXIT
if ! server "$bin/initdb" -D "$pg/data" -A trust -U jbm --no-sync >"$work/initdb.log" 2>&1; then
  echo "history_postgres_e2e: initdb failed, skipped: $(tail -3 "$work/initdb.log")"
  exit 77
fi
if ! server "$bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -o \
  "-k $pg/sock -c listen_addresses= -F" start >/dev/null 2>&1; then
  echo "history_postgres_e2e: the server did not start, skipped: $(tail -3 "$pg/server.log")"
  exit 77
fi
uri() { echo "postgresql://jbm@/$1?host=$pg/sock"; }
psql_() { "$bin/psql" -X -A -t -q -h "$pg/sock" -U jbm -d "$1" -c "$2"; }
"$bin/createdb" -h "$pg/sock" -U jbm history && "$bin/createdb" -h "$pg/sock" -U jbm parallel ||
  fail "createdb"
. "$(dirname "$0")/history_common.sh"

make_builds 30 "$work/b"
reports=()
builds=()
for b in $(seq -w 1 30); do
  reports+=("$work/b/report-$b")
  builds+=(--build "build-$b")
done
"$campaign" --history "$(uri history)" "${builds[@]}" --import "${reports[@]}" 2>"$work/err" ||
  fail "import into PostgreSQL: $(tail -3 "$work/err")"
"$campaign" --history "$work/h.db" "${builds[@]}" --import "${reports[@]}" 2>"$work/err" ||
  fail "import into SQLite: $(tail -3 "$work/err")"
[ "$(psql_ history 'SELECT count(*), sum(condition_count) FROM campaigns')" = "30|120" ] &&
  [ "$(psql_ history 'SELECT count(*) FROM conditions')" = 120 ] || fail "thirty campaigns in PostgreSQL"

"$campaign" --trend "$(uri history)" -o "$work/tp" --drift 5 --over 10 2>"$work/err-pg"
status=$?
"$campaign" --trend "$work/h.db" -o "$work/ts" --drift 5 --over 10 2>"$work/err-sqlite"
[ "$status" = 1 ] && grep -q '^drifted shrinking: ' "$work/err-pg" ||
  fail "the gate from PostgreSQL: $(cat "$work/err-pg")"
[ "$(csv_field "$work/tp/trend.csv" deepening firstFailure)" = build-12 ] &&
  [ "$(csv_field "$work/tp/trend.csv" deepening lastPass)" = build-11 ] ||
  fail "the range to bisect from PostgreSQL"
diff -r -x .jbmcheck-campaign-report "$work/tp" "$work/ts" >"$work/diff" || fail "the same trend files from both stores: $(head -5 "$work/diff")"
[ "$(grep -v 'trend:' "$work/err-pg")" = "$(grep -v 'trend:' "$work/err-sqlite")" ] ||
  fail "the same lines from both stores"

# A campaign records into it; the same report again is not doubled.
"$campaign" -o "$work/r" --no-diagnostics --history "$(uri history)" --build extra \
  "$work/b/inputs-01/conditions.csv" 2>"$work/err"
[ $? = 0 ] && [ "$(psql_ history "SELECT count(*) FROM campaigns WHERE build = 'extra'")" = 1 ] ||
  fail "a campaign records: $(cat "$work/err")"
"$campaign" --history "$(uri history)" --import "$work/r" 2>"$work/err"
[ $? = 0 ] && grep -q '^warning: .*already in the history' "$work/err" &&
  [ "$(psql_ history 'SELECT count(*) FROM campaigns')" = 31 ] || fail "not doubled: $(cat "$work/err")"


# A campaign of more rows than one INSERT takes (500): every row, in order.
"$simulate" --out "$work/g/base" --packets 100 >/dev/null
{
  printf 'name,profile,framesPerPacket,netsim,sid,jbm\n'
  for i in $(seq 1 1001); do
    mkdir -p "$work/g/$i" && ln "$work/g/base/jbm.txt" "$work/g/$i/jbm.txt"
    printf 'c%d,g/base/profile.txt,1,g/base/netsim.txt,48,g/%d/jbm.txt\n' "$i" "$i"
  done
} >"$work/many.csv"
"$campaign" -o "$work/many" --no-diagnostics --history "$(uri history)" --build many \
  "$work/many.csv" 2>"$work/err"
[ "$(psql_ history "SELECT count(*), min(position), max(position), count(DISTINCT name) FROM conditions JOIN campaigns ON id = campaign_id WHERE build = 'many'")" = "1001|0|1000|1001" ] &&
  [ "$(psql_ history "SELECT name FROM conditions JOIN campaigns ON id = campaign_id WHERE build = 'many' AND position = 777")" = c778 ] ||
  fail "1001 conditions in three INSERTs: $(tail -2 "$work/err")"

# Four imports at once into a database without the tables.
for k in 1 2 3 4; do
  "$campaign" --history "$(uri parallel)" --build "p$k" --import "${reports[$k]}" 2>"$work/err-p$k" &
done
wait
[ "$(psql_ parallel 'SELECT count(*), count(DISTINCT build) FROM campaigns')" = "4|4" ] &&
  [ "$(psql_ parallel 'SELECT count(*) FROM conditions')" = 16 ] ||
  fail "four imports at once: $(cat "$work"/err-p*)"

# Another schema version; a server that is not there.
psql_ history 'UPDATE jbmcheck_history SET schema_version = 2' || fail "psql"
"$campaign" --trend "$(uri history)" -o "$work/t2" 2>"$work/err"
[ $? = 4 ] && grep -q 'schema version 2, not 1 (written by a newer jbmcheck-campaign)' "$work/err" ||
  fail "another schema version refused: $(cat "$work/err")"
"$campaign" --history "postgresql://jbm:secret@/history?host=$work/nothing" --import "$work/r" \
  2>"$work/err"
[ $? = 4 ] && grep -q "^jbmcheck-campaign: history postgresql://jbm:\*\*\*@/history" "$work/err" ||
  fail "no server: status 4, the password hidden: $(cat "$work/err")"

exit $failed
