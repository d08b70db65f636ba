"""The module's runs against the C++ program digest.cpp: the same generations,
byte for byte, and checkpoints that go from one to the other."""

import subprocess

import pytest

import cases


def cpp(program, *args):
    return subprocess.run([program, *map(str, args)], check=True, capture_output=True,
                          text=True).stdout.strip()


@pytest.mark.parametrize("name", sorted(cases.CASES))
def test_run_equals_cpp(digest_program, name):
    assert cases.run(cases.CASES[name](), 25) == cpp(digest_program, name, 25)


@pytest.mark.parametrize("name", sorted(cases.CASES))
def test_python_checkpoint_resumes_in_cpp(digest_program, tmp_path, name):
    engine = cases.CASES[name]()
    cases.run(engine, 10)
    path = tmp_path / "python.ckpt"
    engine.save(path)
    assert cpp(digest_program, name, 12, "--load", path) == cases.run(engine, 12)


@pytest.mark.parametrize("name", sorted(cases.CASES))
def test_cpp_checkpoint_resumes_in_python(digest_program, tmp_path, name):
    path = tmp_path / "cpp.ckpt"
    cpp(digest_program, name, 10, "--save", path)
    engine = cases.CASES[name]()
    engine.load(str(path))
    assert cases.run(engine, 12) == cpp(digest_program, name, 12, "--load", path)


def test_digest_tells_runs_apart(digest_program):
    # A seed of its own gives another run: the comparison above can fail.
    engine = cases.onemax()
    assert cases.run(engine, 5) == cpp(digest_program, "onemax", 5)
    import vorel
    vorel.srand(8)
    other = vorel.Population(60, 100, lambda x: int(x.sum()), dtype=bool,
                             crossover=vorel.Crossover.two_point, mutation_rate=0.01)
    assert cases.run(other, 5) != cpp(digest_program, "onemax", 5)
