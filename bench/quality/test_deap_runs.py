"""deap_runs.py's reader of vorel_quality's instance files: every fault a clear
error naming the file, and a good folder read into the functions the files
describe; and its runs within their budgets."""

import os
import random
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deap_runs  # noqa: E402

HEAD = "name {name}\nfamily {family}\nsize {size}\nbudget 500\nmeasure {measure}\n"
ROTATION = "0 1 0\n-1 0 0\n0 0 1\n"
GOOD = {
    "sphere": ("continuous", 3, "best f", "function ellipsoid\nlower -5\nupper 5\n"),
    "moved": ("continuous", 3, "best f", "function Rosenbrock\nlower -5\nupper 10\n"
              "offset 1\nshift 1 2 -1\nrotation\n" + ROTATION),
    "pack": ("binary", 4, "% below optimum", "kind knapsack\ncapacity 5\noptimum 7\n"
             "weights 2 3 4 5\nvalues 3 4 5 6\n"),
    "traps": ("binary", 10, "% below optimum", "kind trap-5\nblocks 2\n"),
    "square": ("permutation", 4, "% above optimum", "optimum 40\ncoordinates\n"
               "0 0\n10 0\n10 10\n0 10\n"),
}


def write_folder(folder, changes=None):
    """GOOD's instances and index.csv in `folder`; changes[name] = (old, new)
    replaces text in that problem's file."""
    lines = ["name,family,dimension_or_size,budget,file"]
    for name, (family, size, measure, body) in GOOD.items():
        text = HEAD.format(name=name, family=family, size=size, measure=measure) + body
        if changes and name in changes:
            old, new = changes[name]
            assert old in text, old
            text = text.replace(old, new)
        (folder / f"{name}.txt").write_text(text)
        lines.append(f"{name},{family},{size},500,{name}.txt")
    (folder / "index.csv").write_text("\n".join(lines) + "\n")
    return {p.name: p for p in deap_runs.read_index(str(folder))}


def test_good_folder_reads_the_functions(tmp_path):
    problems = write_folder(tmp_path)
    assert [p.family for p in problems.values()] == [g[0] for g in GOOD.values()]
    x = np.array([[1.0, 2.0, -1.0], [0.5, 0.0, 0.0]])
    assert problems["moved"].fitness(x)[0] == pytest.approx(0.0, abs=1e-12)
    # z = R (x - o) + 1: R's first row (0, 1, 0) makes z_1 = x_2 - o_2 + 1.
    moved = deap_runs.rosenbrock(np.array([[-1.0, 1.5, 2.0]]))[0]
    assert problems["moved"].fitness(x)[1] == pytest.approx(moved)
    assert problems["sphere"].fitness(np.array([[1.0, 1.0, 1.0]]))[0] == pytest.approx(1 + 1e3 + 1e6)
    bits = np.array([[1, 1, 0, 0], [1, 1, 1, 1]])
    assert problems["pack"].fitness(bits).tolist() == [7, 18 / (10 * 9)]
    assert problems["pack"].measure([1, 1, 0, 0]) == 0 and problems["pack"].measure([1] * 4) == 100
    assert problems["traps"].fitness(np.array([[1] * 5 + [0] * 5])).tolist() == [9]
    assert problems["square"].fitness(np.array([[0, 1, 2, 3], [0, 2, 1, 3]])).tolist() == [40, 48]
    assert problems["square"].measure([0, 2, 1, 3]) == pytest.approx(20.0)


