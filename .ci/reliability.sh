#!/usr/bin/env bash
# Reliability checks, called by .ci/run: the whole test suite under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, the
# solver's seeded run under Valgrind memcheck, short libFuzzer runs from the
# kept corpora (the engine, the TSPLIB readers, the islands and the solver's
# seed argument), and a brief soak. Any sanitizer or Valgrind report fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages --no-recommends cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
  valgrind

jobs=$(nproc)
fuzz_seconds=${VOREL_FUZZ_SECONDS:-60}
seed_fuzz_seconds=${VOREL_SEED_FUZZ_SECONDS:-10}
soak_cycles=${VOREL_SOAK_CYCLES:-3000}
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# ThreadSanitizer cannot map its shadow memory under the wide address-space
# randomisation of some kernels; running without randomisation avoids that.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

# The sanitizer builds check the tests; the benchmarks, which replace operator
# new to count bytes, stay out of them.
echo "== ASan + UBSan (clang++): every test, and the fuzz target"
cmake -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVOREL_SANITIZE=address -DVOREL_FUZZ=ON -DVOREL_BUILD_BENCH=OFF -DVOREL_BUILD_TESTS=ON \
  >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== TSan (g++): every test"
cmake -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREL_SANITIZE=thread \
  -DVOREL_BUILD_BENCH=OFF -DVOREL_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan -j "$jobs"
"${no_aslr[@]}" ctest --test-dir build-tsan --output-on-failure -j "$jobs"

echo "== Valgrind memcheck: the solver's whole run for seed 16"
cmake -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target solver_seeded vorel_soak
valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --suppressions=tests/reliability/valgrind.supp \
  build/bin/solver_seeded 16 </dev/null >/dev/null

# run_fuzzer TARGET CORPUS SECONDS [OPTION...]: a libFuzzer run from a kept
# corpus, with libFuzzer's OPTIONs. New inputs go to build-asan/TARGET-found;
# the kept corpus is only read. A crash input lands in build-asan/fuzz-artifacts
# and belongs in the target's regressions folder beside its corpus.
run_fuzzer() {
  local target=$1 corpus=$2 seconds=$3
  shift 3
  echo "== libFuzzer: $target, $seconds s from $corpus"
  rm -rf "build-asan/$target-found"
  mkdir -p "build-asan/$target-found" build-asan/fuzz-artifacts
  if ! "build-asan/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$@" \
    -artifact_prefix=build-asan/fuzz-artifacts/ "build-asan/$target-found" \
    "$corpus" >"build-asan/$target.log" 2>&1; then
    tail -n 60 "build-asan/$target.log"
    exit 1
  fi
  grep -E 'DONE|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
    "build-asan/$target.log"
}

rm -rf build-asan/fuzz-artifacts
# A wide tribe costs as much as thousands of small ones: mutated less often,
# in proportion to its cost.
run_fuzzer vorel_fuzz tests/reliability/fuzz_corpus "$fuzz_seconds" \
  -entropic_scale_per_exec_time=1
run_fuzzer vorel_fuzz_tsplib tests/reliability/fuzz_tsplib_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_islands tests/reliability/fuzz_islands_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_checkpoint tests/reliability/checkpoint_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_search tests/reliability/fuzz_search_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_island_checkpoint tests/reliability/island_checkpoint_corpus \
  "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_seed tests/reliability/fuzz_seed_corpus "$seed_fuzz_seconds"
run_fuzzer vorel_fuzz_adaptive tests/reliability/fuzz_adaptive_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_covariance tests/reliability/fuzz_covariance_corpus "$((fuzz_seconds / 6))"
run_fuzzer vorel_fuzz_tours tests/reliability/fuzz_tours_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_pareto tests/reliability/fuzz_pareto_corpus "$((fuzz_seconds / 3))"
run_fuzzer vorel_fuzz_peer_results tests/reliability/fuzz_peer_results_corpus \
  "$((fuzz_seconds / 6))"
run_fuzzer vorel_fuzz_pareto_merge tests/reliability/fuzz_pareto_merge_corpus \
  "$((fuzz_seconds / 6))"

echo "== soak: ${soak_cycles} cycles"
build/bin/vorel_soak "$soak_cycles"
