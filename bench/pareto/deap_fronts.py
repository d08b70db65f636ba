"""DEAP's NSGA-II and NSGA-III on pareto_fronts's problems, at its budgets,
for pareto_fronts --merge to put beside vorel's and pagmo2's runs.

    /usr/bin/python3 bench/pareto/deap_fronts.py build/bin/pareto_fronts \\
        [--quick] [--seeds N] [--only P1,P2] [--jobs 4] [--out deap_runs.csv]
    build/bin/pareto_fronts [--quick] [--seeds N] --merge deap_runs.csv

The problems' budgets (chromosomes, generations), bounds and values at
fixed points come from `pareto_fronts --check-points`; the script's numpy
versions of the problems must give the same objective and constraint
values there (to 1e-9, relative), or it stops before running anything.
Then, per problem and seed (1 to N; 11 by default, 2 with --quick, which
also runs a tenth of the generations): DEAP's NSGA-II as its example runs
it (selTournamentDCD, SBX at 0.9 per pair, polynomial mutation at 1 /
length per gene, both of index 20, selNSGA2), and for three objectives
DEAP's NSGA-III (parents drawn at random, SBX of index 30, selNSGA3 on 91
directions of 12 divisions). Every child is scored, so a run makes
population * (generations + 1) evaluations, as vorel's does.

Constraints go in as DEAP's DeltaPenalty would fold them: an infeasible
chromosome scores 1e9 plus its violation (the sum of the positive
constraint values) in every objective, which keeps Deb's order. Each run's
line holds its final population's feasible members' objectives; the C++
program computes every indicator from them.
"""

import argparse
import math
import multiprocessing
import random
import subprocess
import sys
import time

import numpy as np

try:
    from deap import algorithms, base, creator, tools
except ImportError:  # pragma: no cover
    sys.exit("DEAP is missing (Debian: python3-deap)")

PENALTY = 1e9
TOLERANCE = 1e-4  # equality constraints, as the CEC 2006 set counts them

for _m in (1, 2, 3):
    creator.create("Fitness%d" % _m, base.Fitness, weights=(-1.0,) * _m)
    creator.create("Individual%d" % _m, list, fitness=getattr(creator, "Fitness%d" % _m))


# ---- the problems, as problems.hpp writes them -------------------------------


def zdt_g(x):
    return 1 + 9 * np.sum(x[1:]) / (len(x) - 1)


def zdt1(x):
    g = zdt_g(x)
    return [x[0], g * (1 - math.sqrt(x[0] / g))], []


def zdt2(x):
    g = zdt_g(x)
    return [x[0], g * (1 - (x[0] / g) ** 2)], []


def zdt3(x):
    g = zdt_g(x)
    return [x[0], g * (1 - math.sqrt(x[0] / g) - x[0] / g * math.sin(10 * math.pi * x[0]))], []


def zdt4(x):
    g = 1 + 10.0 * (len(x) - 1) + np.sum(x[1:] ** 2 - 10 * np.cos(4 * math.pi * x[1:]))
    return [x[0], g * (1 - math.sqrt(x[0] / g))], []


def zdt6(x):
    g = 1 + 9 * (np.sum(x[1:]) / (len(x) - 1)) ** 0.25
    f1 = 1 - math.exp(-4 * x[0]) * math.sin(6 * math.pi * x[0]) ** 6
    return [f1, g * (1 - (f1 / g) ** 2)], []


def dtlz_rastrigin(x):
    return 100 * (len(x) + np.sum((x - 0.5) ** 2 - np.cos(20 * math.pi * (x - 0.5))))


def dtlz_angles(a, b, g):
    return [
        (1 + g) * math.cos(a * math.pi / 2) * math.cos(b * math.pi / 2),
        (1 + g) * math.cos(a * math.pi / 2) * math.sin(b * math.pi / 2),
        (1 + g) * math.sin(a * math.pi / 2),
    ]


def dtlz1(x):
    g = dtlz_rastrigin(x[2:])
    return [0.5 * x[0] * x[1] * (1 + g), 0.5 * x[0] * (1 - x[1]) * (1 + g), 0.5 * (1 - x[0]) * (1 + g)], []


