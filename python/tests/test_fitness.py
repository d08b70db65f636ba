"""Fitness three ways (per chromosome, batch, compiled), exceptions that come
out with their traceback and leave the object as it was, and the GIL."""

import ctypes
import signal
import threading
import time
import traceback

import numpy as np
import pytest

import vorel

BOX = vorel.Bounds(-3.0, 3.0)
REAL = dict(dtype=np.float64, init=vorel.UniformInBounds(BOX), mutation=vorel.GaussianMutation(BOX),
            mutation_rate=0.2)


def py_sphere(x):
    s = 0.0
    for v in x.tolist():
        s += v * v
    return s


def build(size=20, length=5, **kw):
    kw = {**REAL, "seed": 4, **kw}
    return vorel.Population(size, length, **kw)


def test_a_batch_fitness_scores_each_generation_in_one_call():
    calls = []

    def batch(genes):
        calls.append(genes.shape)
        return np.array([py_sphere(g) for g in genes])

    pop = build(batch_fitness=batch)
    assert calls == [(1, 5)] * 20  # the first generation: one by one
    calls.clear()
    pop.run(max_generations=3)
    assert calls == [(20, 5)] * 3
    # The same run as a per-chromosome fitness makes.
    other = build(fitness=py_sphere)
    other.run(max_generations=3)
    assert np.array_equal(pop.genes, other.genes)
    assert np.array_equal(pop.scores, other.scores)


@pytest.mark.parametrize("settings", [dict(selection=vorel.tournament(2)),
                                      dict(objective=vorel.Objective.minimise, elites=2),
                                      dict(rescore_unchanged=False, crossover_rate=0.3)])
def test_a_batch_fitness_under_search_settings_scores_the_bred_children_at_once(settings):
    calls = []

    def batch(genes):
        calls.append(len(genes))
        return (genes * genes).sum(axis=1)

    pop = build(batch_fitness=batch, **settings)
    calls.clear()
    pop.run(max_generations=4)
    other = build(fitness=py_sphere, **settings)
    other.run(max_generations=4)
    assert len(calls) == 4 and max(calls) <= 20
    assert pop.evaluations == other.evaluations == 20 + sum(calls)
    assert np.array_equal(pop.genes, other.genes)


def state(pop):
    """What a tribe shows: a cycle that raises leaves it all as it was (the
    thread's generator, which checkpoints also hold, has moved on)."""
    return (pop.genes.tobytes(), pop.scores.tobytes(), pop.generations, pop.evaluations,
            pop.all_time_best.tobytes())


@pytest.mark.parametrize("result,error", [
    (lambda g: np.zeros(len(g) + 1), ValueError),
    (lambda g: np.zeros((len(g), 1)), ValueError),
    (lambda g: "scores", TypeError),
    (lambda g: None, ValueError),
    (lambda g: [object()] * len(g), TypeError),
])
def test_a_batch_result_of_the_wrong_shape_is_refused(result, error):
    pop = build(batch_fitness=lambda g: (g * g).sum(axis=1) if len(g) == 1 else result(g))
    before = state(pop)
    with pytest.raises(error):
        pop.cycle()
    assert state(pop) == before


def test_compiled_fitness_through_ctypes(native_library):
    lib = native_library
    per = vorel.NativeFitness(lib.sphere)
    batch = vorel.NativeFitness(lib.sphere_batch, batch=True)
    runs = []
    for kw in (dict(fitness=per), dict(batch_fitness=batch), dict(fitness=py_sphere),
               dict(fitness=vorel.NativeFitness(ctypes.cast(lib.sphere, ctypes.c_void_p).value))):
        pop = build(**kw)
        pop.run(max_generations=4)
        runs.append((pop.genes, pop.scores))
    for genes, scores in runs[1:]:
        assert np.array_equal(genes, runs[0][0]) and np.array_equal(scores, runs[0][1])


def test_compiled_fitness_through_a_capsule_and_a_ctypes_callback(native_library):
    new_capsule = ctypes.pythonapi.PyCapsule_New
    new_capsule.restype = ctypes.py_object
    new_capsule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    capsule = new_capsule(ctypes.cast(native_library.onemax, ctypes.c_void_p).value,
                          b"vorel.fitness", None)
    kind = ctypes.CFUNCTYPE(ctypes.c_float, ctypes.POINTER(ctypes.c_bool), ctypes.c_int)
    callback = kind(lambda x, n: float(sum(x[i] for i in range(n))))
    fitnesses = (vorel.NativeFitness(capsule), vorel.NativeFitness(callback))
    del callback  # the NativeFitness keeps it alive
    runs = []
    for fitness in fitnesses:
        pop = vorel.Population(20, 16, fitness, dtype=bool, seed=5)
        pop.run(max_generations=5)
        runs.append(pop.genes)
    assert np.array_equal(runs[0], runs[1])


