#!/usr/bin/env bash
# The docs as a new user meets them: the package installed with the guide's
# command, the docs' programs (docs/snippets/) and the examples built against
# it, each run and its output compared with what the docs show
# (docs/snippets/check.py), the README's solver command, and the plot script's
# hint without gnuplot.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages cmake make g++ python3
need_packages --no-recommends libopenmpi-dev openmpi-bin

echo "== docs: install as docs/guide.md says, build the docs' programs against it"
cmake -B build && cmake --install build --prefix "$HOME/vorel"
cmake -S docs/snippets -B build-docs -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$HOME/vorel" >/dev/null
cmake --build build-docs -j "$(nproc)"
# The docs also show what the seeded solver and the island digests print,
# from the README's build (with the tests, as its test command makes it).
cmake -B build -DVOREL_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target solver_seeded islands_digest islands_digest_mpi
python3 docs/snippets/check.py --bin build-docs/bin --mpiexec mpiexec

echo "== docs: README's solver command, its Enter given"
cmake -B build && cmake --build build --target solver -j 2 && build/bin/solver <<<"" | tail -3

echo "== docs: the plot script names what is missing"
if ! command -v gnuplot >/dev/null; then
  if out=$(bash tools/plot_convergence.sh build-docs/convergence true 2>&1); then
    echo "plot_convergence.sh succeeded without gnuplot" >&2
    exit 1
  fi
  grep -q "gnuplot-nox" <<<"$out" || { echo "no hint: $out" >&2; exit 1; }
fi
