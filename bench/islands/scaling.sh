#!/usr/bin/env bash
# scaling.sh PROGRAM MPIEXEC [--smoke]: times islands_scaling with a fitness
# of 10 us and of 1 ms on 1, 2, 4 and 8 ranks x 1 thread and on 1 rank x 8
# threads, the fastest of three runs each, and prints the tables of
# bench/README.md. The busy loop behind the fitness is calibrated once, the
# fastest of five tries, and every layout does the same work. --smoke runs each layout once, briefly, to check that it
# works; its figures mean nothing.
set -euo pipefail
program=$1 mpiexec=$2
smoke=${3:-}
if [ "$(id -u)" = 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
# Every layout gets the same freedom: no rank is pinned to a core, so the
# threads of a single rank can spread. More ranks than cores (the smoke run on
# a small machine) need OpenMPI's consent, which also makes waiting ranks
# yield: figures from such a run are not comparable.
flags=(--bind-to none)
cores=$(nproc)

repeats=3
# cost_us chromosomes generations interval
workloads=("10 100 100 10" "1000 16 30 5")
if [ "$smoke" = --smoke ]; then
  repeats=1
  workloads=("10 20 10 5" "1000 4 4 2")
fi
layouts=("1 1" "2 1" "4 1" "8 1" "1 8")

work=0
for _ in 1 2 3 4 5; do
  try=$("$program" --calibrate)
  work=$(awk -v a="$try" -v b="$work" 'BEGIN { print (a > b ? a : b) }')
done
echo "busy loop: $work iterations per us"

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }

for workload in "${workloads[@]}"; do
  read -r cost chromosomes generations interval <<<"$workload"
  echo
  echo "fitness $cost us, 8 islands x $chromosomes chromosomes x 10 genes, $generations generations, migration every $interval"
  echo
  echo "| ranks x threads | wall s | speed-up | efficiency | epoch ms | migration ms, median | migration ms, mean | migration share |"
  echo "|----------------:|-------:|---------:|-----------:|---------:|---------------------:|-------------------:|----------------:|"
  base=""
  for layout in "${layouts[@]}"; do
    read -r ranks threads <<<"$layout"
    best=""
    for _ in $(seq "$repeats"); do
      more=()
      [ "$ranks" -le "$cores" ] || more=(--oversubscribe)
      line=$(timeout 600 "$mpiexec" "${flags[@]}" "${more[@]}" -np "$ranks" "$program" --work-per-us "$work" \
        --cost-us "$cost" \
        --threads "$threads" --chromosomes "$chromosomes" --generations "$generations" \
        --interval "$interval")
      wall=$(field wall_s "$line")
      if [ -z "$best" ] || awk -v a="$wall" -v b="$(field wall_s "$best")" 'BEGIN { exit !(a < b) }'; then
        best=$line
      fi
    done
    wall=$(field wall_s "$best")
    [ -n "$base" ] || base=$wall
    awk -v r="$ranks" -v t="$threads" -v w="$wall" -v b="$base" \
      -v e="$(field epoch_ms "$best")" -v m="$(field migrate_ms "$best")" \
      -v d="$(field migrate_median_ms "$best")" -v s="$(field migration_share "$best")" \
      'BEGIN { n = r * t; printf "| %11d x %d | %6.3f | %8.2f | %10.2f | %8.2f | %20.3f | %18.3f | %13.2f %% |\n", r, t, w, b / w, b / w / n, e, d, m, 100 * s }'
  done
done
