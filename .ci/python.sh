#!/usr/bin/env bash
# The Python module: built by CMake and tested (pytest, with the comparison
# of its runs and checkpoints with a C++ program's), then installed the two
# ways a user does, cmake --install into a prefix and pip from the repository
# with Debian's setuptools and nothing downloaded, each imported and run from
# outside the source tree. .ci/run calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

need_packages --no-recommends cmake make g++ pybind11-dev python3-dev python3-numpy \
  python3-pytest python3-setuptools python3-wheel python3-pip python3-venv python3-deap
py=/usr/bin/python3
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
smoke='import numpy as np, vorel
p = vorel.Population(20, 16, lambda x: int(x.sum()), dtype=bool, seed=1)
assert p.run(max_generations=5) == vorel.StopReason.generations
print("vorel", vorel.__version__, "from", vorel.__file__)'

echo "== Python module: build, CTest comparison with C++, pytest"
cmake -B build-python -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_PYTHON=ON -DVOREL_BUILD_TESTS=OFF \
  -DVOREL_BUILD_SOLVER=OFF -DVOREL_BUILD_EXAMPLES=OFF -DVOREL_BUILD_TOOLS=OFF \
  -DVOREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-python -j "$jobs"
ctest --test-dir build-python --output-on-failure -R '^python_digest$'
VOREL_DIGEST="$PWD/build-python/bin/vorel_python_digest" PYTHONPATH="$PWD/build-python/python" \
  "$py" -m pytest -q -p no:cacheprovider python/tests
# The DEAP side of the quality benchmark: its reader of the instance files.
"$py" -m pytest -q -p no:cacheprovider bench/quality/test_deap_runs.py

echo "== cmake --install into a prefix"
cmake --install build-python --prefix "$scratch/prefix" --component python >/dev/null
site=$(find "$scratch/prefix" -name site-packages -type d)
(cd "$scratch" && PYTHONPATH="$site" "$py" -c "$smoke")

echo "== pip install --no-build-isolation --no-index from the repository"
"$py" -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/pip" install -q --no-build-isolation --no-index .
rm -rf build-pip vorel.egg-info
(cd "$scratch" && "$scratch/venv/bin/python" -c "$smoke" &&
  "$scratch/venv/bin/python" -c "import pydoc, vorel
assert 'batch_fitness' in pydoc.render_doc(vorel.Population)
assert 'Cycles until a stop rule' in pydoc.render_doc(vorel.Population(4, 2, lambda x: 0.0, dtype=bool))")
