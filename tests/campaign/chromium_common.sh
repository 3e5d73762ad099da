# Shared by the tests that open a page in headless Chromium (sourced, after
# the caller has made its scratch folder $work): run_chromium ARGS... starts
# it with a profile of its own each time, without the background connections
# that this machine's closed network refuses, its messages appended to
# $work/chromium.log, ended after two minutes.
chromium_runs=0
run_chromium() {
  chromium_runs=$((chromium_runs + 1))
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    "--user-data-dir=$work/profile-$chromium_runs")
  # Chromium's sandbox refuses to start as root; anyone else keeps it.
  if [ "$(id -u)" = 0 ]; then flags+=(--no-sandbox); fi
  timeout 120 chromium "${flags[@]}" "$@" 2>>"$work/chromium.log"
}
