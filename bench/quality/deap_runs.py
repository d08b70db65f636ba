"""DEAP's genetic algorithm on every problem of vorel_quality, at the same
budgets, seeds and functions, as the CSV rows its --peer-results merges:

    /usr/bin/python3 bench/quality/deap_runs.py build/bin/vorel_quality > deap.csv
    build/bin/vorel_quality --seeds 11 --peer-results deap.csv

The problems are those vorel_quality writes with --write-instances (run
here into a temporary folder, or read from a folder given instead of the
program); their functions are evaluated here with numpy, a generation at a
time. Each runs eaSimple's generation (tournament selection, varAnd's
crossover and mutation, the offspring replacing the population) with DEAP's
own operators at the rates of its documentation's examples, with tournaments
of 3 and of 8. Only the individuals whose fitness varAnd invalidated are
scored, and a run stops before the generation whose scoring would exceed
the budget. The measure is that of the best individual ever scored (a
HallOfFame of one). --check compares the functions with problems.hpp's
formulas, written out here point by point, instead of running.
"""

import argparse
import math
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

import numpy as np

try:
    from deap import algorithms, base, creator, tools
except ImportError:  # pragma: no cover
    sys.exit("deap_runs.py: DEAP is missing (Debian: python3-deap)")

# Every library of the benchmark runs a population of 100.
POPULATION = 100
# eaSimple's probabilities in DEAP's examples: a pair is mated with 0.5, an
# individual mutated with 0.2.
CXPB, MUTPB = 0.5, 0.2
# The per-gene rates of the examples: bit flips and index shuffles 0.05,
# polynomial mutation of reals 1 / dimension; SBX and polynomial eta 20.
BIT_RATE = SHUFFLE_RATE = 0.05
ETA = 20.0
TOURNAMENTS = (3, 8)
# --quick takes vorel_quality --quick's problems and caps their budgets, so
# that the largest tours take seconds in DEAP.
QUICK_BUDGET = 2000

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
    family: str  # continuous, binary or permutation
    size: int  # genes per individual
    budget: int  # fitness evaluations allowed, the first population's included
    # Scores of a batch of individuals (one per row), lower is better unless
    # maximise.
    fitness: Callable[[np.ndarray], np.ndarray]
    # The benchmark's measure of one individual, lower is better.
    measure: Callable[[np.ndarray], float]
    maximise: bool = False
    lower: Optional[np.ndarray] = None  # continuous only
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


def ellipsoid(x):
    d = x.shape[1]
    return (1e6 ** (np.arange(d) / (d - 1)) * x * x).sum(axis=1)


def lunacek(x):
    d = x.shape[1]
    mu0 = 2.5
    s = 1.0 - 1.0 / (2.0 * math.sqrt(d + 20.0) - 8.2)
    mu1 = -math.sqrt((mu0 * mu0 - 1.0) / s)
    first = ((x - mu0) ** 2).sum(axis=1)
    second = d + s * ((x - mu1) ** 2).sum(axis=1)
    ripples = (1.0 - np.cos(2.0 * math.pi * (x - mu0))).sum(axis=1)
    return np.minimum(first, second) + 10.0 * ripples


def transformed(function, rotation, shift, offset):
    """function of z = R (x - o) + offset, R a row-major d x d rotation (None:
    none), o a shift (None: none)."""

    def value(x):
        z = x if shift is None else x - shift
        if rotation is not None:
            z = z @ rotation.T
        return function(z + offset)

    return value


# By the names the instance files give them.
FUNCTIONS = {
    "Rastrigin": rastrigin,
    "Rosenbrock": rosenbrock,
    "Ackley": ackley,
    "Griewank": griewank,
    "Schwefel": schwefel,
    "ellipsoid": ellipsoid,
    "Lunacek bi-Rastrigin": lunacek,
}


# --- the problems ------------------------------------------------------------------


