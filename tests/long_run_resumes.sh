#!/usr/bin/env bash
# The long_run example interrupted with SIGINT and started again must end
# exactly as a run that was never interrupted: the same generations, the same
# best point and value. Usage: long_run_resumes.sh LONG_RUN FOLDER
set -euo pipefail
program=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"

# Far more generations than half a second allows, so the signal lands mid-run.
"$program" "$folder/interrupted.ckpt" 100000000 >"$folder/first.out" &
pid=$!
sleep 0.5
kill -INT "$pid"
wait "$pid"
stopped=$(sed -n 's/^interrupted at generation \([0-9]*\):.*/\1/p' "$folder/first.out")
if [ -z "$stopped" ] || [ "$stopped" -eq 0 ]; then
  echo "the run was not interrupted mid-run:"
  cat "$folder/first.out"
  exit 1
fi

total=$((stopped + 40))
"$program" "$folder/interrupted.ckpt" "$total" >"$folder/resumed.out"
grep -q "^resumed from .* at generation $stopped\$" "$folder/resumed.out"
"$program" "$folder/straight.ckpt" "$total" >"$folder/straight.out"

# All but the first line (new or resumed) and the time.
outcome() { sed -e 1d -e '/^time: /d' "$1"; }
if ! diff <(outcome "$folder/straight.out") <(outcome "$folder/resumed.out"); then
  echo "interrupted at generation $stopped and resumed, the run ended otherwise"
  exit 1
fi
echo "interrupted at generation $stopped, resumed, and ended as the run without a stop:"
outcome "$folder/resumed.out"
