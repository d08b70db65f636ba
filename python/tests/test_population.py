"""The Pythonic face: construction by keywords, settings, stop rules,
statistics, the arrays handed out, and the tribes of a PopulationMT."""

import time

import numpy as np
import pytest

import vorel

BOX = vorel.Bounds(-5.0, 5.0)


def onemax(size=30, length=40, **kw):
    kw.setdefault("seed", 1)
    return vorel.Population(size, length, lambda x: int(x.sum()), dtype=bool, **kw)


def sphere(size=30, length=6, **kw):
    kw.setdefault("seed", 2)
    return vorel.Population(size, length, lambda x: float((x * x).sum()), dtype=np.float64,
                            init=vorel.UniformInBounds(BOX), mutation=vorel.GaussianMutation(BOX),
                            objective=vorel.Objective.minimise, **kw)


@pytest.mark.parametrize("dtype,init,mutation,crossover", [
    (np.float32, vorel.UniformInBounds(BOX), vorel.PolynomialMutation(BOX),
     vorel.SimulatedBinaryCrossover(BOX)),
    (np.float64, vorel.UniformInBounds(BOX), vorel.GaussianMutation(BOX),
     vorel.BlendCrossover(BOX)),
    (np.int32, vorel.RandomPermutation(), vorel.InversionMutation(), vorel.OrderCrossover()),
    (np.int32, vorel.UniformIntegers(0, 9), vorel.RandomResetMutation(0, 9),
     vorel.Crossover.two_point),
    (np.bool_, None, None, vorel.Crossover.uniform),
])
@pytest.mark.parametrize("multi", [False, True])
def test_every_gene_type_runs_with_its_operators(dtype, init, mutation, crossover, multi):
    kw = dict(dtype=dtype, init=init, mutation=mutation, crossover=crossover, seed=3,
              mutation_rate=0.1)
    fit = lambda x: float(np.asarray(x, dtype=np.float64).sum())  # noqa: E731
    pop = (vorel.PopulationMT(2, 20, 8, fit, **kw) if multi
           else vorel.Population(20, 8, fit, **kw))
    assert isinstance(pop, vorel.PopulationMT if multi else vorel.Population)
    assert pop.dtype == np.dtype(dtype)
    first = pop.all_time_best_score
    assert pop.run(max_generations=15) == vorel.StopReason.generations
    assert pop.generations == 15
    assert pop.all_time_best_score >= first
    best = pop.best
    assert best.dtype == np.dtype(dtype) and best.shape == (8,)
    assert fit(pop.all_time_best) == pytest.approx(pop.all_time_best_score, rel=1e-6)
    if init is not None and init.name == "RandomPermutation":
        assert sorted(best.tolist()) == list(range(8))


def test_arrays_handed_out_are_copies_that_never_change():
    pop = onemax()
    best, genes, scores = pop.best, pop.genes, pop.scores
    kept = best.copy(), genes.copy(), scores.copy()
    best[:] = False
    genes[:] = False
    pop.run(max_generations=5)
    assert (pop.genes != genes).any()
    assert np.array_equal(pop.genes[0], pop.genes[0])
    assert not np.array_equal(best, kept[0]) or not kept[0].any()
    assert genes.shape == (30, 40) and scores.shape == (30,) and scores.dtype == np.float32
    assert np.array_equal(scores, kept[2])


def test_statistics_follow_the_generation():
    pop = onemax()
    pop.cycle()
    s = pop.statistics()
    assert s.generation == 1
    assert s.best == pop.best_score == pop.scores.max()
    assert s.worst == pop.scores.min()
    assert s.mean == pytest.approx(pop.scores.mean(), rel=1e-5)
    assert s.all_time_best == pop.all_time_best_score
    assert "GenerationStats(generation=1" in repr(s)


def test_settings_by_keyword_and_by_object():
    pop = sphere(selection=vorel.tournament(4), elites=2, rescore_unchanged=False)
    s = pop.settings
    assert s.selection.scheme == vorel.Selection.tournament
    assert s.selection.tournament_size == 4
    assert (s.objective, s.elites, s.rescore_unchanged) == (vorel.Objective.minimise, 2, False)
    s.elites = 0
    s.selection = vorel.linear_rank(1.2)
    pop.settings = s
    assert pop.settings.elites == 0
    assert pop.settings.selection.scheme == vorel.Selection.linear_rank
    pop.configure(selection=vorel.Selection.uniform, crossover=vorel.Crossover.uniform,
                  crossover_rate=0.5, mutation_rate=0.2)
    assert pop.settings.selection.scheme == vorel.Selection.uniform


def test_a_refused_setting_changes_nothing():
    pop = sphere(elites=1)
    before = pop.checkpoint()
    with pytest.raises(ValueError):
        pop.configure(mutation_rate=0.5, elites=31)
    with pytest.raises(ValueError):
        pop.configure(crossover_rate=0.5, selection=vorel.SelectionOptions(
            vorel.Selection.tournament, tournament_size=1))
    assert pop.checkpoint() == before


