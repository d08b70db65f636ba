"""Bad arguments from Python: each one a Python exception naming what is
wrong, never a crash, and a refused call changes nothing. A table of the
known ways in, then seeded random garbage in every argument."""

import math
import random

import numpy as np
import pytest

import vorel

BOX = vorel.Bounds(-1.0, 1.0)
GOOD = dict(size=6, length=4, fitness=lambda x: float(np.sum(x)), dtype=np.float64,
            init=vorel.UniformInBounds(BOX), mutation=vorel.GaussianMutation(BOX), seed=1)
ERRORS = (TypeError, ValueError, IndexError, OverflowError, RuntimeError, vorel.CheckpointError)


def build(**changes):
    kw = {**GOOD, **changes}
    return vorel.Population(kw.pop("size"), kw.pop("length"), kw.pop("fitness"), **kw)


CONSTRUCTION = [
    ("negative size", dict(size=-1), ValueError),
    ("zero length", dict(length=0), ValueError),
    ("huge size", dict(size=2**40), TypeError),
    ("size as float", dict(size=3.5), TypeError),
    ("unknown dtype", dict(dtype=np.complex128), TypeError),
    ("dtype as string nonsense", dict(dtype="bogus"), TypeError),
    ("no fitness", dict(fitness=None), ValueError),
    ("fitness not callable", dict(fitness=3), TypeError),
    ("both fitnesses", dict(batch_fitness=lambda g: g.sum(axis=1)), ValueError),
    ("crossover as init", dict(init=vorel.OrderCrossover()), TypeError),
    ("permutation init for floats", dict(init=vorel.RandomPermutation()), TypeError),
    ("bit flips for floats", dict(mutation=vorel.FlipBit()), TypeError),
    ("bounds of another length", dict(init=vorel.UniformInBounds(vorel.Bounds([0, 0], [1, 1]))),
     ValueError),
    ("no init for floats", dict(init=None), ValueError),
    ("init not callable", dict(init="x"), TypeError),
    ("NaN crossover rate", dict(crossover_rate=math.nan), ValueError),
    ("mutation rate above 1", dict(mutation_rate=1.5), ValueError),
    ("rate as string", dict(mutation_rate="0.1"), TypeError),
    ("elites beyond the size", dict(elites=7), ValueError),
    ("negative elites", dict(elites=-1), ValueError),
    ("selection as int", dict(selection=3), TypeError),
    ("objective as string", dict(objective="min"), TypeError),
    ("rescore as int", dict(rescore_unchanged=1), TypeError),
    ("custom crossover by name", dict(crossover=vorel.Crossover.custom), ValueError),
    ("unknown keyword", dict(colour="red"), TypeError),
    ("threads for one tribe", dict(threads=2), TypeError),
    ("negative seed", dict(seed=-1), OverflowError),
    ("seed as float", dict(seed=1.5), TypeError),
]


@pytest.mark.parametrize("what,changes,error", CONSTRUCTION, ids=[c[0] for c in CONSTRUCTION])
def test_construction_refuses(what, changes, error):
    with pytest.raises(error):
        build(**changes)


OPERATORS = [
    ("bounds crossed", lambda: vorel.Bounds(1.0, -1.0), ValueError),
    ("NaN bound", lambda: vorel.Bounds(math.nan, 1.0), ValueError),
    ("infinite bound", lambda: vorel.Bounds(0.0, math.inf), ValueError),
    ("bounds of two dimensions", lambda: vorel.Bounds([[0.0]], [[1.0]]), ValueError),
    ("bounds of different lengths", lambda: vorel.Bounds([0, 0], [1, 1, 1]), ValueError),
    ("empty bounds", lambda: vorel.Bounds([], []), ValueError),
    ("bounds of strings", lambda: vorel.Bounds("a", "b"), ValueError),
    ("negative sigma", lambda: vorel.GaussianMutation(BOX, sigma=-1.0), ValueError),
    ("NaN eta", lambda: vorel.PolynomialMutation(BOX, eta=math.nan), ValueError),
    ("gene rate above 1", lambda: vorel.SimulatedBinaryCrossover(BOX, gene_rate=2.0), ValueError),
    ("negative alpha", lambda: vorel.BlendCrossover(BOX, alpha=-0.1), ValueError),
    ("integers crossed", lambda: vorel.UniformIntegers(5, 1), ValueError),
    ("tournament of one", lambda: vorel.tournament(1), ValueError),
    ("rank pressure 3", lambda: vorel.linear_rank(3.0), ValueError),
    ("linear scaling factor 1", lambda: vorel.roulette(vorel.Scaling.linear, 1.0), ValueError),
    ("native null", lambda: vorel.NativeFitness(0), ValueError),
    ("native of a string", lambda: vorel.NativeFitness("f"), TypeError),
    ("NaN target", lambda: vorel.StopRules(target=math.nan), ValueError),
    ("target as string", lambda: vorel.StopRules(target="high"), TypeError),
    ("time as string", lambda: vorel.StopRules(time_limit="1s"), TypeError),
    ("negative generations", lambda: vorel.StopRules(max_generations=-1), ValueError),
    ("stall of zero", lambda: vorel.StopRules(stall_generations=0), ValueError),
    ("negative time", lambda: vorel.StopRules(time_limit=-1.0), ValueError),
    ("NaN time", lambda: vorel.StopRules(time_limit=math.nan), ValueError),
    ("observer not callable", lambda: vorel.StopRules(observer=5), TypeError),
    ("no rule", lambda: vorel.StopRules(), ValueError),
    ("unknown rule", lambda: vorel.StopRules(forever=True), TypeError),
]


