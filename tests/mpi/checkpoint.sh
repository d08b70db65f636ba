#!/usr/bin/env bash
# checkpoint.sh THREADS_PROGRAM MPI_PROGRAM MPIEXEC: a run saved after
# generation 20 on some layout and resumed on another (other rank counts,
# other threads, MPI to threads only and back; 8 ranks leave one rank
# without islands of the 7-island run) must continue as the run that
# saved it did, and every layout must save the same bytes. A damaged file
# must stop every rank with one report.
set -euo pipefail
threads_program=$1 mpi_program=$2 mpiexec=$3
# shellcheck source=tests/mpi/launch.sh disable=SC2034
. "$(dirname "$0")/launch.sh"

# shellcheck source=tests/mpi/record.sh
. "$(dirname "$0")/record.sh"

record "saved:ranks=2" launch 300 2 "$mpi_program" --save-at 20 "$out/ranks2"
record "saved:threads=4" timeout 300 "$threads_program" 4 --save-at 20 "$out/threads4"
record "saved:ranks=4" launch 300 4 "$mpi_program" --save-at 20 "$out/ranks4"
record "ranks=2->ranks=1" launch 300 1 "$mpi_program" --resume "$out/ranks2"
record "ranks=2->ranks=4" launch 300 4 "$mpi_program" --resume "$out/ranks2"
record "ranks=2->ranks=3,threads=2" launch 300 3 "$mpi_program" --threads 2 --resume "$out/ranks2"
record "ranks=2->ranks=8" launch 300 8 "$mpi_program" --resume "$out/ranks2"
record "ranks=2->threads=1" timeout 300 "$threads_program" 1 --resume "$out/ranks2"
record "threads=4->ranks=2" launch 300 2 "$mpi_program" --resume "$out/threads4"

status=0
for layout in "${layouts[@]}"; do
  printf '%-28s %s\n' "$layout" "$(tr '\n' ' ' <"$out/$layout")"
  if ! cmp -s "$out/$layout" "$out/${layouts[0]}"; then
    echo "  differs from ${layouts[0]}"
    status=1
  fi
done
for run in ring graph bits; do
  for other in threads4 ranks4; do
    if ! cmp -s "$out/ranks2.$run" "$out/$other.$run"; then
      echo "the $run checkpoint saved by $other differs from the one saved on 2 ranks"
      status=1
    fi
  done
done

# A truncated file: every rank refuses it, rank 0 reports it once, all exit 3.
for run in ring graph; do
  head -c 1000 "$out/ranks2.$run" >"$out/cut.$run"
done
set +e
launch 120 4 "$mpi_program" --resume "$out/cut" >"$out/cut.out" 2>"$out/cut.err"
code=$?
set -e
reports=$(grep -c "truncated" "$out/cut.err" || true)
echo "truncated file on 4 ranks: exit status $code, $reports report(s): $(head -1 "$out/cut.err")"
if [ "$code" -ne 3 ] || [ "$reports" -ne 1 ]; then
  status=1
fi
exit "$status"
