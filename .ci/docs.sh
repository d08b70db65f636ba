#!/usr/bin/env bash
# The docs as a new user meets them, and the release packages; called by
# .ci/run. The package installed with the guide's command, the docs' programs
# (docs/snippets/) and the examples built against it, each run and its output
# compared with what the docs show (docs/snippets/check.py), the README's
# solver command and the plot script's hint without gnuplot; then the API
# reference (Doxygen, every warning an error), a convergence plot of the
# tutorial's long run checked to be a PNG, and the Debian package made by
# CPack, installed with dpkg, used by the consumer projects against the
# system, and removed again. The tutorial's programs and the unpacked
# packages are checked by the tests of the other builds.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages cmake make g++ python3
need_packages --no-recommends libopenmpi-dev openmpi-bin doxygen graphviz gnuplot-nox
jobs=$(nproc)

echo "== docs: install as docs/guide.md says, build the docs' programs against it"
cmake -B build && cmake --install build --prefix "$HOME/vorel"
cmake -S docs/snippets -B build-docs -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$HOME/vorel" >/dev/null
cmake --build build-docs -j "$(nproc)"
# The docs also show what the seeded solver and the island digests print,
# from the README's build (with the tests, as its test command makes it).
cmake -B build -DVOREL_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target solver_seeded islands_digest islands_digest_mpi \
  nsga_digest nsga_digest_mpi
python3 docs/snippets/check.py --bin build-docs/bin --mpiexec mpiexec

echo "== docs: README's solver command, its Enter given"
cmake -B build && cmake --build build --target solver -j 2 && build/bin/solver <<<"" | tail -3

echo "== docs: the plot script names what is missing"
# On a PATH without gnuplot (the script needs nothing else before its check).
nothing=$(mktemp -d)
if out=$(PATH=$nothing /bin/bash tools/plot_convergence.sh build-docs/convergence true 2>&1); then
  echo "plot_convergence.sh succeeded without gnuplot" >&2
  exit 1
fi
rmdir "$nothing"
grep -q "gnuplot-nox" <<<"$out" || { echo "no hint: $out" >&2; exit 1; }

echo "== API reference (Doxygen, warnings as errors)"
cmake -B build-reference -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_SOLVER=OFF -DVOREL_BUILD_BENCH=OFF \
  >/dev/null
cmake --build build-reference --target docs
test -f build-reference/docs/api/html/index.html

echo "== convergence plot of the tutorial's long run"
cmake --build build-reference -j "$jobs" --target tutorial_long_run >/dev/null
plot=build-reference/plot
rm -rf "$plot" && mkdir -p "$plot"
(cd "$plot" && ../bin/tutorial_long_run run 2000 2>/dev/null &&
  ../../tools/plot_convergence.sh --log run)
if [ "$(head -c 8 "$plot/run.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  echo "$plot/run.png is not a PNG file" >&2
  exit 1
fi

echo "== Debian package: made, installed, used, removed"
cmake -B build-package -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_SOLVER=OFF \
  -DVOREL_BUILD_EXAMPLES=OFF -DVOREL_BUILD_TOOLS=OFF -DVOREL_BUILD_BENCH=OFF >/dev/null
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/libvorel-dev_*_all.deb)
dpkg -i "$deb" >/dev/null
trap 'dpkg -r libvorel-dev >/dev/null' EXIT
for consumer in find_package tools; do
  work=build-package/consumer-$consumer
  rm -rf "$work"
  options=()
  [ $consumer = tools ] && options=(-DVOREL_PLOT=/usr/bin/vorel_plot_convergence)
  cmake -S tests/consumers/$consumer -B "$work" "${options[@]}" >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  (cd "$work" && ./app >/dev/null 2>&1) || {
    echo "the $consumer consumer of the installed package failed" >&2
    exit 1
  }
done
