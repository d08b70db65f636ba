"""Runs every case of cases.py in Python and in C++ (the program given as the
first argument) and fails unless the digests agree: the CTest test of the
module's same results as C++."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases  # noqa: E402

GENERATIONS = 30


def main(program):
    failed = 0
    for name, build in cases.CASES.items():
        want = subprocess.run([program, name, str(GENERATIONS)], check=True,
                              capture_output=True, text=True).stdout.strip()
        got = cases.run(build(), GENERATIONS)
        print(f"{name}: C++ {want}, Python {got}")
        failed += want != got
    print(f"{len(cases.CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