def real_problem(name, function, lower, upper, budget):
    """A function to minimise over the box [lower, upper]; measure: f."""
    lower = np.asarray(lower, dtype=float)
    upper = np.asarray(upper, dtype=float)
    return Problem(name, "continuous", len(lower), budget, function,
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


def trap_problem(name, blocks, budget):
    """Concatenated deceptive traps of 5 bits, maximised: a block with u bits
    set scores 5 when u = 5 and 4 - u otherwise; measure: per cent below the
    optimum 5 x blocks."""

    def scores(x):
        u = x.reshape(len(x), blocks, 5).sum(axis=2)
        return np.where(u == 5, 5, 4 - u).sum(axis=1)

    def measure(x):
        optimum = 5 * blocks
        return 100.0 * (optimum - int(scores(np.asarray([x], dtype=np.int64))[0])) / optimum

    return Problem(name, "binary", 5 * blocks, budget, scores, measure, maximise=True)


# --- DEAP's GA -----------------------------------------------------------------------


def clone(individual):
    """What the toolbox's default clone (copy.deepcopy) makes of an individual
    of plain numbers, without deepcopy's walk over every gene, which takes
    most of a long tour's time."""
    twin = type(individual)(individual)
    twin.fitness.wvalues = individual.fitness.wvalues
    return twin


def toolbox_for(problem, tournament):
    """DEAP's operators for the problem's family, as its examples register
    them."""
    tb = base.Toolbox()
    tb.register("clone", clone)
    individual = creator.MaxIndividual if problem.maximise else creator.MinIndividual
    n = problem.size
    if problem.family == "permutation":
        tb.register("indices", random.sample, range(n), n)
        tb.register("individual", tools.initIterate, individual, tb.indices)
        tb.register("mate", tools.cxOrdered)
        tb.register("mutate", tools.mutShuffleIndexes, indpb=SHUFFLE_RATE)
    elif problem.family == "continuous":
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
        dtype = float if problem.family == "continuous" else np.int64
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


# --- the instance files of vorel_quality --write-instances ---------------------------

FAMILIES = ("continuous", "binary", "permutation")
# The keywords each kind of file may hold besides COMMON's.
KEYS = {
    "continuous": ("function", "lower", "upper", "offset", "shift", "rotation"),
    "knapsack": ("kind", "capacity", "optimum", "weights", "values"),
    "trap-5": ("kind", "blocks"),
    "permutation": ("optimum", "reference", "coordinates"),
}
COMMON = ("name", "family", "size", "budget", "measure")
# The keywords followed by `size` lines of numbers.
BLOCKS = ("rotation", "coordinates")


class Fields:
    """The keywords of one instance file and their values, read line by line;
    every fault an InputError naming the file and line."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, encoding="utf-8") as f:
                self.lines = f.read().split("\n")
            if self.lines[-1] == "":
                self.lines.pop()
        except (OSError, UnicodeDecodeError) as e:
            raise InputError(f"{path}: cannot be read ({e})") from None
        self.values, self.where = {}, {}
        number = 0
        while number < len(self.lines):
            line = self.lines[number]
            number += 1
            if not line.strip():
                continue
            key, _, rest = line.partition(" ")
            if key in self.values:
                raise self.error(number, f"a second '{key}' line")
            self.values[key], self.where[key] = rest, number
            if key in BLOCKS:
                if rest:
                    raise self.error(number, f"'{key}' takes no value on its own line")
                size = self.whole("size", 1)
                self.values[key] = self.lines[number:number + size]
                if len(self.values[key]) < size:
                    raise self.error(number, f"'{key}' needs {size} lines after it")
                number += size

    def error(self, line, what):
        return InputError(f"{self.path}:{line}: {what}")

    def text(self, key):
        if key not in self.values:
            raise InputError(f"{self.path}: no '{key}' line")
        if not self.values[key]:
            raise self.error(self.where[key], f"'{key}' has no value")
        return self.values[key]

    def numbers(self, key, count, kind=float, row=None, line=None):
        """`count` numbers of `kind` from the key's value (or `row` of its
        block, on `line`)."""
        text = self.text(key) if row is None else row
        line = self.where[key] if line is None else line
        try:
            v = np.array([kind(t) for t in text.split(" ")], dtype=float)
        except ValueError:
            raise self.error(line, f"'{key}' needs {count} {kind.__name__} numbers "
                                   f"separated by single spaces, not '{text}'") from None
        if len(v) != count or not np.all(np.isfinite(v)):
            raise self.error(line, f"'{key}' needs {count} finite numbers, found "
                                   f"{len(v)} in '{text}'")
        return v

    def number(self, key, kind=float):
        return kind(self.numbers(key, 1, kind)[0])

    def whole(self, key, least):
        v = self.number(key, int)
        if v < least:
            raise self.error(self.where[key], f"'{key}' must be {least} or more, not {v}")
        return v

    def block(self, key, columns):
        self.text(key)
        first = self.where[key]
        return np.array([self.numbers(key, columns, row=r, line=first + 1 + i)
                         for i, r in enumerate(self.values[key])])


def continuous_instance(f, name, size, budget):
    function = FUNCTIONS.get(f.text("function"))
    if function is None:
        raise f.error(f.where["function"], f"unknown function '{f.text('function')}' "
                                           f"(known: {', '.join(FUNCTIONS)})")
    lower, upper = f.number("lower"), f.number("upper")
    if not lower < upper:
        raise f.error(f.where["upper"], f"upper {upper} is not above lower {lower}")
    moved = [k for k in ("offset", "shift", "rotation") if k in f.values]
    if moved and len(moved) < 3:
        raise InputError(f"{f.path}: offset, shift and rotation go together; found only "
                         f"{', '.join(moved)}")
    if moved:
        rotation = f.block("rotation", size)
        if not np.allclose(rotation @ rotation.T, np.eye(size), atol=1e-9):
            raise f.error(f.where["rotation"], "the rotation is not orthogonal")
        function = transformed(function, rotation, f.numbers("shift", size), f.number("offset"))
    return real_problem(name, function, [lower] * size, [upper] * size, budget)


def trap_instance(f, name, size, budget):
    blocks = f.whole("blocks", 1)
    if 5 * blocks != size:
        raise f.error(f.where["blocks"], f"{blocks} blocks of 5 bits are not size {size}")
    return trap_problem(name, blocks, budget)


def knapsack_instance(f, name, size, budget):
    weight = f.numbers("weights", size, int).astype(np.int64)
    value = f.numbers("values", size, int).astype(np.int64)
    if np.any(weight < 1) or np.any(value < 0):
        raise InputError(f"{f.path}: weights must be 1 or more and values 0 or more")
    return knapsack_problem(name, weight, value, f.whole("capacity", 0), f.whole("optimum", 1),
                            budget)


def permutation_instance(f, name, size, budget):
    given = [k for k in ("optimum", "reference") if k in f.values]
    if len(given) != 1:
        raise InputError(f"{f.path}: needs one 'optimum' or 'reference' line, found "
                         f"{len(given)}")
    if size < 3:
        raise f.error(f.where["size"], f"a tour needs 3 cities or more, not {size}")
    length = f.whole(given[0], 1)
    xy = f.block("coordinates", 2)
    # As vorel's TSPLIB reader: distances then fit an int, tours a long.
    if np.abs(xy).max() > 1e8:
        raise f.error(f.where["coordinates"], "a coordinate is beyond ±1e8")
    return tour_problem(name, euc_2d(xy), length, budget)


def read_instance(path, listed):
    """The problem of one instance file, which must agree with its line of
    the index: `listed` is (name, family, size, budget)."""
    f = Fields(path)
    name, family, size, budget = listed
    for key, want in zip(COMMON, (name, family, str(size), str(budget))):
        if f.text(key) != want:
            raise f.error(f.where[key], f"{key} '{f.text(key)}' is not the index's '{want}'")
    f.text("measure")
    kind = family
    if family == "binary":
        kind = f.text("kind")
        if kind not in ("knapsack", "trap-5"):
            raise f.error(f.where["kind"], f"unknown kind '{kind}' (knapsack or trap-5)")
    for key in f.values:
        if key not in COMMON + KEYS[kind]:
            raise f.error(f.where[key], f"unknown keyword '{key}' in a {kind} instance")
    build = {"continuous": continuous_instance, "knapsack": knapsack_instance,
             "trap-5": trap_instance, "permutation": permutation_instance}[kind]
    p = build(f, name, size, budget)
    p.extra["fields"] = f
    return p


def read_index(folder):
    """The problems of a folder written by vorel_quality --write-instances:
    its index.csv (name,family,dimension_or_size,budget,file) and the files
    it names."""
    path = os.path.join(folder, "index.csv")
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as e:
        raise InputError(f"{path}: cannot be read ({e})") from None
    if lines[0] != "name,family,dimension_or_size,budget,file":
        raise InputError(f"{path}:1: expected the header "
                         "'name,family,dimension_or_size,budget,file'")
    problems, names = [], set()
    for number, line in enumerate(lines[1:], start=2):
        if not line:
            continue
        fields = line.split(",")
        if len(fields) != 5:
            raise InputError(f"{path}:{number}: expected 5 fields, found {len(fields)}")
        name, family, size, budget, file = fields
        if family not in FAMILIES:
            raise InputError(f"{path}:{number}: unknown family '{family}' "
                             f"({', '.join(FAMILIES)})")
        whole = all(t.isascii() and t.isdigit() for t in (size, budget))
        if not (whole and int(size) > 0 and int(budget) > 0):
            raise InputError(f"{path}:{number}: size '{size}' and budget '{budget}' must be "
                             "whole numbers of 1 or more")
        if not name or os.path.basename(file) != file or not file:
            raise InputError(f"{path}:{number}: an empty name or a file outside the folder")
        if name in names:
            raise InputError(f"{path}:{number}: a second row for '{name}'")
        names.add(name)
        problems.append(read_instance(os.path.join(folder, file),
                                      (name, family, int(size), int(budget))))
    if not problems:
        raise InputError(f"{path}: no problems after the header")
    return problems


# --- --check: the batch functions against problems.hpp's formulas, point by point ---


def reference_value(name, x):
    """problems.hpp's formula of function `name` at the point x (a list),
    written as its loops are."""
    d = len(x)
    if name == "Rastrigin":
        return 10.0 * d + sum(v * v - 10.0 * math.cos(2.0 * math.pi * v) for v in x)
    if name == "Rosenbrock":
        return sum(100.0 * (x[i + 1] - x[i] ** 2) ** 2 + (1.0 - x[i]) ** 2 for i in range(d - 1))
    if name == "Ackley":
        squares = sum(v * v for v in x)
        cosines = sum(math.cos(2.0 * math.pi * v) for v in x)
        return max(0.0, -20.0 * math.exp(-0.2 * math.sqrt(squares / d)) -
                   math.exp(cosines / d) + 20.0 + math.e)
    if name == "Griewank":
        return 1.0 + sum(v * v / 4000.0 for v in x) - math.prod(
            math.cos(v / math.sqrt(i + 1)) for i, v in enumerate(x))
    if name == "Schwefel":
        return 418.9829 * d - sum(v * math.sin(math.sqrt(abs(v))) for v in x)
    if name == "ellipsoid":
        return sum(1e6 ** (i / (d - 1)) * v * v for i, v in enumerate(x))
    s = 1.0 - 1.0 / (2.0 * math.sqrt(d + 20.0) - 8.2)
    mu1 = -math.sqrt((2.5 ** 2 - 1.0) / s)
    return min(sum((v - 2.5) ** 2 for v in x), d + s * sum((v - mu1) ** 2 for v in x)) + \
        10.0 * sum(1.0 - math.cos(2.0 * math.pi * (v - 2.5)) for v in x)


def reference_continuous(f, x):
    """The function of instance file f at x, moved as problems.hpp's
    transform() moves it."""
    if "rotation" in f.values:
        n = len(x)
        rotation = f.block("rotation", n).tolist()
        shift = f.numbers("shift", n).tolist()
        offset = f.number("offset")
        moved = [x[k] - shift[k] for k in range(n)]
        x = [sum(rotation[i][k] * moved[k] for k in range(n)) + offset for i in range(n)]
    return reference_value(f.text("function"), x)


def reference_binary(f, x):
    if f.text("kind") == "trap-5":
        units = [sum(x[5 * b:5 * b + 5]) for b in range(len(x) // 5)]
        return float(sum(5 if u == 5 else 4 - u for u in units))
    weight = f.numbers("weights", len(x), int).tolist()
    value = f.numbers("values", len(x), int).tolist()
    w = sum(a * b for a, b in zip(x, weight))
    v = sum(a * b for a, b in zip(x, value))
    over = w - f.number("capacity", int)
    return float(v) if over <= 0 else v / (10.0 * over)


def reference_tour(f, tour):
    xy = f.block("coordinates", 2).tolist()
    total = 0
    for i, a in enumerate(tour):
        b = tour[(i + 1) % len(tour)]
        total += int(math.floor(math.hypot(xy[a][0] - xy[b][0], xy[a][1] - xy[b][1]) + 0.5))
    return float(total)


def check_points(problem, draws, count=20):
    """`count` fixed points of the problem's space, drawn from `draws`."""
    n = problem.size
    if problem.family == "continuous":
        points = [[draws.uniform(a, b) for a, b in zip(problem.lower, problem.upper)]
                  for _ in range(count)]
        return points + [problem.lower.tolist(), problem.upper.tolist()]
    if problem.family == "binary":
        return [[draws.randint(0, 1) for _ in range(n)] for _ in range(count)] + [[1] * n, [0] * n]
    return [draws.sample(range(n), n) for _ in range(count)]


