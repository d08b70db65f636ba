# shellcheck shell=bash
# Sourced by the MPI test scripts that compare layouts: a scratch folder
# `out`, removed on exit, and record NAME COMMAND...: the command's output kept
# as out/NAME (a failing command ends the script with its output), its name
# appended to `layouts`.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
layouts=()
record() {
  local name=$1
  shift
  "$@" >"$out/$name" || { echo "$name: exit status $?"; cat "$out/$name"; exit 1; }
  layouts+=("$name")
}
