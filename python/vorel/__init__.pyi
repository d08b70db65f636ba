"""Type stubs of the package vorel (see help(vorel) for the whole story)."""

import datetime
import enum
import os
from typing import Any, Callable, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str
rand_max: int

class Objective(enum.IntEnum):
    maximise = 0
    minimise = 1

class Crossover(enum.IntEnum):
    one_point = 0
    two_point = 1
    uniform = 2
    custom = 3

class Selection(enum.IntEnum):
    roulette = 0
    uniform = 1
    tournament = 16
    linear_rank = 17
    stochastic_universal = 18

class Scaling(enum.IntEnum):
    none = 0
    linear = 1
    power = 2
    rank = 3

class StopReason(enum.IntEnum):
    target = 0
    generations = 1
    stalled = 2
    time_limit = 3
    evaluations = 4
    observer = 5

class Topology(enum.IntEnum):
    ring = 0
    fully_connected = 1
    graph = 2

class Emigrants(enum.IntEnum):
    best = 0
    random = 1
    tournament = 2

class Replacement(enum.IntEnum):
    worst = 0
    random = 1
    if_better = 2

class Migration:
    topology: Topology
    interval: int
    migrants: int
    emigrants: Emigrants
    tournament_size: int
    replacement: Replacement
    links: list[tuple[int, int]]
    def __init__(self, topology: Topology = ..., interval: int = 10, migrants: int = 1,
                 emigrants: Emigrants = ..., tournament_size: int = 2,
                 replacement: Replacement = ...,
                 links: Sequence[tuple[int, int]] = ...) -> None: ...

class SelectionOptions:
    scheme: Selection
    tournament_size: int
    rank_pressure: float
    scaling: Scaling
    scaling_factor: float
    def __init__(self, scheme: Selection = ..., tournament_size: int = 2,
                 rank_pressure: float = 2.0, scaling: Scaling = ...,
                 scaling_factor: float = 2.0) -> None: ...

def tournament(size: int) -> SelectionOptions: ...
def linear_rank(pressure: float = 2.0) -> SelectionOptions: ...
def roulette(scaling: Scaling = ..., factor: float = 2.0) -> SelectionOptions: ...
def stochastic_universal(scaling: Scaling = ..., factor: float = 2.0) -> SelectionOptions: ...

class Settings:
    selection: SelectionOptions
    objective: Objective
    elites: int
    rescore_unchanged: bool
    migration_interval: int
    migrants: int
    def __init__(self) -> None: ...

class GenerationStats:
    @property
    def generation(self) -> int: ...
    @property
    def best(self) -> float: ...
    @property
    def mean(self) -> float: ...
    @property
    def worst(self) -> float: ...
    @property
    def all_time_best(self) -> float: ...

Observer = Callable[[GenerationStats], Optional[bool]]
Seconds = Union[float, datetime.timedelta]

class StopRules:
    target: Optional[float]
    max_generations: Optional[int]
    max_evaluations: Optional[int]
    time_limit: Optional[float]
    stall_generations: Optional[int]
    observer: Optional[Observer]
    def __init__(self, *, target: Optional[float] = None, max_generations: Optional[int] = None,
                 max_evaluations: Optional[int] = None, time_limit: Optional[Seconds] = None,
                 stall_generations: Optional[int] = None,
                 observer: Optional[Observer] = None) -> None: ...

class CheckpointError(Exception): ...

class Bounds:
    lower: list[float]
    upper: list[float]
    def __init__(self, lower: Union[float, Sequence[float], npt.ArrayLike],
                 upper: Union[float, Sequence[float], npt.ArrayLike]) -> None: ...

class Operator:
    @property
    def name(self) -> str: ...

class UniformInBounds(Operator):
    def __init__(self, bounds: Bounds) -> None: ...
class BlendCrossover(Operator):
    def __init__(self, bounds: Bounds, alpha: float = 0.5) -> None: ...
class SimulatedBinaryCrossover(Operator):
    def __init__(self, bounds: Bounds, eta: float = 15.0, gene_rate: float = 0.5) -> None: ...
class GaussianMutation(Operator):
    def __init__(self, bounds: Bounds, sigma: float = 0.1) -> None: ...
class PolynomialMutation(Operator):
    def __init__(self, bounds: Bounds, eta: float = 20.0) -> None: ...
class RandomPermutation(Operator):
    def __init__(self) -> None: ...
class OrderCrossover(Operator):
    def __init__(self) -> None: ...
class PartiallyMappedCrossover(Operator):
    def __init__(self) -> None: ...
class SwapMutation(Operator):
    def __init__(self) -> None: ...
class InversionMutation(Operator):
    def __init__(self) -> None: ...

def RandomBits() -> Operator: ...
def FlipBit() -> Operator: ...
def UniformIntegers(low: int, high: int) -> Operator: ...
def RandomResetMutation(low: int, high: int) -> Operator: ...

class NativeFitness:
    batch: bool
    address: int
    def __init__(self, function: Any, batch: bool = False) -> None: ...

def srand(seed: int) -> None: ...
def rand() -> int: ...

Genes = npt.NDArray[Any]
Fitness = Union[Callable[[Genes], float], NativeFitness]
BatchFitness = Union[Callable[[Genes], npt.ArrayLike], NativeFitness]
InPlace = Union[Operator, Callable[[Genes], None]]
CrossoverArg = Union[Crossover, Operator, Callable[[Genes, Genes], None]]
DType = Union[type, np.dtype[Any], str]