def dtlz2(x):
    return dtlz_angles(x[0], x[1], np.sum((x[2:] - 0.5) ** 2)), []


def dtlz3(x):
    return dtlz_angles(x[0], x[1], dtlz_rastrigin(x[2:])), []


def dtlz4(x):
    return dtlz_angles(x[0] ** 100, x[1] ** 100, np.sum((x[2:] - 0.5) ** 2)), []


def dtlz7(x):
    g = 1 + 9 * np.sum(x[2:]) / (len(x) - 2)
    h = 3 - sum(x[i] / (1 + g) * (1 + math.sin(3 * math.pi * x[i])) for i in range(2))
    return [x[0], x[1], (1 + g) * h], []


def bnh(x):
    f = [4 * x[0] ** 2 + 4 * x[1] ** 2, (x[0] - 5) ** 2 + (x[1] - 5) ** 2]
    return f, [(x[0] - 5) ** 2 + x[1] ** 2 - 25, 7.7 - (x[0] - 8) ** 2 - (x[1] + 3) ** 2]


def srn(x):
    f = [2 + (x[0] - 2) ** 2 + (x[1] - 1) ** 2, 9 * x[0] - (x[1] - 1) ** 2]
    return f, [x[0] ** 2 + x[1] ** 2 - 225, x[0] - 3 * x[1] + 10]


def tnk(x):
    g1 = 1 + 0.1 * math.cos(16 * math.atan2(x[0], x[1])) - x[0] ** 2 - x[1] ** 2
    return [x[0], x[1]], [g1, (x[0] - 0.5) ** 2 + (x[1] - 0.5) ** 2 - 0.5]


def osy(x):
    f1 = -(25 * (x[0] - 2) ** 2 + (x[1] - 2) ** 2 + (x[2] - 1) ** 2 + (x[3] - 4) ** 2 + (x[4] - 1) ** 2)
    g = [
        2 - x[0] - x[1],
        x[0] + x[1] - 6,
        x[1] - x[0] - 2,
        x[0] - 3 * x[1] - 2,
        (x[2] - 3) ** 2 + x[3] - 4,
        4 - (x[4] - 3) ** 2 - x[5],
    ]
    return [f1, np.sum(x ** 2)], g


def c1_dtlz1(x):
    f, _ = dtlz1(x)
    return f, [f[2] / 0.6 + f[0] / 0.5 + f[1] / 0.5 - 1]


def c2_dtlz2(x):
    f, _ = dtlz2(x)
    r = 0.4
    corners = min((f[i] - 1) ** 2 - r * r + sum(f[j] ** 2 for j in range(3) if j != i) for i in range(3))
    centre = sum((v - 1 / math.sqrt(3.0)) ** 2 for v in f) - r * r
    return f, [min(corners, centre)]


def g01(x):
    f = np.sum(5 * x[:4] - 5 * x[:4] ** 2) - np.sum(x[4:13])
    g = [
        2 * x[0] + 2 * x[1] + x[9] + x[10] - 10,
        2 * x[0] + 2 * x[2] + x[9] + x[11] - 10,
        2 * x[1] + 2 * x[2] + x[10] + x[11] - 10,
        -8 * x[0] + x[9],
        -8 * x[1] + x[10],
        -8 * x[2] + x[11],
        -2 * x[3] - x[4] + x[9],
        -2 * x[5] - x[6] + x[10],
        -2 * x[7] - x[8] + x[11],
    ]
    return [f], g


def g02(x):
    c = np.cos(x)
    f = -abs((np.sum(c ** 4) - 2 * np.prod(c ** 2)) / math.sqrt(np.sum(np.arange(1, 21) * x ** 2)))
    return [f], [0.75 - np.prod(x), np.sum(x) - 7.5 * 20]


def g03(x):
    return [-math.sqrt(10.0) ** 10 * np.prod(x)], [abs(np.sum(x ** 2) - 1) - TOLERANCE]