# (what, problem, text replaced, its replacement, words of the error)
BAD_FILES = [
    ("unknown function", "sphere", "ellipsoid", "Sphere", "unknown function 'Sphere'"),
    ("upper not above lower", "sphere", "upper 5", "upper -5", "not above lower"),
    ("bound not a number", "sphere", "lower -5", "lower low", "'lower' needs 1 float"),
    ("two numbers for a bound", "sphere", "lower -5", "lower -5 -4", "found 2"),
    ("infinite bound", "sphere", "upper 5", "upper inf", "finite"),
    ("a second keyword", "sphere", "upper 5\n", "upper 5\nupper 6\n", "a second 'upper'"),
    ("no function", "sphere", "function ellipsoid\n", "", "no 'function' line"),
    ("unknown keyword", "sphere", "upper 5\n", "upper 5\ncolour red\n", "unknown keyword 'colour'"),
    ("shift without rotation", "moved", "rotation\n" + ROTATION, "", "go together"),
    ("short shift", "moved", "shift 1 2 -1", "shift 1 2", "'shift' needs 3"),
    ("short rotation", "moved", "0 0 1\n", "", "needs 3 lines"),
    ("rotation row short", "moved", "-1 0 0", "-1 0", "'rotation' needs 3"),
    ("not a rotation", "moved", "-1 0 0", "-1 0 1", "not orthogonal"),
    ("double space", "moved", "shift 1 2", "shift 1  2", "single spaces"),
    ("unknown kind", "pack", "kind knapsack", "kind bag", "unknown kind 'bag'"),
    ("short weights", "pack", "weights 2 3 4 5", "weights 2 3 4", "'weights' needs 4"),
    ("fractional value", "pack", "values 3 4 5 6", "values 3 4 5 6.5", "int numbers"),
    ("zero weight", "pack", "weights 2", "weights 0", "weights must be 1 or more"),
    ("negative capacity", "pack", "capacity 5", "capacity -5", "'capacity' must be 0 or more"),
    ("no optimum", "pack", "optimum 7\n", "", "no 'optimum' line"),
    ("trap keyword in a knapsack", "pack", "capacity 5", "blocks 1\ncapacity 5",
     "unknown keyword 'blocks' in a knapsack"),
    ("blocks against size", "traps", "blocks 2", "blocks 3", "not size 10"),
    ("no length to measure against", "square", "optimum 40\n", "", "found 0"),
    ("both optimum and reference", "square", "optimum 40\n", "optimum 40\nreference 41\n",
     "found 2"),
    ("zero optimum", "square", "optimum 40", "optimum 0", "must be 1 or more"),
    ("short coordinates", "square", "0 10\n", "", "needs 4 lines"),
    ("huge coordinates", "square", "10 10\n", "1e300 10\n", "beyond ±1e8"),
    ("a value after a block's keyword", "square", "coordinates\n", "coordinates 4\n",
     "takes no value"),
    ("a coordinate missing", "square", "10 10\n", "10\n", "'coordinates' needs 2"),
    ("name against the index", "square", "name square", "name circle", "not the index's"),
    ("budget against the index", "square", "budget 500", "budget 501", "not the index's"),
    ("empty name", "square", "name square", "name", "'name' has no value"),
]


@pytest.mark.parametrize("what,problem,old,new,words", BAD_FILES, ids=[b[0] for b in BAD_FILES])
def test_bad_instance_file(tmp_path, what, problem, old, new, words):
    with pytest.raises(deap_runs.InputError) as e:
        write_folder(tmp_path, {problem: (old, new)})
    assert f"{problem}.txt" in str(e.value) and words in str(e.value)


def replace_index(folder, old, new):
    index = folder / "index.csv"
    text = index.read_text()
    assert old in text, old
    index.write_text(text.replace(old, new))


# (what, text of index.csv replaced, its replacement, words of the error)
BAD_INDEXES = [
    ("header", "name,family", "title,family", "expected the header"),
    ("unknown family", "sphere,continuous", "sphere,real", "unknown family 'real'"),
    ("missing field", "traps,binary,10,500,traps.txt", "traps,binary,10,traps.txt",
     "expected 5 fields, found 4"),
    ("size not a number", "pack,binary,4,", "pack,binary,four,", "whole numbers"),
    ("zero budget", "pack,binary,4,500", "pack,binary,4,0", "whole numbers"),
    ("size in other digits", "pack,binary,4,", "pack,binary,\u0664,", "whole numbers"),
    ("file outside the folder", "pack.txt", "../pack.txt", "outside the folder"),
    ("missing file", "pack.txt", "gone.txt", "gone.txt: cannot be read"),
    ("size against the file", "pack,binary,4,", "pack,binary,5,", "size '4' is not the index's"),
    ("a second row", "pack,binary,4,500,pack.txt\n",
     "pack,binary,4,500,pack.txt\npack,binary,4,500,pack.txt\n", "a second row for 'pack'"),
]


@pytest.mark.parametrize("what,old,new,words", BAD_INDEXES, ids=[b[0] for b in BAD_INDEXES])
def test_bad_index(tmp_path, what, old, new, words):
    write_folder(tmp_path)
    replace_index(tmp_path, old, new)
    with pytest.raises(deap_runs.InputError) as e:
        deap_runs.read_index(str(tmp_path))
    assert words in str(e.value)


def test_empty_and_missing_index(tmp_path):
    with pytest.raises(deap_runs.InputError, match="index.csv: cannot be read"):
        deap_runs.read_index(str(tmp_path))
    (tmp_path / "index.csv").write_text("name,family,dimension_or_size,budget,file\n")
    with pytest.raises(deap_runs.InputError, match="no problems"):
        deap_runs.read_index(str(tmp_path))
    (tmp_path / "index.csv").write_bytes(b"\xff\xfe")
    with pytest.raises(deap_runs.InputError, match="cannot be read"):
        deap_runs.read_index(str(tmp_path))


# (what, arguments after the source, words of the message on stderr)
BAD_COMMANDS = [
    ("unknown problem", ["--only", "berlin52"], "--only 'berlin52' matches no problem"),
    ("quick with a folder", ["--quick"], "--quick with an instance folder"),
    ("zero seeds", ["--seeds", "0"], "--seeds needs a whole number"),
    ("zero jobs", ["--jobs", "0"], "--jobs needs 1 or more"),
    ("unknown option", ["--colour"], "unrecognized arguments: --colour"),
]


