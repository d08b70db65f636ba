"""DEAP's genetic algorithm on the problems of the quality benchmark, at the
budgets and seeds vorel_quality runs them with, as a CSV for its
--peer-results:

    /usr/bin/python3 bench/quality/deap_runs.py [--quick] [--seeds N] [--jobs J] > deap.csv

Every problem runs eaSimple's generation (tournament selection, varAnd's
crossover and mutation, the offspring replacing the population) with DEAP's
own operators at the rates of its documentation's examples, once with
tournaments of 3 and once of 8. Only the individuals whose fitness varAnd
invalidated are scored; a run stops before the generation whose scoring
would exceed the budget. The measure is that of the best individual ever
scored (a HallOfFame of one), as the problem defines it.
"""

import argparse
import csv
import math
import multiprocessing
import os
import random
import sys
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

import numpy as np

try:
    from deap import algorithms, base, creator, tools
except ImportError:  # pragma: no cover
    sys.exit("deap_runs.py: DEAP is missing (Debian: python3-deap)")

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "data")

# Every library of the benchmark runs a population of 100.
POPULATION = 100
# eaSimple's probabilities in DEAP's examples: a pair is mated with 0.5, an
# individual mutated with 0.2.
CXPB, MUTPB = 0.5, 0.2
# The per-gene rates of the examples: bit flips and index shuffles 0.05,
# polynomial mutation of reals 1 / dimension, SBX and polynomial eta 20.
BIT_RATE = SHUFFLE_RATE = 0.05
ETA = 20.0
TOURNAMENTS = (3, 8)
QUICK_DIVISOR = 20

creator.create("FitnessMin", base.Fitness, weights=(-1.0,))
creator.create("FitnessMax", base.Fitness, weights=(1.0,))
creator.create("MinIndividual", list, fitness=creator.FitnessMin)
creator.create("MaxIndividual", list, fitness=creator.FitnessMax)


class InputError(Exception):
    """Bad input: a problem list, an instance file or an argument, named in
    the message."""


@dataclass
class Problem:
    """One problem of the suite as DEAP runs it."""

    name: str
    family: str  # permutation, real_valued or binary
    size: int  # genes per individual
    budget: int  # fitness evaluations allowed, the first population's included
    # Scores of a batch of individuals (one per row), lower is better unless
    # maximise.
    fitness: Callable[[np.ndarray], np.ndarray]
    # The benchmark's measure of one individual, lower is better.
    measure: Callable[[np.ndarray], float]
    maximise: bool = False
    lower: Optional[np.ndarray] = None  # real_valued only
    upper: Optional[np.ndarray] = None
    extra: dict = field(default_factory=dict)


# --- the functions, on a batch of points (one per row) -------------------------


def rastrigin(x):
    return 10.0 * x.shape[1] + (x * x - 10.0 * np.cos(2.0 * math.pi * x)).sum(axis=1)


def rosenbrock(x):
    a = x[:, 1:] - x[:, :-1] ** 2
    b = 1.0 - x[:, :-1]
    return (100.0 * a * a + b * b).sum(axis=1)


def ackley(x):
    d = x.shape[1]
    squares = (x * x).sum(axis=1)
    cosines = np.cos(2.0 * math.pi * x).sum(axis=1)
    value = -20.0 * np.exp(-0.2 * np.sqrt(squares / d)) - np.exp(cosines / d) + 20.0 + math.e
    return np.maximum(0.0, value)


def griewank(x):
    divisors = np.sqrt(np.arange(1, x.shape[1] + 1, dtype=float))
    return 1.0 + (x * x).sum(axis=1) / 4000.0 - np.cos(x / divisors).prod(axis=1)


def schwefel(x):
    return 418.9829 * x.shape[1] - (x * np.sin(np.sqrt(np.abs(x)))).sum(axis=1)


FUNCTIONS = {
    "Rastrigin": (rastrigin, -5.12, 5.12),
    "Rosenbrock": (rosenbrock, -5.0, 10.0),
    "Ackley": (ackley, -32.768, 32.768),
    "Griewank": (griewank, -600.0, 600.0),
    "Schwefel": (schwefel, -500.0, 500.0),
}


# --- the problems ------------------------------------------------------------------