def g04(x):
    f = 5.3578547 * x[2] ** 2 + 0.8356891 * x[0] * x[4] + 37.293239 * x[0] - 40792.141
    u = 85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] - 0.0022053 * x[2] * x[4]
    v = 80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] + 0.0021813 * x[2] ** 2
    w = 9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] + 0.0019085 * x[2] * x[3]
    return [f], [u - 92, -u, v - 110, 90 - v, w - 25, 20 - w]


def g05(x):
    f = 3 * x[0] + 0.000001 * x[0] ** 3 + 2 * x[1] + (0.000002 / 3) * x[1] ** 3
    s = math.sin
    h3 = 1000 * s(-x[2] - 0.25) + 1000 * s(-x[3] - 0.25) + 894.8 - x[0]
    h4 = 1000 * s(x[2] - 0.25) + 1000 * s(x[2] - x[3] - 0.25) + 894.8 - x[1]
    h5 = 1000 * s(x[3] - 0.25) + 1000 * s(x[3] - x[2] - 0.25) + 1294.8
    g = [-x[3] + x[2] - 0.55, -x[2] + x[3] - 0.55] + [abs(h) - TOLERANCE for h in (h3, h4, h5)]
    return [f], g


def g06(x):
    f = (x[0] - 10) ** 3 + (x[1] - 20) ** 3
    return [f], [-((x[0] - 5) ** 2) - (x[1] - 5) ** 2 + 100, (x[0] - 6) ** 2 + (x[1] - 5) ** 2 - 82.81]


def g07(x):
    f = (
        x[0] ** 2 + x[1] ** 2 + x[0] * x[1] - 14 * x[0] - 16 * x[1] + (x[2] - 10) ** 2
        + 4 * (x[3] - 5) ** 2 + (x[4] - 3) ** 2 + 2 * (x[5] - 1) ** 2 + 5 * x[6] ** 2
        + 7 * (x[7] - 11) ** 2 + 2 * (x[8] - 10) ** 2 + (x[9] - 7) ** 2 + 45
    )
    g = [
        -105 + 4 * x[0] + 5 * x[1] - 3 * x[6] + 9 * x[7],
        10 * x[0] - 8 * x[1] - 17 * x[6] + 2 * x[7],
        -8 * x[0] + 2 * x[1] + 5 * x[8] - 2 * x[9] - 12,
        3 * (x[0] - 2) ** 2 + 4 * (x[1] - 3) ** 2 + 2 * x[2] ** 2 - 7 * x[3] - 120,
        5 * x[0] ** 2 + 8 * x[1] + (x[2] - 6) ** 2 - 2 * x[3] - 40,
        x[0] ** 2 + 2 * (x[1] - 2) ** 2 - 2 * x[0] * x[1] + 14 * x[4] - 6 * x[5],
        0.5 * (x[0] - 8) ** 2 + 2 * (x[1] - 4) ** 2 + 3 * x[4] ** 2 - x[5] - 30,
        -3 * x[0] + 6 * x[1] + 12 * (x[8] - 8) ** 2 - 7 * x[9],
    ]
    return [f], g


def g08(x):
    f = -math.sin(2 * math.pi * x[0]) ** 3 * math.sin(2 * math.pi * x[1]) / (x[0] ** 3 * (x[0] + x[1]))
    return [f], [x[0] ** 2 - x[1] + 1, 1 - x[0] + (x[1] - 4) ** 2]


def g09(x):
    f = (
        (x[0] - 10) ** 2 + 5 * (x[1] - 12) ** 2 + x[2] ** 4 + 3 * (x[3] - 11) ** 2 + 10 * x[4] ** 6
        + 7 * x[5] ** 2 + x[6] ** 4 - 4 * x[5] * x[6] - 10 * x[5] - 8 * x[6]
    )
    g = [
        -127 + 2 * x[0] ** 2 + 3 * x[1] ** 4 + x[2] + 4 * x[3] ** 2 + 5 * x[4],
        -282 + 7 * x[0] + 3 * x[1] + 10 * x[2] ** 2 + x[3] - x[4],
        -196 + 23 * x[0] + x[1] ** 2 + 6 * x[5] ** 2 - 8 * x[6],
        4 * x[0] ** 2 + x[1] ** 2 - 3 * x[0] * x[1] + 2 * x[2] ** 2 + 5 * x[5] - 11 * x[6],
    ]
    return [f], g


