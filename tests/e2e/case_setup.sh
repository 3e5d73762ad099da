# Sourced by run_case.sh and record_case.sh: puts the inputs of a golden case
# into a scratch folder and reads its arguments.
#   prepare_case CASE_DIR WORK_DIR   copies the shared inputs, then the case's own
#   read_case_args CASE_DIR          fills the array `args`, one argument per line

prepare_case() {
  local case_dir=$1 work=$2 f
  cp -R "$(dirname "${BASH_SOURCE[0]}")/inputs"/. "$work"/
  for f in "$case_dir"/*; do
    case $(basename "$f") in
      args | status | stdout | stderr | expected) ;;
      *) cp -R "$f" "$work"/ ;;
    esac
  done
}

read_case_args() {
  local line
  args=()
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done <"$1/args"
}