def check(problems):
    """Compares each problem's batch fitness with the reference formulas on
    fixed points, and the stated knapsack optima with dynamic programming;
    prints one line per problem and returns whether all agreed."""
    draws = random.Random(2026)
    good = True
    for p in problems:
        f = p.extra["fields"]
        reference = {"continuous": reference_continuous, "binary": reference_binary,
                     "permutation": reference_tour}[p.family]
        points = check_points(p, draws)
        dtype = float if p.family == "continuous" else np.int64
        batch = p.fitness(np.asarray(points, dtype=dtype)).tolist()
        worst = max(abs(b - reference(f, x)) / max(1.0, abs(b)) for x, b in zip(points, batch))
        notes = [f"largest relative difference {worst:.2g} over {len(points)} points"]
        ok = worst <= 1e-9
        if p.family == "binary" and "optimum" in p.extra:
            optimum = knapsack_optimum(f.numbers("weights", p.size, int).astype(int),
                                       f.numbers("values", p.size, int).astype(int),
                                       p.extra["capacity"])
            notes.append(f"optimum {p.extra['optimum']}, dynamic programming {optimum}")
            ok = ok and optimum == p.extra["optimum"]
        print(f"{'ok  ' if ok else 'FAIL'} {p.name}: {'; '.join(notes)}")
        good = good and ok
    return good