def real_problem(name, function, lower, upper, budget):
    """A function to minimise over the box [lower, upper]; measure: f."""
    lower = np.asarray(lower, dtype=float)
    upper = np.asarray(upper, dtype=float)
    return Problem(name, "real_valued", len(lower), budget, function,
                   lambda x: float(function(np.asarray([x], dtype=float))[0]),
                   lower=lower, upper=upper)


def euc_2d(xy):
    """TSPLIB's EUC_2D distances between every pair of rows of xy: the
    Euclidean distance rounded to the nearest whole number."""
    delta = xy[:, None, :] - xy[None, :, :]
    return np.floor(np.sqrt((delta * delta).sum(axis=2)) + 0.5).astype(np.int64)


def tour_problem(name, distance, optimum, budget):
    """A closed tour of every city to minimise; measure: per cent above
    `optimum` (the optimum, or a reference length)."""

    def lengths(tours):
        return distance[tours, np.roll(tours, -1, axis=1)].sum(axis=1)

    def measure(tour):
        return 100.0 * (int(lengths(np.asarray([tour]))[0]) - optimum) / optimum

    return Problem(name, "permutation", len(distance), budget, lengths, measure,
                   extra={"optimum": optimum})


def knapsack_problem(name, weight, value, capacity, optimum, budget):
    """A 0/1 knapsack scored as vorel_quality scores it: the packed value, an
    overweight packing's value / (10 x excess weight), maximised; measure:
    per cent below `optimum`, 100 for an overweight packing."""
    weight = np.asarray(weight, dtype=np.int64)
    value = np.asarray(value, dtype=np.int64)

    def scores(x):
        w, v = x @ weight, x @ value
        over = w - capacity
        return np.where(over <= 0, v, v / (10.0 * np.maximum(over, 1)))

    def measure(x):
        x = np.asarray(x, dtype=np.int64)
        if x @ weight > capacity:
            return 100.0
        return 100.0 * (optimum - int(x @ value)) / optimum

    return Problem(name, "binary", len(weight), budget, scores, measure, maximise=True,
                   extra={"capacity": capacity, "optimum": optimum})


# --- DEAP's GA -----------------------------------------------------------------------


def toolbox_for(problem, tournament):
    """DEAP's operators for the problem's family, as its examples register
    them."""
    tb = base.Toolbox()
    individual = creator.MaxIndividual if problem.maximise else creator.MinIndividual
    n = problem.size
    if problem.family == "permutation":
        tb.register("indices", random.sample, range(n), n)
        tb.register("individual", tools.initIterate, individual, tb.indices)
        tb.register("mate", tools.cxOrdered)
        tb.register("mutate", tools.mutShuffleIndexes, indpb=SHUFFLE_RATE)
    elif problem.family == "real_valued":
        low, up = problem.lower.tolist(), problem.upper.tolist()
        tb.register("individual", lambda: individual(random.uniform(a, b) for a, b in zip(low, up)))
        tb.register("mate", tools.cxSimulatedBinaryBounded, eta=ETA, low=low, up=up)
        tb.register("mutate", tools.mutPolynomialBounded, eta=ETA, low=low, up=up, indpb=1.0 / n)
    else:
        tb.register("bit", random.randint, 0, 1)
        tb.register("individual", tools.initRepeat, individual, tb.bit, n)
        tb.register("mate", tools.cxTwoPoint)
        tb.register("mutate", tools.mutFlipBit, indpb=BIT_RATE)
    tb.register("select", tools.selTournament, tournsize=tournament)
    return tb


def score(problem, individuals):
    """Scores the individuals in one batch; returns how many."""
    if individuals:
        dtype = float if problem.family == "real_valued" else np.int64
        values = problem.fitness(np.asarray(individuals, dtype=dtype))
        for individual, v in zip(individuals, values.tolist()):
            individual.fitness.values = (v,)
    return len(individuals)


