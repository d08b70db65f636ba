"""Evaluations per second and results of vorel's Python module against DEAP
at equal budgets, on OneMax-1000 and Rastrigin-30.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/python/deap_compare.py [--repeat 3]

Each problem runs DEAP's eaSimple (its own operators, tournament of 3) and
vorel with three fitness forms: a Python function per chromosome, a numpy
batch over the generation, and a compiled C function (NativeFitness, built
here with the C compiler). Every run has the same population and number of
generations; evaluations are counted as each library makes them (DEAP
scores only the changed individuals). Rates are evaluations over wall time,
the fastest of --repeat runs; the result is the best score reached. vorel
also runs each form under plain roulette (on 1 / (1 + f) for Rastrigin),
to show what the search settings cost and bring.
"""

import argparse
import ctypes
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

import vorel

try:
    from deap import algorithms, base, creator, tools
except ImportError:  # pragma: no cover
    sys.exit("DEAP is missing (Debian: python3-deap)")

# eaSimple's classes are made anew for every run.
warnings.filterwarnings("ignore", category=RuntimeWarning, module="deap")

C_SOURCE = r"""
#include <math.h>
float onemax(const _Bool *x, int n) { int s = 0; for (int i = 0; i < n; ++i) s += x[i]; return (float)s; }
float rastrigin(const double *x, int n) {
  double s = 10.0 * n;
  for (int i = 0; i < n; ++i) s += x[i] * x[i] - 10.0 * cos(2.0 * M_PI * x[i]);
  return (float)s;
}
float rastrigin_goodness(const double *x, int n) { return (float)(1.0 / (1.0 + rastrigin(x, n))); }
"""


def compiled():
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        return None
    folder = tempfile.mkdtemp()
    src, lib = os.path.join(folder, "f.c"), os.path.join(folder, "f.so")
    open(src, "w").write(C_SOURCE)
    subprocess.run([cc, "-O2", "-shared", "-fPIC", "-o", lib, src, "-lm"], check=True)
    return ctypes.CDLL(lib)


def rastrigin(x):
    s = 10.0 * len(x)
    for v in x:
        s += v * v - 10.0 * math.cos(2.0 * math.pi * v)
    return s


def rastrigin_batch(g):
    return 10.0 * g.shape[1] + (g * g - 10.0 * np.cos(2.0 * np.pi * g)).sum(axis=1)


def timed(run):
    start = time.perf_counter()
    evaluations, best = run()
    return evaluations / (time.perf_counter() - start), evaluations, best


def deap_run(problem, size, generations, seed):
    random.seed(seed)
    if problem == "onemax":
        creator.create("FitMax", base.Fitness, weights=(1.0,))
        creator.create("BitInd", list, fitness=creator.FitMax)
        tb = base.Toolbox()
        tb.register("attr", random.randint, 0, 1)
        tb.register("individual", tools.initRepeat, creator.BitInd, tb.attr, 1000)
        tb.register("evaluate", lambda ind: (sum(ind),))
        tb.register("mate", tools.cxTwoPoint)
        tb.register("mutate", tools.mutFlipBit, indpb=0.001)
    else:
        creator.create("FitMin", base.Fitness, weights=(-1.0,))
        creator.create("RealInd", list, fitness=creator.FitMin)
        tb = base.Toolbox()
        tb.register("attr", random.uniform, -5.12, 5.12)
        tb.register("individual", tools.initRepeat, creator.RealInd, tb.attr, 30)
        tb.register("evaluate", lambda ind: (rastrigin(ind),))
        tb.register("mate", tools.cxSimulatedBinaryBounded, eta=15.0, low=-5.12, up=5.12)
        tb.register("mutate", tools.mutPolynomialBounded, eta=20.0, low=-5.12, up=5.12,
                    indpb=1 / 30)
    tb.register("population", tools.initRepeat, list, tb.individual)
    tb.register("select", tools.selTournament, tournsize=3)
    count = [0]
    evaluate = tb.evaluate

    def counted(ind):
        count[0] += 1
        return evaluate(ind)

    tb.register("evaluate", counted)
    pop = tb.population(n=size)
    # Mutation rates as the engine's: every child goes through the mutation,
    # whose per-gene rate does the work.
    pop, _ = algorithms.eaSimple(pop, tb, cxpb=0.7, mutpb=1.0, ngen=generations, verbose=False)
    fits = [ind.fitness.values[0] for ind in pop]
    return count[0], (max(fits) if problem == "onemax" else min(fits))