def knapsack_optimum(weight, value, capacity):
    best = np.zeros(capacity + 1, dtype=np.int64)
    for w, v in zip(weight, value):
        if w <= capacity:
            best[w:] = np.maximum(best[w:], best[:capacity + 1 - w] + v)
    return int(best[capacity])


# --- the command line ------------------------------------------------------------------

LIBRARIES = [(f"DEAP tournament {t}", t) for t in TOURNAMENTS]
# The problems of a run, set before the worker processes start (they fork).
SUITE = []


def task(job):
    p, library, seed = job
    measure, evaluations, seconds = run(SUITE[p], LIBRARIES[library][1], seed)
    return SUITE[p].name, LIBRARIES[library][0], seed, measure, evaluations, seconds


def instances(source, quick, only):
    """The problems of `source`: a folder written by --write-instances, or
    the vorel_quality program, which then writes them to a temporary one."""
    if os.path.isdir(source):
        if quick:
            raise InputError("--quick with an instance folder: write the folder with "
                             "vorel_quality --quick --write-instances DIR instead")
        return read_index(source)
    if not (os.path.isfile(source) and os.access(source, os.X_OK)):
        raise InputError(f"{source}: neither an instance folder nor the vorel_quality program")
    with tempfile.TemporaryDirectory() as folder:
        command = [source, "--write-instances", folder] + (["--quick"] if quick else [])
        done = subprocess.run(command + (["--only", only] if only else []),
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise InputError(f"{' '.join(command)} failed: {done.stderr.strip()}")
        return read_index(folder)


def arguments(argv):
    parser = argparse.ArgumentParser(
        description="DEAP's GA on the problems of vorel_quality, as CSV rows for its "
                    "--peer-results.")
    parser.add_argument("source", help="the vorel_quality program, or a folder its "
                                       "--write-instances wrote")
    parser.add_argument("--seeds", type=int, default=None, metavar="N",
                        help="seeds 1 to N (default 11, or 1 with --quick)")
    parser.add_argument("--quick", action="store_true",
                        help=f"a smoke run: vorel_quality --quick's budgets, at most "
                             f"{QUICK_BUDGET}, and 1 seed unless --seeds is given")
    parser.add_argument("--first-seed", type=int, default=1, metavar="K",
                        help="seeds K to K + N - 1 instead of 1 to N, to share a run "
                             "between processes")
    parser.add_argument("--only", default="", metavar="TEXT",
                        help="only the problems whose name contains TEXT")
    parser.add_argument("--jobs", type=int, default=1, metavar="J",
                        help="runs at a time (default 1)")
    parser.add_argument("--check", action="store_true",
                        help="compare the fitness functions with the reference formulas on "
                             "fixed points instead of running")
    args = parser.parse_args(argv)
    if args.seeds is not None and not 1 <= args.seeds <= 1000:
        parser.error(f"--seeds needs a whole number from 1 to 1000, not {args.seeds}")
    if args.first_seed < 1:
        parser.error(f"--first-seed needs 1 or more, not {args.first_seed}")
    if args.jobs < 1:
        parser.error(f"--jobs needs 1 or more, not {args.jobs}")
    return args


def main(argv=None):
    args = arguments(argv)
    try:
        problems = [p for p in instances(args.source, args.quick, args.only)
                    if args.only in p.name]
    except InputError as e:
        sys.exit(f"deap_runs.py: {e}")
    if not problems:
        sys.exit(f"deap_runs.py: --only '{args.only}' matches no problem")
    if args.check:
        sys.exit(0 if check(problems) else 1)
    if args.quick:
        for p in problems:
            p.budget = min(p.budget, QUICK_BUDGET)
    SUITE[:] = problems
    seeds = range(args.first_seed, args.first_seed + (args.seeds or (1 if args.quick else 11)))
    # Seed by seed, so that a run stopped early has every problem's first seeds.
    jobs = [(p, library, seed) for seed in seeds for p in range(len(SUITE))
            for library in range(len(LIBRARIES))]
    print("problem,library,seed,measure,evaluations,seconds", flush=True)
    with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
        for name, library, seed, measure, evaluations, seconds in pool.imap_unordered(task, jobs):
            print(f"{name},{library},{seed},{measure!r},{evaluations},{seconds:.3f}", flush=True)
            print(f"{name}, seed {seed}, {library}: {measure:.4g} in {seconds:.3f} s",
                  file=sys.stderr)


if __name__ == "__main__":
    main()
