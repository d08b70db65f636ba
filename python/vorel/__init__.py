"""vorel: a genetic-algorithm engine in C++, from Python.

A run is a ``Population`` (one tribe) or a ``PopulationMT`` (tribes cycled in
parallel) of chromosomes whose genes are float32, float64, int32 or bool, set
up by keyword arguments and enums, with the engine's built-in operators or
Python callables, and a fitness that is a Python callable per chromosome, a
batch callable on the whole generation (a 2-D numpy array in, a 1-D array of
scores out), or a compiled function (``NativeFitness``)::

    import numpy as np, vorel
    box = vorel.Bounds(-5.12, 5.12)
    pop = vorel.Population(
        100, 30, dtype=np.float64,
        batch_fitness=lambda x: (x * x).sum(axis=1),
        init=vorel.UniformInBounds(box),
        crossover=vorel.SimulatedBinaryCrossover(box),
        mutation=vorel.PolynomialMutation(box), mutation_rate=1 / 30,
        objective=vorel.Objective.minimise, selection=vorel.tournament(2),
        elites=1, seed=1)
    pop.run(max_generations=200)
    print(pop.best_score, pop.best)

Arrays: everything the object hands out (``best``, ``genes``, ``scores``,
the chromosomes a callback receives) is a fresh copy, valid for as long as
the caller keeps it and never changed by the object. A callable operator
(init, crossover, mutation) gets copies and changes them in place; the
changes are copied back after its call.

Randomness: every draw comes from the calling thread's generator, seeded by
``seed=`` or ``vorel.srand``, so a seed gives the run that a C++ program
with the same seed and operators makes, byte for byte. Draws that Python
code makes with numpy or ``random`` do not follow the seed; ``vorel.rand()``
does.

The GIL is released while the engine runs and taken only for Python
callbacks; an exception from one comes out of the call that ran it, with its
traceback, and a cycle that raises leaves the object as it was.
"""

import abc as _abc

import numpy as _np

from . import _vorel
from ._vorel import (  # noqa: F401
    BlendCrossover,
    Bounds,
    CheckpointError,
    Crossover,
    Emigrants,
    FlipBit,
    GaussianMutation,
    GenerationStats,
    InversionMutation,
    Migration,
    NativeFitness,
    Objective,
    Operator,
    OrderCrossover,
    PartiallyMappedCrossover,
    PolynomialMutation,
    RandomBits,
    RandomPermutation,
    RandomResetMutation,
    Replacement,
    Scaling,
    Selection,
    SelectionOptions,
    Settings,
    SimulatedBinaryCrossover,
    StopReason,
    StopRules,
    SwapMutation,
    Topology,
    UniformInBounds,
    UniformIntegers,
    linear_rank,
    rand,
    rand_max,
    roulette,
    srand,
    stochastic_universal,
    tournament,
)

__version__ = _vorel.__version__

_DTYPES = {
    _np.dtype(_np.float32): "float32",
    _np.dtype(_np.float64): "float64",
    _np.dtype(_np.int32): "int32",
    _np.dtype(_np.bool_): "bool",
}


def _native_class(kind, dtype):
    try:
        name = _DTYPES[_np.dtype(dtype)]
    except (TypeError, KeyError):
        raise TypeError(
            f"vorel: dtype must be float32, float64, int32 or bool, not {dtype!r}"
        ) from None
    return getattr(_vorel, f"{kind}_{name}")


