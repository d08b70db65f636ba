import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

NATIVE_SOURCE = r"""
float sphere(const double *x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  return (float)s;
}
void sphere_batch(const double *x, int count, int n, float *scores) {
  for (int c = 0; c < count; ++c) scores[c] = sphere(x + (long)c * n, n);
}
float onemax(const _Bool *x, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += x[i];
  return (float)s;
}
"""


@pytest.fixture(scope="session")
def native_library(tmp_path_factory):
    """A shared library of compiled fitness functions, built with the C
    compiler at hand (skips the test without one)."""
    import ctypes

    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build a native fitness")
    folder = tmp_path_factory.mktemp("native")
    source = folder / "fitness.c"
    source.write_text(NATIVE_SOURCE)
    library = folder / "libfitness.so"
    subprocess.run([compiler, "-O2", "-ffp-contract=off", "-shared", "-fPIC", "-o",
                    str(library), str(source)], check=True)
    return ctypes.CDLL(str(library))


@pytest.fixture
def digest_program():
    program = os.environ.get("VOREL_DIGEST")
    if not program:
        pytest.skip("VOREL_DIGEST names no C++ digest program (CTest sets it)")
    return program
