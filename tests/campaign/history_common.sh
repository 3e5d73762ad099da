# Shared by the history's tests (sourced, after the caller has made its
# scratch folder $work and set $campaign and $simulate): make_builds N DIR
# runs N campaigns of generated conditions, build-01 to build-NN, their
# reports in DIR/report-NN, each also recorded with --history when
# $history_store is set. Four conditions, labelled by framesPerPacket:
#   steady       passes in every build;
#   deepening    passes until build 11, its buffer deep (fails) from build 12;
#   shrinking    passes throughout, its reserve 1 ms less each build;
#   reseeded     passes; its network trace is another from build 20 (a new line).
# make_builds leaves the campaigns' standard error in DIR/err-NN.
make_builds() {
  local count=$1 dir=$2 b tag deep reseed
  mkdir -p "$dir"
  for b in $(seq 1 "$count"); do
    tag=$(printf '%02d' "$b")
    local g="$dir/inputs-$tag"
    "$simulate" --out "$g/steady" --seed 7 --packets 1500 --frames-per-packet 2 >/dev/null
    if [ "$b" -ge 12 ]; then deep=(--buffer deep --target-depth 200); else deep=(); fi
    "$simulate" --out "$g/deepening" --seed 3 --packets 1500 "${deep[@]}" >/dev/null
    "$simulate" --out "$g/shrinking" --seed 3 --packets 1500 --buffer deep \
      --target-depth $((50 + b)) >/dev/null
    if [ "$b" -ge 20 ]; then reseed=11; else reseed=5; fi
    "$simulate" --out "$g/reseeded" --seed "$reseed" --packets 1500 >/dev/null
    {
      printf 'name,profile,framesPerPacket,netsim,sid,jbm,fpp\r\n'
      for c in steady deepening shrinking reseeded; do
        local fpp=1
        if [ "$c" = steady ]; then fpp=2; fi
        printf '%s,%s/profile.txt,%s,%s/netsim.txt,48,%s/jbm.txt,%s\r\n' "$c" "$c" "$fpp" "$c" "$c" "$fpp"
      done
    } >"$g/conditions.csv"
    local args=(-o "$dir/report-$tag" --no-diagnostics -j 4)
    if [ -n "${history_store:-}" ]; then args+=(--history "$history_store" --build "build-$tag"); fi
    "$campaign" "${args[@]}" "$g/conditions.csv" >/dev/null 2>"$dir/err-$tag"
  done
}

# sql DB QUERY...: the rows of QUERY on the SQLite file DB, '|'-separated.
sql() {
  python3 - "$@" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=60)
for row in db.execute(sys.argv[2], sys.argv[3:]):
    print('|'.join('' if v is None else str(v) for v in row))
db.commit()
PY
}

# csv_field FILE NAME COLUMN: the field COLUMN of the row of trend.csv whose
# name is NAME (its last line where there are several).
csv_field() {
  python3 - "$@" <<'PY'
import csv, sys
value = ''
with open(sys.argv[1], newline='') as f:
    for row in csv.DictReader(f):
        if row['name'] == sys.argv[2]:
            value = row[sys.argv[3]]
print(value)
PY
}
