#!/usr/bin/env bash
# The documentation and the release packages, called by .ci/run: the API
# reference (Doxygen, every warning an error), a convergence plot of the
# tutorial's long run checked to be a PNG, and the Debian package made by
# CPack, installed with dpkg, used by the consumer projects against the
# system, and removed again. The tutorial's programs and the unpacked
# packages are checked by the tests of the other builds.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages --no-recommends cmake make g++ doxygen graphviz gnuplot-nox
jobs=$(nproc)

echo "== API reference (Doxygen, warnings as errors)"
cmake -B build-docs -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_SOLVER=OFF -DVOREL_BUILD_BENCH=OFF \
  >/dev/null
cmake --build build-docs --target docs
test -f build-docs/docs/api/html/index.html

echo "== convergence plot of the tutorial's long run"
cmake --build build-docs -j "$jobs" --target tutorial_long_run >/dev/null
plot=build-docs/plot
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