def vorel_run(problem, form, size, generations, seed, lib, search=True):
    kw = dict(seed=seed, crossover_rate=0.7)
    if search:
        kw["selection"] = vorel.tournament(3)
    if problem == "onemax":
        kw.update(dtype=bool, crossover=vorel.Crossover.two_point, mutation_rate=0.001)
        fitness = {"python": dict(fitness=lambda x: int(np.count_nonzero(x))),
                   "batch": dict(batch_fitness=lambda g: g.sum(axis=1)),
                   "compiled": dict(fitness=lib and vorel.NativeFitness(lib.onemax))}[form]
        pop = vorel.Population(size, 1000, **fitness, **kw)
    else:
        box = vorel.Bounds(-5.12, 5.12)
        kw.update(init=vorel.UniformInBounds(box), crossover=vorel.SimulatedBinaryCrossover(box),
                  mutation=vorel.PolynomialMutation(box), mutation_rate=1 / 30)
        if search:
            kw["objective"] = vorel.Objective.minimise
            fitness = {"python": dict(fitness=lambda x: rastrigin(x.tolist())),
                       "batch": dict(batch_fitness=rastrigin_batch),
                       "compiled": dict(fitness=lib and vorel.NativeFitness(lib.rastrigin))}[form]
        else:  # roulette needs positive scores: 1 / (1 + f)
            fitness = {"python": dict(fitness=lambda x: 1 / (1 + rastrigin(x.tolist()))),
                       "batch": dict(batch_fitness=lambda g: 1 / (1 + rastrigin_batch(g))),
                       "compiled": dict(fitness=lib and vorel.NativeFitness(
                           lib.rastrigin_goodness))}[form]
        pop = vorel.Population(size, 30, **fitness, dtype=np.float64, **kw)
    pop.run(max_generations=generations)
    best = pop.best_score if problem == "onemax" or search else 1 / pop.best_score - 1
    return pop.evaluations, best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--size", type=int, default=100)
    parser.add_argument("--generations", type=int, default=100)
    args = parser.parse_args()
    lib = compiled()
    rows = []
    for problem in ("onemax", "rastrigin"):
        def best_of(run):
            return max((timed(run) for _ in range(args.repeat)), key=lambda r: r[0])

        deap = best_of(lambda: deap_run(problem, args.size, args.generations, 1))
        rows.append((problem, "DEAP eaSimple, tournament 3", deap, 1.0))
        for search in (True, False):
            for form in ("python", "batch", "compiled"):
                if form == "compiled" and lib is None:
                    continue
                r = best_of(lambda: vorel_run(problem, form, args.size, args.generations, 1,
                                              lib, search))
                label = f"vorel {form}, " + ("tournament 3" if search else "roulette")
                rows.append((problem, label, r, r[0] / deap[0]))
    print(f"population {args.size}, {args.generations} generations, fastest of {args.repeat}\n")
    print("| problem | run | evaluations | evaluations/s | x DEAP | best |")
    print("| --- | --- | ---: | ---: | ---: | ---: |")
    for problem, label, (rate, evaluations, best), ratio in rows:
        print(f"| {problem} | {label} | {evaluations} | {rate:,.0f} | {ratio:.1f} | {best:.4g} |")


if __name__ == "__main__":
    main()
