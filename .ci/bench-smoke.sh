#!/usr/bin/env bash
# Builds the benchmarks and runs a short selection of them, so that they keep
# building and running. Full runs are by hand: see bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages cmake make g++ libbenchmark-dev libga-dev libpagmo-dev
need_packages --no-recommends libopenmpi-dev openmpi-bin

cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorel_bench vorel_quality islands_quality \
  islands_scaling
build-bench/bin/vorel_bench --benchmark_min_time=0.01 \
  --benchmark_filter='^W1/(vorel|GAlib)/n:(100|400)/|^W1/vorelMT/tribes:2/n:400/|^Threads/(start_join|10x400/(one_thread|engine))|^Solver'
# The TSPLIB instance lives beside the repository, not in it: without it, the
# smoke run keeps to the problems the program makes itself.
if [ -f ../shared/data/berlin52.tsp ]; then
  build-bench/bin/vorel_quality --quick
else
  build-bench/bin/vorel_quality --quick --only -D
  build-bench/bin/vorel_quality --quick --only knapsack
fi
build-bench/bin/islands_quality --smoke
bash bench/islands/scaling.sh build-bench/bin/islands_scaling mpiexec --smoke
