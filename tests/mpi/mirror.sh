#!/usr/bin/env bash
# mirror.sh THREADS_PROGRAM MPI_PROGRAM MPIEXEC: the composed runs (Callbacks,
# a capturing configure, tournament selection with elites, stop rules with an
# evaluation budget and an observer) must print the same lines threads only
# and on 1, 2 and 4 ranks; in each, the side that minimises the cost must be
# the side that maximises its negation, every island's chromosomes after
# every generation; a checkpoint of either side, resumed on other layouts,
# continues identically. An observer that throws on one rank, other stop rules on
# one rank and islands of two objectives must stop every rank with one report.
set -euo pipefail
threads_program=$1 mpi_program=$2 mpiexec=$3
# shellcheck source=tests/mpi/launch.sh disable=SC2034
. "$(dirname "$0")/launch.sh"

# shellcheck source=tests/mpi/record.sh
. "$(dirname "$0")/record.sh"

record "threads=1" timeout 300 "$threads_program" 1 --mirror
record "threads=2" timeout 300 "$threads_program" 2 --mirror
record "threads=4" timeout 300 "$threads_program" 4 --mirror
record "ranks=1" launch 300 1 "$mpi_program" --mirror
record "ranks=2" launch 300 2 "$mpi_program" --mirror
record "ranks=4" launch 300 4 "$mpi_program" --mirror
record "ranks=3,threads=2" launch 300 3 "$mpi_program" --mirror --threads 2

# A checkpoint of each side (the minimising one too) saved part-way on one
# layout and resumed on others continues as the run that saved it.
resumed=()
resume() {
  record "$@"
  resumed+=("${layouts[-1]}")
  unset 'layouts[-1]'
}
resume "saved:ranks=2" launch 300 2 "$mpi_program" --mirror --save-at 20 "$out/ck"
resume "ranks=2->ranks=4" launch 300 4 "$mpi_program" --mirror --resume "$out/ck"
resume "ranks=2->threads=1" timeout 300 "$threads_program" 1 --mirror --resume "$out/ck"
resume "ranks=2->ranks=3,threads=2" launch 300 3 "$mpi_program" --mirror --threads 2 \
  --resume "$out/ck"

status=0
for layout in "${resumed[@]}"; do
  echo "$layout"
  sed 's/^/  /' "$out/$layout"
  if ! cmp -s "$out/$layout" "$out/${resumed[0]}"; then
    echo "  differs from ${resumed[0]}"
    status=1
  fi
done
for layout in "${layouts[@]}"; do
  echo "$layout"
  sed 's/^/  /' "$out/$layout"
  if ! cmp -s "$out/$layout" "$out/${layouts[0]}"; then
    echo "  differs from ${layouts[0]}"
    status=1
  fi
done
for run in ring graph; do
  low=$(grep "^$run minimise " "$out/threads=1" | cut -d' ' -f3-)
  high=$(grep "^$run maximise-negated " "$out/threads=1" | cut -d' ' -f3-)
  if [ -z "$low" ] || [ "$low" != "$high" ]; then
    echo "the $run run that minimises differs from the one that maximises the negation"
    status=1
  fi
done

set +e
launch 120 4 "$mpi_program" --mirror --observer-throws-on-rank 2 --after 5 \
  >"$out/observer.out" 2>"$out/observer.err"
code=$?
set -e
reports=$(grep -c "observer failed on purpose on rank 2" "$out/observer.err" || true)
echo "observer throwing on rank 2 of 4: exit status $code, $reports report(s)"
if [ "$code" -ne 3 ] || [ "$reports" -ne 1 ]; then
  status=1
fi
# Other rules on one rank, and islands of two objectives: refused by every
# rank, reported once.
refused() {
  local name=$1 expect=$2
  shift 2
  set +e
  launch 120 4 "$mpi_program" --mirror "$@" >"$out/$name.out" 2>"$out/$name.err"
  code=$?
  set -e
  reports=$(grep -c "$expect" "$out/$name.err" || true)
  echo "$name on 4 ranks: exit status $code, $reports report(s)"
  if [ "$code" -ne 3 ] || [ "$reports" -ne 1 ]; then
    cat "$out/$name.err"
    status=1
  fi
}
refused "other rules on rank 1" "rank 1 runs the islands by other stop rules" \
  --other-rules-on-rank 1
refused "the last island minimising" "configure left island 0 minimising and island 7 maximising" \
  --minimise-last-island
exit "$status"
