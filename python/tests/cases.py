"""The problems that python/tests/digest.cpp runs in C++, built with the module
with the same seeds, operators and settings, and the same digest of every
generation they make."""

import numpy as np

import vorel


def fnv1a(h, data):
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


FNV_START = 14695981039346656037


def add_generation(h, engine):
    if isinstance(engine, vorel.Islands):
        for i in range(engine.island_count):
            h = fnv1a(h, engine.island_genes(i).tobytes())
            h = fnv1a(h, engine.island_scores(i).tobytes())
        return h
    if isinstance(engine, vorel.PopulationMT):
        for t in range(engine.tribe_count):
            h = fnv1a(h, engine.tribe_genes(t).tobytes())
            h = fnv1a(h, engine.tribe_scores(t).tobytes())
        return h
    h = fnv1a(h, engine.genes.tobytes())
    return fnv1a(h, engine.scores.tobytes())


def run(engine, generations):
    """Cycles `engine` and returns the digest as digest.cpp prints it."""
    h = FNV_START
    for _ in range(generations):
        engine.cycle()
        h = add_generation(h, engine)
    return f"{h:016x}"


def sphere(x):
    s = 0.0
    for v in x.tolist():
        s += v * v
    return s


def onemax():
    return vorel.Population(
        60, 100, lambda x: int(x.sum()), dtype=np.bool_, seed=7,
        crossover=vorel.Crossover.two_point, mutation_rate=0.01)


def sphere_case():
    box = vorel.Bounds(-5.0, 5.0)
    return vorel.Population(
        40, 10, sphere, dtype=np.float64, seed=11,
        init=vorel.UniformInBounds(box), crossover=vorel.SimulatedBinaryCrossover(box),
        mutation=vorel.PolynomialMutation(box), selection=vorel.tournament(3),
        objective=vorel.Objective.minimise, elites=2, mutation_rate=0.1)


def blend():
    box = vorel.Bounds([-1, -2, -3, -4, -5], [1, 2, 3, 4, 5])
    return vorel.Population(
        30, 5, lambda x: -sphere(x), dtype=np.float32, seed=13,
        init=vorel.UniformInBounds(box), crossover=vorel.BlendCrossover(box, alpha=0.3),
        mutation=vorel.GaussianMutation(box, sigma=0.05), mutation_rate=0.2,
        crossover_rate=0.9)


def tour_length(c):
    c = c.astype(np.int64)
    return float((np.abs(np.diff(c)) * (np.arange(len(c) - 1) % 3 + 1)).sum())


def tour():
    return vorel.Population(
        40, 12, tour_length, dtype=np.int32, seed=17,
        init=vorel.RandomPermutation(), crossover=vorel.PartiallyMappedCrossover(),
        mutation=vorel.SwapMutation(), selection=vorel.linear_rank(1.5),
        objective=vorel.Objective.minimise, mutation_rate=0.3)


def integers():
    return vorel.Population(
        25, 8, lambda x: -float(((x.astype(np.int64) - 3) ** 2).sum()), dtype=np.int32,
        seed=19, init=vorel.UniformIntegers(-10, 10), mutation=vorel.RandomResetMutation(-10, 10),
        selection=vorel.stochastic_universal(vorel.Scaling.rank), rescore_unchanged=False,
        crossover=vorel.Crossover.uniform, mutation_rate=0.05)


def tribes():
    return vorel.PopulationMT(
        3, 30, 64, lambda x: int(x.sum()), dtype=np.bool_, seed=5, migration_interval=5,
        migrants=2, mutation_rate=0.02, threads=2)


def islands():
    box = vorel.Bounds(-3.0, 3.0)
    return vorel.Islands(
        3, 20, 6, sphere, dtype=np.float64, seed=23, init=vorel.UniformInBounds(box),
        crossover=vorel.SimulatedBinaryCrossover(box), mutation=vorel.PolynomialMutation(box),
        selection=vorel.tournament(2), objective=vorel.Objective.minimise, mutation_rate=0.2,
        migration=vorel.Migration(interval=4, migrants=2), threads=2)


CASES = {
    "onemax": onemax,
    "sphere": sphere_case,
    "blend": blend,
    "tour": tour,
    "integers": integers,
    "tribes": tribes,
    "islands": islands,
}
