#!/usr/bin/env bash
# Builds the benchmarks and runs a short selection of them, so that they keep
# building and running. Full runs are by hand: see bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages cmake make g++ libbenchmark-dev libga-dev

cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorel_bench
build-bench/bin/vorel_bench --benchmark_min_time=0.01 \
  --benchmark_filter='^W1/(vorel|GAlib)/n:(100|400)/|^W1/vorelMT/tribes:2/n:400/|^Threads/(start_join|10x400/(one_thread|engine))|^Solver'
