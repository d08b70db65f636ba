#!/usr/bin/env bash
# Builds the benchmarks and runs a short selection of them, so that they keep
# building and running. Full runs are by hand: see bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages cmake make g++ libbenchmark-dev libga-dev libpagmo-dev python3-deap python3-numpy
need_packages --no-recommends libopenmpi-dev openmpi-bin

cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorel_bench vorel_quality islands_quality \
  islands_scaling vorel_solver_runs solver_seeded pareto_sorting \
  pareto_fronts
build-bench/bin/vorel_bench --benchmark_min_time=0.01 \
  --benchmark_filter='^W1/(vorel|GAlib)/n:(100|400)/|^W1/vorelMT/tribes:2/n:400/|^Threads/(start_join|10x400/(one_thread|engine))|^Solver|^W1/flags/(vorel|loop)/[^/]*/n:400/|^Scaling/1xn/one_core/n:400/|^Scaling/10xn/(cycle|chunked)/n:400/k:2/|^Scoring/400/fitness_us/us:1/k:(1|2)/|^Compose/(W1/|searching/us:1/threads:(1|2|0)/)|^Idle/10x400/(spin_us/window:50/|cycle_after_gap/window:50/gap:20/)|^Islands/8xn/threads/n:400/k:(1|2)/'
build-bench/bin/vorel_solver_runs 3 1 solver=build-bench/bin/solver_seeded
build-bench/bin/pareto_sorting --largest 1000
/usr/bin/python3 bench/pareto/deap_fronts.py build-bench/bin/pareto_fronts --quick --jobs "$(nproc)" \
  --out build-bench/deap_runs.csv
build-bench/bin/pareto_fronts --quick --merge build-bench/deap_runs.csv
# DEAP's runs of the quick suite, merged into vorel_quality's tables, after
# its functions are checked against the instance files.
/usr/bin/python3 bench/quality/deap_runs.py build-bench/bin/vorel_quality --check
/usr/bin/python3 bench/quality/deap_runs.py build-bench/bin/vorel_quality --quick \
  >build-bench/deap-quick.csv
build-bench/bin/vorel_quality --quick --peer-results build-bench/deap-quick.csv
build-bench/bin/islands_quality --smoke
bash bench/islands/scaling.sh build-bench/bin/islands_scaling mpiexec --smoke