@pytest.mark.parametrize("what,args,words", BAD_COMMANDS, ids=[b[0] for b in BAD_COMMANDS])
def test_bad_command(tmp_path, capsys, what, args, words):
    write_folder(tmp_path)
    with pytest.raises(SystemExit) as e:
        deap_runs.main([str(tmp_path)] + args)
    assert e.value.code != 0
    assert words in str(e.value.code) + capsys.readouterr().err


def test_source_neither_folder_nor_program(tmp_path):
    (tmp_path / "notes.txt").write_text("")
    for source in (tmp_path / "notes.txt", tmp_path / "absent"):
        with pytest.raises(SystemExit, match="neither an instance folder nor"):
            deap_runs.main([str(source)])


def test_program_that_fails(tmp_path):
    program = tmp_path / "quality"
    program.write_text("#!/bin/sh\necho 'cannot write' >&2\nexit 1\n")
    program.chmod(0o755)
    with pytest.raises(SystemExit, match="failed: cannot write"):
        deap_runs.main([str(program)])


@pytest.mark.parametrize("name", list(GOOD))
def test_runs_count_every_evaluation_within_the_budget(tmp_path, name):
    problem = write_folder(tmp_path)[name]
    fitness, scored = problem.fitness, []

    def counted(batch):
        scored.append(len(batch))
        return fitness(batch)

    problem.fitness = counted
    for tournament in deap_runs.TOURNAMENTS:
        scored.clear()
        measure, evaluations, _ = deap_runs.run(problem, tournament, seed=1)
        assert evaluations == sum(scored) and problem.budget - 100 < evaluations <= problem.budget
        assert np.isfinite(measure)


def test_check_agrees_on_good_files(tmp_path, capsys):
    problems = write_folder(tmp_path)
    assert deap_runs.check(list(problems.values()))
    assert capsys.readouterr().out.count("ok ") == len(GOOD)


def test_clone_copies_genes_and_fitness_apart():
    original = deap_runs.creator.MinIndividual([3, 1, 2])
    original.fitness.values = (7.0,)
    twin = deap_runs.clone(original)
    assert twin == original and type(twin) is type(original)
    assert twin.fitness.values == (7.0,) and twin.fitness.valid
    twin[0] = 9
    del twin.fitness.values
    assert original == [3, 1, 2] and original.fitness.values == (7.0,)


def mutate(text, draws):
    """One seeded random change of `text`: a character replaced, a line
    dropped, doubled or cut short, or the file cut."""
    lines = text.split("\n")
    at = draws.randrange(len(lines))
    change = draws.randrange(5)
    if change == 0 and lines[at]:
        i = draws.randrange(len(lines[at]))
        noise = draws.choice(" \t-.,e0123456789xn\r\x00\xff")
        lines[at] = lines[at][:i] + noise + lines[at][i + 1:]
    elif change == 1:
        del lines[at]
    elif change == 2:
        lines.insert(at, lines[at])
    elif change == 3:
        lines[at] = lines[at][:draws.randrange(len(lines[at]) + 1)]
    else:
        return text[:draws.randrange(len(text) + 1)]
    return "\n".join(lines)


def test_random_damage_is_an_input_error_or_a_good_read(tmp_path):
    """Seeded random damage to the files: each read either succeeds or
    stops with an InputError, never another exception."""
    draws = random.Random(2026)
    write_folder(tmp_path)
    originals = {p: (tmp_path / p).read_text() for p in [f"{n}.txt" for n in GOOD] + ["index.csv"]}
    outcomes = set()
    for _ in range(400):
        for path, text in originals.items():
            (tmp_path / path).write_text(text)
        victim = draws.choice(sorted(originals))
        for _ in range(draws.randint(1, 3)):
            (tmp_path / victim).write_text(mutate((tmp_path / victim).read_text(), draws))
        try:
            deap_runs.read_index(str(tmp_path))
            outcomes.add("read")
        except deap_runs.InputError:
            outcomes.add("refused")
    assert outcomes == {"read", "refused"}


def test_rows_are_what_peer_results_reads(tmp_path, capsys):
    write_folder(tmp_path)
    deap_runs.main([str(tmp_path), "--only", "s", "--seeds", "2", "--first-seed", "3",
                    "--jobs", "2"])
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == "problem,library,seed,measure,evaluations,seconds"
    rows = [line.split(",") for line in lines[1:]]
    assert all(len(r) == 6 for r in rows)
    assert sorted((r[0], r[1], r[2]) for r in rows) == sorted(
        (p, f"DEAP tournament {t}", str(s)) for p in ("sphere", "traps", "square")
        for t in deap_runs.TOURNAMENTS for s in (3, 4))
    for r in rows:
        assert np.isfinite(float(r[3])) and 400 < int(r[4]) <= 500 and float(r[5]) >= 0


def test_a_seed_repeats_its_run(tmp_path):
    problem = write_folder(tmp_path)["moved"]
    first, again, other = (deap_runs.run(problem, 8, seed) for seed in (5, 5, 6))
    assert first[:2] == again[:2] and first[:2] != other[:2]
