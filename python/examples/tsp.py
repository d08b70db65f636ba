"""A travelling salesman, notebook style: tours as int32 permutations, the
engine's permutation operators, eight tribes in parallel with migration.

    python3 python/examples/tsp.py [--cities 40] [--seed 1]

The cities lie on a circle, so the shortest tour (round the circle) is known
and the gap to it says how well the run did.
"""

# %% The instance: cities on a circle, and their distance matrix.
import argparse

import numpy as np

import vorel

parser = argparse.ArgumentParser()
parser.add_argument("--cities", type=int, default=40)
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--generations", type=int, default=600)
args = parser.parse_args()

angle = np.random.default_rng(args.seed).permutation(args.cities) * 2 * np.pi / args.cities
xy = np.stack([np.cos(angle), np.sin(angle)], axis=1)
distance = np.sqrt(((xy[:, None, :] - xy[None, :, :]) ** 2).sum(axis=2))
optimum = args.cities * 2 * np.sin(np.pi / args.cities)


# %% The fitness: the length of the closed tour, for a whole generation at once.
def tour_lengths(tours):
    return distance[tours, np.roll(tours, -1, axis=1)].sum(axis=1)


def tour_length(tour):
    return float(distance[tour, np.roll(tour, -1)].sum())


# %% The run: permutation operators, minimising, tournaments, elites, migration.
tribes = vorel.PopulationMT(
    8, 50, args.cities, tour_length, dtype=np.int32, seed=args.seed,
    init=vorel.RandomPermutation(), crossover=vorel.OrderCrossover(),
    mutation=vorel.InversionMutation(), mutation_rate=0.3, crossover_rate=0.8,
    objective=vorel.Objective.minimise, selection=vorel.tournament(4), elites=1,
    migration_interval=50, migrants=1)

reason = tribes.run(max_generations=args.generations, target=optimum * 1.000001,
                    observer=lambda s: print(f"generation {s.generation:4d}: best {s.best:.4f}")
                    if s.generation % 100 == 0 else None)

# %% The result.
best = tribes.all_time_best
print(f"stopped by {reason.name} after {tribes.generations} generations, "
      f"{tribes.evaluations} evaluations")
print(f"tour length {tribes.all_time_best_score:.4f}, optimum {optimum:.4f}, "
      f"gap {100 * (tribes.all_time_best_score / optimum - 1):.2f} %")
assert sorted(best.tolist()) == list(range(args.cities))
assert abs(tour_length(best) - tribes.all_time_best_score) < 1e-3