@pytest.mark.parametrize("what,make,error", OPERATORS, ids=[c[0] for c in OPERATORS])
def test_operators_and_rules_refuse(what, make, error):
    with pytest.raises(error):
        make()


CALLS = [
    ("replace at a bad index", lambda p: p.replace(6, np.zeros(4), 0.0), IndexError),
    ("replace with too few genes", lambda p: p.replace(0, np.zeros(3), 0.0), ValueError),
    ("replace with strings", lambda p: p.replace(0, ["a"] * 4, 0.0), TypeError),
    ("immigrate a 1-D array", lambda p: p.immigrate(np.zeros(4)), ValueError),
    ("immigrate too many", lambda p: p.immigrate(np.zeros((7, 4))), ValueError),
    ("immigrate genes of another kind", lambda p: p.immigrate(np.zeros((1, 4), dtype=complex)),
     TypeError),
    ("immigrate with scores of another count", lambda p: p.immigrate(np.zeros((2, 4)), [1.0]),
     ValueError),
    ("immigrate ragged rows", lambda p: p.immigrate([[0.0], [0.0, 1.0]]), ValueError),
    ("run without a rule", lambda p: p.run(), ValueError),
    ("run with a rule object and keywords", lambda p: p.run(vorel.StopRules(max_generations=1),
                                                            max_generations=2), TypeError),
    ("run with negative evaluations", lambda p: p.run(max_evaluations=-5), ValueError),
    ("configure a bad rate", lambda p: p.configure(crossover_rate=-0.5), ValueError),
    ("settings of the wrong type", lambda p: setattr(p, "settings", 3), TypeError),
    ("load a missing file", lambda p: p.load("/nonexistent/vorel.ckpt"), vorel.CheckpointError),
    ("restore garbage", lambda p: p.restore(b"\x00" * 64), vorel.CheckpointError),
    ("restore another shape", lambda p: p.restore(build(size=5).checkpoint()),
     vorel.CheckpointError),
    ("restore another gene type",
     lambda p: p.restore(vorel.Population(6, 4, lambda x: 0.0, dtype=bool).checkpoint()),
     vorel.CheckpointError),
]


@pytest.mark.parametrize("what,call,error", CALLS, ids=[c[0] for c in CALLS])
def test_calls_refuse_and_change_nothing(what, call, error):
    pop = build()
    before = (pop.genes.tobytes(), pop.scores.tobytes(), pop.generations, pop.evaluations)
    with pytest.raises(error):
        call(pop)
    assert (pop.genes.tobytes(), pop.scores.tobytes(), pop.generations,
            pop.evaluations) == before


GARBAGE = [None, -1, 0, 2**31, 2**63, -2**63, 1.5, math.nan, math.inf, -math.inf, "", "x",
           b"\xff", [], [1, 2], [[1], [2, 3]], {}, object(), np.zeros(0), np.zeros((2, 2)),
           np.array([math.nan]), np.array(["a"]), np.int64(3), np.float32(0.5), True,
           vorel.Crossover.uniform, vorel.Objective.minimise, lambda *a: None, vorel.FlipBit(),
           vorel.tournament(2), vorel.Bounds(0.0, 1.0)]
KEYWORDS = ["size", "length", "fitness", "batch_fitness", "init", "crossover", "mutation",
            "seed", "crossover_rate", "mutation_rate", "selection", "objective", "elites",
            "rescore_unchanged", "scoring_threads", "dtype"]


def test_seeded_garbage_in_every_argument_raises_or_builds():
    rng = random.Random(2024)
    for _ in range(600):
        changes = {k: rng.choice(GARBAGE) for k in rng.sample(KEYWORDS, rng.randint(1, 3))}
        try:
            pop = build(**changes)
        except ERRORS:
            continue
        # What was accepted must run (a fitness may return garbage: an error too).
        try:
            pop.run(max_generations=2)
        except ERRORS:
            pass


def test_seeded_garbage_in_every_method_raises_or_works(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # save() of a garbage name that is a valid path writes here
    rng = random.Random(7)
    pop = build()
    methods = [
        lambda a, b: pop.replace(a, b, 0.0), lambda a, b: pop.immigrate(a, b),
        # Each run has a rule of its own that ends it, whatever the garbage allows.
        lambda a, b: pop.run(a), lambda a, b: pop.run(target=a, stall_generations=b, max_generations=3),
        lambda a, b: pop.run(max_evaluations=a, time_limit=b, max_generations=3),
        lambda a, b: pop.run(max_generations=a, observer=b, time_limit=1.0),
        lambda a, b: pop.configure(elites=a), lambda a, b: pop.configure(selection=a),
        lambda a, b: pop.restore(a), lambda a, b: pop.save(a),
        lambda a, b: vorel.Bounds(a, b), lambda a, b: vorel.NativeFitness(a, b),
        lambda a, b: vorel.StopRules(stall_generations=a, observer=b),
    ]
    for _ in range(600):
        a, b = rng.choice(GARBAGE), rng.choice(GARBAGE)
        try:
            rng.choice(methods)(a, b)
        except ERRORS:
            pass
    assert pop.generations >= 0
