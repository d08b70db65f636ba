#!/usr/bin/env bash
# nsga_digests.sh THREADS_PROGRAM MPI_PROGRAM MPIEXEC: the digests of the
# island runs of several objectives (every generation's figures and the
# final front's bytes) on 1, 4 and 8 threads and on 1, 2 and 4 ranks must be
# equal.
set -euo pipefail
threads_program=$1 mpi_program=$2 mpiexec=$3
# shellcheck source=tests/mpi/launch.sh disable=SC2034
. "$(dirname "$0")/launch.sh"

# shellcheck source=tests/mpi/record.sh
. "$(dirname "$0")/record.sh"

record "threads=1" timeout 300 "$threads_program" 1
record "threads=4" timeout 300 "$threads_program" 4
record "threads=8" timeout 300 "$threads_program" 8
record "ranks=1" launch 300 1 "$mpi_program"
record "ranks=2" launch 300 2 "$mpi_program"
record "ranks=4" launch 300 4 "$mpi_program"
record "ranks=2,threads=3" launch 300 2 "$mpi_program" 3

status=0
for layout in "${layouts[@]}"; do
  printf '%-18s %s\n' "$layout" "$(awk '{ printf "%s %s ", $1, $2 }' "$out/$layout")"
  if ! cmp -s "$out/$layout" "$out/${layouts[0]}"; then
    echo "  differs from ${layouts[0]}:"
    sed 's/^/    /' "$out/$layout"
    status=1
  fi
done
echo "${layouts[0]} in full:"
sed 's/^/  /' "$out/${layouts[0]}"
exit "$status"