def test_elites_carry_the_best_unchanged():
    pop = sphere(elites=3, mutation_rate=0.5)
    for _ in range(5):
        order = np.argsort(pop.scores, kind="stable")[:3]
        kept = pop.genes[order]
        pop.cycle()
        assert np.array_equal(pop.genes[:3], kept)


class Rules:
    """The stop rules, each alone, with what stops the run."""

    CASES = [
        (dict(target=30), vorel.StopReason.target),
        (dict(max_generations=7), vorel.StopReason.generations),
        (dict(max_evaluations=200), vorel.StopReason.evaluations),
        (dict(stall_generations=3), vorel.StopReason.stalled),
        (dict(time_limit=0.0), vorel.StopReason.time_limit),
    ]


@pytest.mark.parametrize("rules,reason", Rules.CASES)
@pytest.mark.parametrize("as_object", [False, True])
def test_each_stop_rule_stops_the_run(rules, reason, as_object):
    pop = onemax(mutation_rate=0.02)
    got = pop.run(vorel.StopRules(**rules)) if as_object else pop.run(**rules)
    assert got == reason
    if reason == vorel.StopReason.generations:
        assert pop.generations == 7
    if reason == vorel.StopReason.evaluations:
        assert pop.evaluations <= 200 < pop.evaluations + 30
    if reason == vorel.StopReason.target:
        assert pop.best_score >= 30


def test_the_observer_sees_every_generation_and_may_stop_the_run():
    seen = []

    def observer(stats):
        seen.append(stats.generation)
        return stats.generation < 4

    pop = onemax()
    assert pop.run(observer=observer, max_generations=100) == vorel.StopReason.observer
    assert seen == [1, 2, 3, 4]
    assert pop.run(observer=lambda s: None, max_generations=3) == vorel.StopReason.generations


def test_a_time_limit_may_be_a_timedelta():
    import datetime

    pop = onemax()
    start = time.monotonic()
    assert pop.run(time_limit=datetime.timedelta(milliseconds=30)) == vorel.StopReason.time_limit
    assert time.monotonic() - start < 5


def test_replace_and_immigrate():
    pop = onemax()
    ones = np.ones(40, dtype=bool)
    pop.replace(3, ones, 40.0)
    assert pop.best_score == 40 and np.array_equal(pop.best, ones)
    evaluations = pop.evaluations
    pop.immigrate(np.zeros((2, 40), dtype=bool))
    assert pop.evaluations == evaluations + 2
    pop.immigrate([[True] * 40], scores=[40.0])
    assert pop.evaluations == evaluations + 2


def test_tribes_do_not_depend_on_the_thread_count():
    def build(threads):
        return vorel.PopulationMT(4, 20, 30, lambda x: int(x.sum()), dtype=bool, seed=9,
                                  threads=threads, migration_interval=3, mutation_rate=0.02)

    runs = []
    for threads in (1, 3):
        pop = build(threads)
        pop.run(max_generations=10)
        runs.append([pop.tribe_genes(t) for t in range(pop.tribe_count)])
        assert pop.tribe_statistics(0).generation == 10
    for a, b in zip(*runs):
        assert np.array_equal(a, b)


def test_population_mt_immigrates_into_a_tribe():
    pop = vorel.PopulationMT(2, 10, 5, lambda x: int(x.sum()), dtype=bool, seed=1)
    pop.immigrate(1, np.ones((1, 5), dtype=bool))
    assert pop.best_score == 5
    with pytest.raises(IndexError):
        pop.immigrate(2, np.ones((1, 5), dtype=bool))


def test_help_shows_docstrings():
    assert "tribe" in vorel.Population.__doc__
    assert "run(rules=None" in vorel._vorel.Population_float64.run.__doc__
    assert vorel._vorel.Population_bool.best.__doc__
    assert "per-gene" in vorel.PolynomialMutation.__doc__.lower()


def test_the_stubs_name_every_public_name():
    import ast
    import os

    stub = os.path.join(os.path.dirname(vorel.__file__), "__init__.pyi")
    tree = ast.parse(open(stub).read())
    named = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    named |= {t.id for n in tree.body if isinstance(n, (ast.Assign, ast.AnnAssign))
              for t in (n.targets if isinstance(n, ast.Assign) else [n.target])}
    public = {n for n in dir(vorel) if not n.startswith("_")}
    assert public - named == set()


def test_a_chunked_run_is_the_run_of_cycles():
    def build():
        return vorel.PopulationMT(3, 20, 30, lambda x: int(x.sum()), dtype=bool, seed=4,
                                  spin_time=0.0, mutation_rate=0.01)

    chunked, plain = build(), build()
    assert chunked.run_chunked(26, 40, 7) == (plain.run(target=26, max_generations=40)
                                              == vorel.StopReason.target)
    assert chunked.generations == plain.generations
    for t in range(3):
        assert np.array_equal(chunked.tribe_genes(t), plain.tribe_genes(t))
    with pytest.raises(ValueError, match="3 entries"):
        chunked.run_chunked(100, 5, 2, mutation_rates=[0.1] * 3)
    with pytest.raises(ValueError):
        chunked.configure(spin_time=-1.0)