def test_a_native_fitness_runs_without_the_gil(native_library):
    pop = build(size=200, length=200, fitness=vorel.NativeFitness(native_library.sphere))
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    time.sleep(0.01)
    before = len(ticks)
    pop.run(time_limit=0.3)
    during = len(ticks) - before
    stop.set()
    t.join()
    assert during > 20  # the other thread ran while the engine did


class Boom(Exception):
    pass


def failing_after(count, fn):
    calls = [0]

    def f(*args):
        calls[0] += 1
        if calls[0] > count:
            raise Boom("from the callback")
        return fn(*args)

    return f


@pytest.mark.parametrize("where", ["fitness", "batch_fitness", "crossover", "mutation",
                                   "observer"])
@pytest.mark.parametrize("multi", [False, True])
def test_an_exception_comes_out_with_its_traceback_and_leaves_the_object_unchanged(where, multi):
    kw = dict(REAL, seed=6)
    fitness = py_sphere
    extra = {}
    if where == "fitness":
        kw["fitness"] = failing_after(20 if not multi else 40, fitness)
    elif where == "batch_fitness":
        kw["batch_fitness"] = failing_after(20 if not multi else 40,
                                            lambda g: (g * g).sum(axis=1))
    else:
        kw["fitness"] = fitness
    if where == "crossover":
        kw["crossover"] = failing_after(0, lambda a, b: None)
        kw["crossover_rate"] = 1.0
    if where == "mutation":
        kw["mutation"] = failing_after(0, lambda c: None)
        kw["mutation_rate"] = 1.0
    if where == "observer":
        extra["observer"] = failing_after(0, lambda s: True)
    pop = vorel.PopulationMT(2, 20, 5, **kw) if multi else vorel.Population(20, 5, **kw)
    before = state(pop) if not multi else pop.generations
    with pytest.raises(Boom) as raised:
        pop.run(max_generations=5, **extra)
    frames = [f.name for f in traceback.extract_tb(raised.value.__traceback__)]
    assert frames[-1] == "f"  # the callback's own frame
    if where == "observer":
        assert pop.generations == 1  # the cycle before it stands
    elif multi:
        assert pop.generations == before  # every other tribe completed its cycle
    else:
        assert state(pop) == before
    pop.configure(crossover_rate=0.0, mutation_rate=0.0)


def test_the_object_refuses_its_own_callbacks():
    holder = {}

    def fitness(x):
        if "pop" in holder:
            holder["pop"].cycle()
        return 0.0

    pop = build(fitness=fitness)
    holder["pop"] = pop
    with pytest.raises(RuntimeError, match="in use"):
        pop.cycle()
    assert pop.generations == 0


def test_ctrl_c_stops_a_long_run(native_library):
    pop = build(size=100, length=100, fitness=vorel.NativeFitness(native_library.sphere))
    main = threading.get_ident()
    timer = threading.Timer(0.1, lambda: signal.pthread_kill(main, signal.SIGINT))
    timer.start()
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        pop.run(time_limit=60.0)
    assert time.monotonic() - start < 30
    timer.join()
    assert pop.generations > 0


@pytest.mark.parametrize("engine", ["PopulationMT", "Islands"])
def test_tribes_and_islands_score_each_generation_in_one_batch(engine):
    calls = []

    def batch(genes):
        calls.append(len(genes))
        return (genes * genes).sum(axis=1)

    make = getattr(vorel, engine)
    kw = dict(REAL, seed=8, threads=2, objective=vorel.Objective.minimise)
    pop = make(3, 10, 5, batch_fitness=batch, **kw)
    calls.clear()
    pop.run(max_generations=4)
    assert calls == [10] * 12
    plain = make(3, 10, 5, fitness=py_sphere, **kw)
    plain.run(max_generations=4)
    assert pop.evaluations == plain.evaluations
    assert np.array_equal(pop.best, plain.best)


def test_scoring_threads_give_the_serial_run(native_library):
    runs = []
    for fitness, threads in ((py_sphere, 1), (py_sphere, 3),
                             (vorel.NativeFitness(native_library.sphere), 4)):
        pop = build(size=40, fitness=fitness, scoring_threads=threads,
                    selection=vorel.tournament(2))
        pop.run(max_generations=5)
        runs.append((pop.genes, pop.scores))
    for genes, scores in runs[1:]:
        assert np.array_equal(genes, runs[0][0]) and np.array_equal(scores, runs[0][1])