def g10(x):
    g = [
        -1 + 0.0025 * (x[3] + x[5]),
        -1 + 0.0025 * (x[4] + x[6] - x[3]),
        -1 + 0.01 * (x[7] - x[4]),
        -x[0] * x[5] + 833.33252 * x[3] + 100 * x[0] - 83333.333,
        -x[1] * x[6] + 1250 * x[4] + x[1] * x[3] - 1250 * x[3],
        -x[2] * x[7] + 1250000 + x[2] * x[4] - 2500 * x[4],
    ]
    return [x[0] + x[1] + x[2]], g


def g11(x):
    return [x[0] ** 2 + (x[1] - 1) ** 2], [abs(x[1] - x[0] ** 2) - TOLERANCE]


def g12(x):
    f = -(100 - (x[0] - 5) ** 2 - (x[1] - 5) ** 2 - (x[2] - 5) ** 2) / 100
    nearest = np.clip(np.round(x), 1, 9)
    return [f], [np.sum((x - nearest) ** 2) - 0.0625]


def g13(x):
    f = math.exp(x[0] * x[1] * x[2] * x[3] * x[4])
    h = [np.sum(x ** 2) - 10, x[1] * x[2] - 5 * x[3] * x[4], x[0] ** 3 + x[1] ** 3 + 1]
    return [f], [abs(v) - TOLERANCE for v in h]


PROBLEMS = {
    "ZDT1": zdt1, "ZDT2": zdt2, "ZDT3": zdt3, "ZDT4": zdt4, "ZDT6": zdt6,
    "DTLZ1": dtlz1, "DTLZ2": dtlz2, "DTLZ3": dtlz3, "DTLZ4": dtlz4, "DTLZ7": dtlz7,
    "C1-DTLZ1": c1_dtlz1, "C2-DTLZ2": c2_dtlz2, "BNH": bnh, "SRN": srn, "TNK": tnk, "OSY": osy,
    "g01": g01, "g02": g02, "g03": g03, "g04": g04, "g05": g05, "g06": g06, "g07": g07,
    "g08": g08, "g09": g09, "g10": g10, "g11": g11, "g12": g12, "g13": g13,
}  # fmt: skip


def violation(g):
    return sum(math.inf if math.isnan(v) else max(0.0, v) for v in g)


# ---- the C++ program's problems and the check -----------------------------


def numbers(words):
    return [float(w) for w in words]


def read_problems(binary, quick, only):
    """The problems pareto_fronts --check-points lists, with its points."""
    command = [binary, "--check-points"] + (["--quick"] if quick else [])
    if only:
        command += ["--only", only]
    text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    problems = []
    for line in text.splitlines():
        words = line.split()
        if words[0] == "problem":
            settings = dict(zip(words[2::2], (int(w) for w in words[3::2])))
            problems.append(dict(settings, name=words[1], points=[]))
        elif words[0] in ("lower", "upper"):
            problems[-1][words[0]] = numbers(words[1:])
        else:
            x, f, g = line[len("point"):].split(";")
            problems[-1]["points"].append((numbers(x.split()), numbers(f.split()[1:]), numbers(g.split()[1:])))
    return problems


def check(problems):
    """Stops with the differences when a numpy problem disagrees with C++."""
    wrong = []
    for p in problems:
        if p["name"] not in PROBLEMS:
            wrong.append("%s: no numpy version" % p["name"])
            continue
        for x, f, g in p["points"]:
            mine_f, mine_g = PROBLEMS[p["name"]](np.array(x))
            for label, theirs, mine in (("f", f, mine_f), ("g", g, mine_g)):
                if len(theirs) != len(mine) or not all(
                    math.isclose(a, float(b), rel_tol=1e-9, abs_tol=1e-12) for a, b in zip(theirs, mine)
                ):
                    wrong.append("%s at %s: %s %s, numpy %s" % (p["name"], x[:3], label, theirs, list(mine)))
    if wrong:
        sys.exit("deap_fronts: the numpy problems differ from pareto_fronts's:\n" + "\n".join(wrong))


# ---- the runs ---------------------------------------------------------------


