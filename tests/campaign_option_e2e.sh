#!/usr/bin/env bash
# JBMCHECK_CAMPAIGN: with it ON (the default) a configuration that lacks
# nlohmann-json, OpenSSL's libcrypto, SQLite or libpq fails, naming the Debian package to
# install and the option that builds without the campaign; with it OFF the
# project configures without either, the campaign, its manual page and its
# tests left out and the generator kept. Configures throwaway builds only
# (nothing is compiled). Usage:
#   campaign_option_e2e.sh CMAKE CTEST SOURCE_DIR GENERATOR CXX_COMPILER
set -u
cmake=$1
ctest=$2
source_dir=$3
generator=$4
compiler=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# configure NAME OPTION...: configures $work/NAME, leaving its output in
# $work/NAME.out and .err and its status in $status.
configure() {
  local name=$1
  shift
  "$cmake" -S "$source_dir" -B "$work/$name" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DJBMCHECK_BUILD_BENCHMARKS=OFF "$@" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}

# fails_naming NAME PACKAGE OPTION...
fails_naming() {
  local name=$1 package=$2
  shift 2
  configure "$name" -DJBMCHECK_BUILD_TESTS=OFF "$@"
  [ "$status" != 0 ] || fail "$name: configured"
  # CMake wraps the message: its words are compared, not its lines.
  local said
  said=$(tr -s ' \n' '  ' <"$work/$name.err")
  for words in "apt-get install $package" "configure with -DJBMCHECK_CAMPAIGN=OFF to build the checker alone"; do
    case $said in *"$words"*) ;; *) fail "$name: does not say '$words': $(cat "$work/$name.err")" ;; esac
  done
}
fails_naming no-json nlohmann-json3-dev -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=TRUE
fails_naming no-crypto libssl-dev -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=TRUE
fails_naming no-sqlite libsqlite3-dev -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=TRUE
fails_naming no-pq libpq-dev -DCMAKE_DISABLE_FIND_PACKAGE_PostgreSQL=TRUE
fails_naming neither "nlohmann-json3-dev libssl-dev" \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=TRUE

# OFF: neither library is looked for, and the tests of the rest are there.
configure off -DJBMCHECK_CAMPAIGN=OFF -DJBMCHECK_BUILD_TESTS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=TRUE
[ "$status" = 0 ] || fail "OFF: status $status: $(cat "$work/off.err")"
grep -q 'JBMCHECK_CAMPAIGN is OFF: jbmcheck-campaign is not built' "$work/off.out" ||
  fail "OFF: does not say the campaign is left out: $(cat "$work/off.out")"
installs=$(cat "$work"/off/cmake_install.cmake "$work"/off/*/cmake_install.cmake)
case $installs in *jbmcheck-campaign*) fail "OFF: installs the campaign or its page" ;; esac
case $installs in *jbmcheck-simulate.1*) ;; *) fail "OFF: the generator's page is not installed" ;; esac
tests=$(cd "$work/off" && "$ctest" -N 2>&1)
case $tests in *campaign.*) fail "OFF: campaign tests registered: $tests" ;; esac
for expected in tools.simulate.usage_errors tools.simulate.csv_row e2e.install_into_a_prefix; do
  case $tests in *"$expected"*) ;; *) fail "OFF: no test $expected: $tests" ;; esac
done
exit $failed
