"""A 30-dimensional minimisation with a numpy batch fitness: Rastrigin's
function, scored a generation at a time, with the convergence plotted.

    python3 python/examples/minimise.py [--plot convergence.png]

A batch fitness scores a whole generation in one call of numpy code. The
engine calls it so under its plain settings (roulette or uniform selection,
maximising, no elites); under a search setting (tournaments, minimising,
elites) it breeds and scores one child at a time and calls the batch with
one chromosome. The two runs below show both, and the plot compares their
convergence: the batch path is about ten times faster per evaluation here,
and roulette converges far worse than tournaments.
"""

# %% Problem and operators.
import argparse
import time

import numpy as np

import vorel

parser = argparse.ArgumentParser()
parser.add_argument("--plot", default=None, help="write the convergence plot to this file")
parser.add_argument("--generations", type=int, default=300)
args = parser.parse_args()

DIM = 30
box = vorel.Bounds(-5.12, 5.12)


def rastrigin(g):
    return 10.0 * g.shape[1] + (g * g - 10.0 * np.cos(2.0 * np.pi * g)).sum(axis=1)


common = dict(dtype=np.float64, init=vorel.UniformInBounds(box),
              crossover=vorel.SimulatedBinaryCrossover(box, eta=15),
              mutation=vorel.PolynomialMutation(box, eta=20), mutation_rate=1 / DIM,
              crossover_rate=0.9, seed=3)

runs = {
    # Whole generations per batch call: roulette over the goodness.
    "batch, roulette on 1/(1+f)": vorel.Population(
        400, DIM, batch_fitness=lambda g: 1.0 / (1.0 + rastrigin(g)), **common),
    # The guide's settings: tournaments, minimising f, one elite. These are
    # search settings, under which the batch is called one chromosome at a time.
    "tournament 3, minimise, elite": vorel.Population(
        400, DIM, batch_fitness=rastrigin, objective=vorel.Objective.minimise,
        selection=vorel.tournament(3), elites=1, **common),
}

# %% Run both and keep each generation's best cost.
curves = {}
for name, pop in runs.items():
    cost = (lambda s: 1.0 / s - 1.0) if "1/(1+f)" in name else (lambda s: s)
    curve = [cost(pop.all_time_best_score)]
    start = time.perf_counter()
    pop.run(max_generations=args.generations,
            observer=lambda s, c=curve, k=cost: c.append(k(s.all_time_best)))
    seconds = time.perf_counter() - start
    curves[name] = curve
    print(f"{name}: best f = {curve[-1]:.4f}, {pop.evaluations / seconds:,.0f} evaluations/s")

# %% Plot the convergence.
if args.plot:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4))
    for name, curve in curves.items():
        ax.plot(curve, label=name)
    ax.set_yscale("log")
    ax.set_xlabel("generation")
    ax.set_ylabel("best Rastrigin value (30-D)")
    ax.set_title("vorel from Python: Rastrigin-30, population 400")
    ax.legend()
    fig.tight_layout()
    fig.savefig(args.plot, dpi=100)
    print(f"plot written to {args.plot}")
