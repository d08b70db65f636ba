#!/usr/bin/env bash
# faults.sh MPI_PROGRAM MPIEXEC [NSGA_PROGRAM]: one rank misbehaves; every
# rank must stop, the job must end with a non-zero status within the limit,
# and an error that the ranks catch must be reported exactly once.
set -uo pipefail
program=$1 mpiexec=$2 nsga_program=${3:-}
# shellcheck source=tests/mpi/launch.sh disable=SC2034
. "$(dirname "$0")/launch.sh"

limit=60
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0

# expect RANKS PATTERN ARGS...: PATTERN is the error line that must appear
# exactly once on stderr, or "" when the rank dies and the launcher reports it.
expect() {
  local ranks=$1 pattern=$2
  shift 2
  local start end status
  start=$(date +%s.%N)
  launch "$limit" "$ranks" "$program" "$@" >"$out/stdout" 2>"$out/stderr"
  status=$?
  end=$(date +%s.%N)
  local took
  took=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
  local verdict="ok"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && [ "$(awk -v t="$took" -v l="$limit" 'BEGIN { print (t >= l) }')" = 1 ]; then
    verdict="HUNG (stopped after ${limit} s)"
  elif [ "$status" -eq 0 ]; then
    verdict="FAILED: exit status 0"
  elif [ -n "$pattern" ]; then
    local reports
    reports=$(grep -c -- "$pattern" "$out/stderr" || true)
    [ "$reports" -eq 1 ] || verdict="FAILED: $reports reports matching '$pattern'"
  fi
  printf '%-6s %-44s status %3d in %5s s: %s\n' "np $ranks" "$*" "$status" "$took" "$verdict"
  if [ "$verdict" != ok ]; then
    sed 's/^/    /' "$out/stderr" | head -n 20
    failed=1
  fi
}

# The one report of a callback that failed on rank $1.
island_failure() {
  echo "^error: vorel::mpi: island [0-9]* on rank $1 failed: fitness failed on purpose on rank $1\$"
}
# A callback throws: in a cycle, in the build, on the last rank, on rank 0.
expect 2 "$(island_failure 1)" --throw-on-rank 1 --after 500
expect 4 "$(island_failure 3)" --throw-on-rank 3 --after 1
expect 4 "$(island_failure 0)" --throw-on-rank 0 --after 700
expect 4 "$(island_failure 2)" --throw-on-rank 2 --threads 2 --after 3000
# A rank leaves without finalising, or is killed, mid-run or while building.
expect 4 "" --exit-on-rank 2 --after 300
expect 4 "" --kill-on-rank 1 --after 300
expect 2 "" --kill-on-rank 0 --after 1
# One rank was given other arguments.
expect 4 '^error: vorel::mpi: rank 3 built its islands with other arguments' --other-seed-on-rank 3
expect 2 '^error: vorel::mpi: rank 1 built its islands with other arguments' --other-seed-on-rank 1
# The same faults in island runs of several objectives.
if [ -n "$nsga_program" ]; then
  program=$nsga_program
  expect 4 "$(island_failure 2)" --throw-on-rank 2 --after 300
  expect 2 "$(island_failure 0)" --throw-on-rank 0 --after 1
  expect 4 '^error: vorel::mpi: rank 1 built its islands with other arguments' --other-seed-on-rank 1
fi
exit "$failed"
