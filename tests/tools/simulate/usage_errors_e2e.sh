#!/usr/bin/env bash
# The generator's command-line mistakes, as a table: each ends with status 2,
# its message and the pointer to --help on standard error, nothing on standard
# output and no folder made. Usage:
#   usage_errors_e2e.sh SIMULATE
set -u
simulate=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
out=$work/out

# usage_error MESSAGE ARGUMENT...
usage_error() {
  local message=$1
  shift
  "$simulate" "$@" >"$work/stdout" 2>"$work/stderr"
  local status=$?
  local expected
  expected=$(printf 'jbmcheck-simulate: %s\nTry '\''jbmcheck-simulate --help'\''.' "$message")
  [ "$status" = 2 ] || fail "$*: status $status, expected 2"
  [ "$(cat "$work/stderr")" = "$expected" ] || fail "$*: said '$(cat "$work/stderr")'"
  [ -s "$work/stdout" ] && fail "$*: printed '$(cat "$work/stdout")'"
  [ -e "$out" ] && fail "$*: made $out"
  rm -rf "$out"
}

# An option that does not exist, wherever it stands and however it is given.
usage_error "unknown option --foo" --foo
usage_error "unknown option --foo" --foo 1 --out "$out"
usage_error "unknown option --foo" --foo=1 --out "$out"
usage_error "unknown option --foo" --out "$out" --foo
usage_error "unknown option --Out" --Out "$out"
usage_error "unknown option --help" --help=1
usage_error "unexpected argument 'out'" out "$out"
usage_error "unexpected argument '-v'" -v --out "$out"
# A known option at the end of the line, without its value.
usage_error "missing value for --out" --out
usage_error "missing value for --seed" --out "$out" --seed
usage_error "missing value for --csv-row" --out "$out" --csv-row
# A value out of its range.
usage_error "invalid value 'x' for --seed (0 to 18446744073709551615)" --out "$out" --seed x
usage_error "invalid value '3' for --frames-per-packet (1 or 2)" --out "$out" --frames-per-packet 3
usage_error "invalid value '' for --out (a folder name)" --out=
usage_error "invalid value 'fast' for --buffer (adaptive, deep or nervous)" --out "$out" --buffer fast
# What the line as a whole lacks or cannot give.
usage_error "--out DIR is required" --packets 100
usage_error "--out DIR is required" --csv-row name
usage_error "--csv-row needs an --out without CR or LF: a conditions file's paths cannot hold a line end" \
  --out "$out"$'\n' --csv-row name
usage_error "--csv-row needs an --out without CR or LF: a conditions file's paths cannot hold a line end" \
  --csv-row name --out $'a\rb'
[ -e $'a\rb' ] && fail "made a folder a\\rb"

# --help wins over any mistake after it.
"$simulate" --help --foo >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" = 0 ] || fail "--help: status $status"
head -n 1 "$work/stdout" | grep -qx 'Usage: jbmcheck-simulate --out DIR \[options\]' ||
  fail "--help: printed '$(head -n 1 "$work/stdout")'"
[ -s "$work/stderr" ] && fail "--help: said '$(cat "$work/stderr")'"
exit $failed