class GenerationEdit:
    """The generation an after_scoring hook may change (vorel._vorel.GenerationEdit_<dtype>)."""
    @property
    def size(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def objective(self) -> Objective: ...
    @property
    def genes(self) -> npt.NDArray[Any]: ...
    @property
    def scores(self) -> npt.NDArray[np.float32]: ...
    def set(self, index: int, genes: npt.ArrayLike, score: float) -> None: ...

Hook = Callable[[GenerationEdit], None]

class _Engine:
    """What Population and PopulationMT share."""
    @property
    def best(self) -> Genes: ...
    @property
    def best_score(self) -> float: ...
    @property
    def all_time_best(self) -> Genes: ...
    @property
    def all_time_best_score(self) -> float: ...
    @property
    def generations(self) -> int: ...
    @property
    def evaluations(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def size(self) -> int: ...
    @property
    def dtype(self) -> np.dtype[Any]: ...
    settings: Settings
    def cycle(self) -> None: ...
    def run(self, rules: Optional[StopRules] = None, *, target: Optional[float] = None,
            max_generations: Optional[int] = None, max_evaluations: Optional[int] = None,
            time_limit: Optional[Seconds] = None, stall_generations: Optional[int] = None,
            observer: Optional[Observer] = None) -> StopReason: ...
    def configure(self, *, crossover_rate: float = ..., mutation_rate: float = ...,
                  crossover: Crossover = ..., selection: Union[Selection, SelectionOptions] = ...,
                  objective: Objective = ..., elites: int = ..., rescore_unchanged: bool = ...,
                  scoring_threads: int = ..., threads: int = ..., migration_interval: int = ...,
                  migrants: int = ..., spin_time: float = ...) -> None: ...
    def statistics(self) -> GenerationStats: ...
    def save(self, path: Union[str, os.PathLike[str]]) -> None: ...
    def load(self, path: Union[str, os.PathLike[str]]) -> None: ...
    def checkpoint(self) -> bytes: ...
    def restore(self, data: bytes) -> None: ...

class Population(_Engine):
    def __new__(cls, size: int, length: int, fitness: Optional[Fitness] = None, *,
                dtype: DType = ..., batch_fitness: Optional[BatchFitness] = None,
                init: Optional[InPlace] = None, crossover: Optional[CrossoverArg] = None,
                mutation: Optional[InPlace] = None, seed: Optional[int] = None,
                after_scoring: Optional[Hook] = None,
                crossover_rate: float = ..., mutation_rate: float = ...,
                selection: Union[Selection, SelectionOptions] = ..., objective: Objective = ...,
                elites: int = ..., rescore_unchanged: bool = ...,
                scoring_threads: int = ...) -> Population: ...
    @property
    def genes(self) -> Genes: ...
    @property
    def scores(self) -> npt.NDArray[np.float32]: ...
    def replace(self, index: int, genes: npt.ArrayLike, score: float) -> None: ...
    def immigrate(self, genes: npt.ArrayLike, scores: Optional[npt.ArrayLike] = None) -> None: ...

class PopulationMT(_Engine):
    def __new__(cls, tribes: int, size: int, length: int, fitness: Optional[Fitness] = None, *,
                dtype: DType = ..., batch_fitness: Optional[BatchFitness] = None,
                init: Optional[InPlace] = None, crossover: Optional[CrossoverArg] = None,
                mutation: Optional[InPlace] = None, seed: Optional[int] = None,
                after_scoring: Optional[Hook] = None,
                crossover_rate: float = ..., mutation_rate: float = ...,
                selection: Union[Selection, SelectionOptions] = ..., objective: Objective = ...,
                elites: int = ..., rescore_unchanged: bool = ..., threads: int = ...,
                migration_interval: int = ..., migrants: int = ...,
                spin_time: float = ...) -> PopulationMT: ...
    def run_chunked(self, target: float, max_generations: int, generations_per_sync: int, *,
                    crossover_rates: Optional[Sequence[float]] = None,
                    mutation_rates: Optional[Sequence[float]] = None) -> bool: ...
    @property
    def tribe_count(self) -> int: ...
    def tribe_genes(self, index: int) -> Genes: ...
    def tribe_scores(self, index: int) -> npt.NDArray[np.float32]: ...
    def tribe_statistics(self, index: int) -> GenerationStats: ...
    def immigrate(self, tribe: int, genes: npt.ArrayLike) -> None: ...

class Islands(_Engine):
    def __new__(cls, islands: int, size: int, length: int, fitness: Optional[Fitness] = None,
                *, dtype: DType = ..., batch_fitness: Optional[BatchFitness] = None,
                init: Optional[InPlace] = None, crossover: Optional[CrossoverArg] = None,
                mutation: Optional[InPlace] = None, seed: Optional[int] = None,
                after_scoring: Optional[Hook] = None,
                migration: Migration = ..., threads: int = ..., crossover_rate: float = ...,
                mutation_rate: float = ..., selection: Union[Selection, SelectionOptions] = ...,
                objective: Objective = ..., elites: int = ..., rescore_unchanged: bool = ...,
                scoring_threads: int = ...) -> Islands: ...
    @property
    def island_count(self) -> int: ...
    @property
    def best_island(self) -> int: ...
    @property
    def all_time_best_island(self) -> int: ...
    def island_genes(self, index: int) -> Genes: ...
    def island_scores(self, index: int) -> npt.NDArray[np.float32]: ...
    def island_statistics(self, index: int) -> GenerationStats: ...
    def migrate(self) -> None: ...