def make_toolbox(p, eta_c):
    m = p["objectives"]
    individual = getattr(creator, "Individual%d" % m)
    low, up, n = p["lower"], p["upper"], p["length"]
    function = PROBLEMS[p["name"]]

    def evaluate(ind):
        f, g = function(np.array(ind))
        ind.violation = violation(g)
        ind.objectives = [float(v) for v in f]
        return tuple(ind.objectives) if ind.violation == 0 else (PENALTY + ind.violation,) * m

    def random_individual():
        return individual(random.uniform(a, b) for a, b in zip(low, up))

    tb = base.Toolbox()
    tb.register("individual", random_individual)
    tb.register("evaluate", evaluate)
    tb.register("mate", tools.cxSimulatedBinaryBounded, low=low, up=up, eta=eta_c)
    tb.register("mutate", tools.mutPolynomialBounded, low=low, up=up, eta=20.0, indpb=1.0 / n)
    return tb


def score(tb, individuals):
    for ind in individuals:
        ind.fitness.values = tb.evaluate(ind)
    return len(individuals)


def nsga2(p, tb, generations):
    pop = [tb.individual() for _ in range(p["population"])]
    evaluations = score(tb, pop)
    pop = tools.selNSGA2(pop, len(pop))
    for _ in range(generations):
        offspring = [tb.clone(ind) for ind in tools.selTournamentDCD(pop, len(pop))]
        for a, b in zip(offspring[::2], offspring[1::2]):
            if random.random() <= 0.9:
                tb.mate(a, b)
            tb.mutate(a)
            tb.mutate(b)
            del a.fitness.values, b.fitness.values
        evaluations += score(tb, offspring)
        pop = tools.selNSGA2(pop + offspring, len(pop))
    return pop, evaluations


def nsga3(p, tb, generations):
    directions = tools.uniform_reference_points(p["objectives"], 12)
    pop = [tb.individual() for _ in range(p["population"])]
    evaluations = score(tb, pop)
    for _ in range(generations):
        offspring = algorithms.varAnd(tools.selRandom(pop, len(pop)), tb, 0.9, 1.0)
        evaluations += score(tb, offspring)
        pop = tools.selNSGA3(pop + offspring, len(pop), directions)
    return pop, evaluations


def one_run(job):
    p, algorithm, seed = job
    random.seed(seed)
    start = time.perf_counter()
    niching = algorithm == "DEAP NSGA-III"
    tb = make_toolbox(p, 30.0 if niching else 20.0)
    pop, evaluations = (nsga3 if niching else nsga2)(p, tb, p["generations"])
    seconds = time.perf_counter() - start
    feasible = [ind for ind in pop if ind.violation == 0]
    values = " ".join("%.17g" % v for ind in feasible for v in ind.objectives)
    return "%s,%s,%d,%d,%.6f,%d,%s" % (algorithm, p["name"], seed, evaluations, seconds, len(feasible), values)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("binary", help="the pareto_fronts program")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--seeds", type=int, default=0)
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--out", default="deap_runs.csv")
    args = ap.parse_args()
    seeds = args.seeds or (2 if args.quick else 11)
    problems = read_problems(args.binary, args.quick, args.only)
    check(problems)
    print("deap_fronts: the numpy problems agree with pareto_fronts's at %d points"
          % sum(len(p["points"]) for p in problems))
    jobs = []
    for p in problems:
        algorithms_here = ["DEAP NSGA-II"] + (["DEAP NSGA-III"] if p["objectives"] == 3 else [])
        jobs += [(p, a, s) for a in algorithms_here for s in range(1, seeds + 1)]
    # The longest runs first, so that the pool's workers finish together.
    jobs.sort(key=lambda j: -j[0]["population"] * j[0]["generations"] * j[0]["objectives"])
    with multiprocessing.Pool(args.jobs) as pool:
        lines = pool.map(one_run, jobs, chunksize=1)
    with open(args.out, "w") as out:
        out.write("algorithm,problem,seed,evaluations,seconds,feasible,objectives\n")
        out.write("\n".join(lines) + "\n")
    print("deap_fronts: %d runs in %s" % (len(lines), args.out))


if __name__ == "__main__":
    main()