def islands(threads, **kw):
    kw = {"seed": 3, "mutation_rate": 0.02,
          "migration": vorel.Migration(interval=2, migrants=2), **kw}
    return vorel.Islands(4, 16, 24, lambda x: int(x.sum()), dtype=bool, threads=threads, **kw)


def test_islands_depend_on_the_seed_alone():
    vorel.srand(99)
    draw = vorel.rand()
    runs = []
    for threads in (1, 3):
        vorel.srand(99)
        isles = islands(threads)
        assert isinstance(isles, vorel.Islands)
        assert isles.run(max_generations=9) == vorel.StopReason.generations
        assert vorel.rand() == draw  # the calling thread's generator is left alone
        runs.append([isles.island_genes(i) for i in range(isles.island_count)])
    for a, b in zip(*runs):
        assert np.array_equal(a, b)
    assert not np.array_equal(islands(1, seed=4).island_genes(0), runs[0][0])


def test_islands_settings_apply_to_every_island():
    isles = islands(2, selection=vorel.tournament(3), elites=1)
    assert isles.settings.elites == 1
    isles.configure(objective=vorel.Objective.minimise, mutation_rate=0.1)
    assert isles.settings.objective == vorel.Objective.minimise
    isles.run(max_generations=3)
    assert isles.all_time_best_score == min(isles.island_statistics(i).all_time_best
                                            for i in range(4))
    assert isles.best_score == isles.island_scores(isles.best_island).min()
    with pytest.raises(ValueError):
        isles.configure(elites=17)
    assert isles.settings.elites == 1
    isles.migrate()


@pytest.mark.parametrize("migration,error", [
    (dict(topology=vorel.Topology.graph, links=[(0, 7)]), ValueError),
    (dict(links=[(0, 1)]), ValueError),
    (dict(migrants=17), ValueError),
    (dict(interval=-1), ValueError),
    (dict(emigrants=vorel.Emigrants.tournament, tournament_size=0), ValueError),
])
def test_islands_refuse_a_migration_they_cannot_follow(migration, error):
    with pytest.raises(error):
        islands(1, migration=vorel.Migration(**migration))


def test_islands_of_every_gene_type_and_their_failures():
    box = vorel.Bounds(0.0, 1.0)
    for dtype in (np.float32, np.float64):
        isles = vorel.Islands(
            2, 8, 3, lambda x: float(x.sum()), dtype=dtype, init=vorel.UniformInBounds(box),
            mutation=vorel.GaussianMutation(box), crossover=vorel.BlendCrossover(box))
        isles.run(max_generations=2)
        assert isles.dtype == np.dtype(dtype)
    perm = vorel.Islands(2, 8, 5, lambda x: float(x[0]), dtype=np.int32,
                         init=vorel.RandomPermutation(), mutation=vorel.SwapMutation(),
                         crossover=vorel.OrderCrossover())
    perm.run(max_generations=2)
    assert sorted(perm.best.tolist()) == list(range(5))

    def failing(x):
        raise KeyError("island build")

    with pytest.raises(KeyError, match="island build"):
        vorel.Islands(3, 4, 4, failing, dtype=bool, threads=3)


@pytest.mark.parametrize("engine", ["Population", "PopulationMT", "Islands"])
def test_an_after_scoring_hook_improves_each_generation(engine):
    seen = []
    kept = []

    def local_search(edit):
        seen.append(edit.size)
        kept.append(edit)
        worst = int(np.argmin(edit.scores))
        genes = edit.genes[worst]
        genes[:4] = True
        edit.set(worst, genes, float(genes.sum()))

    make = getattr(vorel, engine)
    shape = (16, 20) if engine == "Population" else (2, 16, 20)
    pop = make(*shape, lambda x: int(x.sum()), dtype=bool, seed=2, after_scoring=local_search)
    hooks = len(seen)
    assert hooks == (1 if engine == "Population" else 2)
    pop.run(max_generations=3)
    assert len(seen) == hooks * 4
    with pytest.raises(RuntimeError, match="only during"):
        kept[0].genes
    if engine == "Population":
        assert pop.scores.tolist() == [float(g.sum()) for g in pop.genes]


def test_an_after_scoring_hook_that_raises_leaves_the_tribe_unchanged():
    calls = [0]

    def hook(edit):
        calls[0] += 1
        if calls[0] > 1:
            edit.set(0, np.ones(20, dtype=bool), 20.0)
            raise ValueError("local search failed")

    pop = vorel.Population(16, 20, lambda x: int(x.sum()), dtype=bool, seed=2,
                           after_scoring=hook)
    before = (pop.genes.tobytes(), pop.scores.tobytes(), pop.generations)
    with pytest.raises(ValueError, match="local search failed"):
        pop.cycle()
    assert (pop.genes.tobytes(), pop.scores.tobytes(), pop.generations) == before
    with pytest.raises(TypeError):
        vorel.Population(4, 2, lambda x: 0.0, dtype=bool, after_scoring=3)