class Population(_abc.ABC):
    """Population(size, length, fitness=None, *, dtype=numpy.float64, batch_fitness=None,
    init=None, crossover=None, mutation=None, seed=None, **settings)

    One tribe of ``size`` chromosomes of ``length`` genes, evolved one
    generation per ``cycle()``; building it fills and scores the first
    generation.

    fitness: a callable taking a chromosome (1-D array) and returning its
        score, or a ``NativeFitness``. Higher is better unless
        ``objective=Objective.minimise``.
    batch_fitness: instead of fitness, a callable taking a generation as a
        (count, length) array and returning ``count`` scores, or a
        ``NativeFitness(..., batch=True)``. The engine calls it once per
        generation where it can; the first generation, and every generation
        while a search setting (selection other than roulette or uniform,
        elites, minimising, rescore_unchanged=False) is in force, are scored
        by calls of one chromosome each.
    init, mutation: a built-in operator (``UniformInBounds``, ``GaussianMutation``,
        ``RandomPermutation``, ``SwapMutation``, ``UniformIntegers``, ...) or a
        callable that fills (mutates) a chromosome in place. bool genes default
        to ``RandomBits()`` and ``FlipBit()``; other types need both. Per-gene
        mutations act on each gene under the mutation rate; a callable or a
        permutation mutation acts on the whole chromosome under one gate.
    crossover: a ``Crossover`` (one_point by default, two_point, uniform), a
        built-in crossover operator (``SimulatedBinaryCrossover``,
        ``OrderCrossover``, ...) or a callable recombining two chromosomes in
        place.
    seed: seeds the calling thread's generator first (``vorel.srand``).
    after_scoring: a callable given a ``GenerationEdit`` of each generation
        just scored, to improve chromosomes in place (a local search); the
        edit is valid only during the call.
    settings: crossover_rate (0.7), mutation_rate (0.001), selection
        (a ``Selection`` or ``tournament(k)``, ``linear_rank(p)``,
        ``roulette(scaling)``, ``stochastic_universal(scaling)``),
        objective, elites, rescore_unchanged, scoring_threads; see
        ``configure``.
    """

    def __new__(cls, size, length, fitness=None, *, dtype=_np.float64, **kwargs):
        return _native_class("Population", dtype)(size, length, fitness, **kwargs)


class PopulationMT(_abc.ABC):
    """PopulationMT(tribes, size, length, fitness=None, *, dtype=numpy.float64, ...,
    threads=0, migration_interval=0, migrants=1, **settings)

    ``tribes`` tribes as ``Population`` builds them, cycled in parallel on
    up to ``threads`` threads (0: one per processor), each tribe drawing from
    a stream of its own derived from the calling thread's generator, so that
    the results do not depend on the number of threads. With
    ``migration_interval`` k, every k cycles each tribe's ``migrants`` best
    go to the next tribe in a ring. Python callbacks run on the workers, one
    at a time under the GIL; built-in operators and a NativeFitness run in
    parallel. Other arguments as for Population.
    """

    def __new__(cls, tribes, size, length, fitness=None, *, dtype=_np.float64, **kwargs):
        return _native_class("PopulationMT", dtype)(tribes, size, length, fitness, **kwargs)


class Islands(_abc.ABC):
    """Islands(islands, size, length, fitness=None, *, dtype=numpy.float64, seed=1, ...,
    migration=Migration(), threads=0, **settings)

    ``islands`` tribes as ``Population`` builds them that exchange chromosomes
    as ``migration`` says (a ``Migration``: topology, interval, migrants, how
    emigrants are picked and whom they replace). Island i draws from the
    stream that ``srand(seed)`` starts, advanced by i jumps of 2^128 draws, so
    the results depend on the seed, the islands and the settings alone, not
    on ``threads`` (0: one per processor) nor on the calling thread's
    generator. The settings keywords apply to every island; ``configure``
    changes every island alike. Targets are met by the all-time best.
    Islands are built and cycled on several threads at once: Python callbacks
    run there one at a time under the GIL.
    """

    def __new__(cls, islands, size, length, fitness=None, *, dtype=_np.float64, **kwargs):
        return _native_class("Islands", dtype)(islands, size, length, fitness, **kwargs)


for _name in _DTYPES.values():
    Population.register(getattr(_vorel, f"Population_{_name}"))
    PopulationMT.register(getattr(_vorel, f"PopulationMT_{_name}"))
    Islands.register(getattr(_vorel, f"Islands_{_name}"))
del _name