def run(problem, tournament, seed):
    """One run of eaSimple's loop within the problem's budget; returns the
    best individual's measure, the evaluations and the wall time."""
    start = time.perf_counter()
    random.seed(seed)
    tb = toolbox_for(problem, tournament)
    population = [tb.individual() for _ in range(POPULATION)]
    evaluations = score(problem, population)
    best = tools.HallOfFame(1)
    best.update(population)
    while True:
        offspring = algorithms.varAnd(tb.select(population, len(population)), tb, CXPB, MUTPB)
        invalid = [i for i in offspring if not i.fitness.valid]
        if evaluations + len(invalid) > problem.budget:
            break
        evaluations += score(problem, invalid)
        best.update(offspring)
        population[:] = offspring
    return problem.measure(best[0]), evaluations, time.perf_counter() - start


# --- the suite of problems.hpp -------------------------------------------------------


def splitmix64(seed):
    state = seed
    mask = (1 << 64) - 1
    while True:
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        yield z ^ (z >> 31)


def knapsack_optimum(weight, value, capacity):
    best = np.zeros(capacity + 1, dtype=np.int64)
    for w, v in zip(weight, value):
        best[w:] = np.maximum(best[w:], best[:capacity + 1 - w] + v)
    return int(best[capacity])


def read_tsplib(tsp_path):
    """The EUC_2D distances of a TSPLIB file and the length of the tour in
    the .opt.tour beside it."""
    with open(tsp_path) as f:
        text = f.read()
    rows = text.split("NODE_COORD_SECTION")[1].split("EOF")[0].split()
    xy = np.array(rows, dtype=float).reshape(-1, 3)[:, 1:]
    with open(tsp_path[:-len(".tsp")] + ".opt.tour") as f:
        tour = f.read().split("TOUR_SECTION")[1].split("-1")[0].split()
    tour = np.array([int(c) - 1 for c in tour])
    distance = euc_2d(xy)
    return distance, int(distance[tour, np.roll(tour, -1)].sum())


def builtin_suite(divisor):
    distance, optimum = read_tsplib(os.path.join(DATA, "berlin52.tsp"))
    suite = [tour_problem("berlin52", distance, optimum, 2000000 // divisor)]
    for name, (f, lower, upper) in FUNCTIONS.items():
        for d in (10, 30):
            suite.append(real_problem(f"{name} {d}-D", f, [lower] * d, [upper] * d,
                                      200000 // divisor))
    draws = splitmix64(2026)
    weight, value = [], []
    for _ in range(100):
        weight.append(10 + next(draws) % 91)
        value.append(10 + next(draws) % 91)
    capacity = sum(weight) // 2
    suite.append(knapsack_problem("knapsack 100", weight, value, capacity,
                                  knapsack_optimum(weight, value, capacity), 100000 // divisor))
    return suite


# --- the command line ------------------------------------------------------------------

LIBRARIES = [(f"DEAP eaSimple, tournament {t}", t) for t in TOURNAMENTS]
SUITE = []


def task(job):
    p, library, seed = job
    problem = SUITE[p]
    measure, evaluations, seconds = run(problem, LIBRARIES[library][1], seed)
    return problem.name, LIBRARIES[library][0], seed, measure, evaluations, seconds


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", type=int, default=None, help="seeds 1 to N (default 11)")
    parser.add_argument("--quick", action="store_true",
                        help=f"budgets / {QUICK_DIVISOR}, 2 seeds unless --seeds is given")
    parser.add_argument("--only", default="", help="only the problems whose name contains TEXT")
    parser.add_argument("--jobs", type=int, default=1, help="runs at a time (default 1)")
    args = parser.parse_args(argv)
    seeds = args.seeds or (2 if args.quick else 11)
    SUITE[:] = [p for p in builtin_suite(QUICK_DIVISOR if args.quick else 1)
                if args.only in p.name]
    jobs = [(p, library, seed) for p in range(len(SUITE)) for library in range(len(LIBRARIES))
            for seed in range(1, seeds + 1)]
    out = csv.writer(sys.stdout, lineterminator="\n")
    out.writerow(["problem", "library", "seed", "measure", "evaluations", "seconds"])
    with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
        for row in pool.imap(task, jobs):
            name, library, seed, measure, evaluations, seconds = row
            out.writerow([name, library, seed, repr(measure), evaluations, f"{seconds:.3f}"])
            sys.stdout.flush()
            print(f"{name}, seed {seed}, {library}: {measure:.4g} in {seconds:.3f} s",
                  file=sys.stderr)


if __name__ == "__main__":
    main()
