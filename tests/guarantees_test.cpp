// The guide's guarantees that hold on every engine and path, each checked on
// all of them from one table: the NaN rules (the best, the all-time best,
// statistics and the parents that selection picks) and the misuse that is
// refused. A path added to the table is held to every rule at once.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int genes = 2;
// The tests below derive numbers from this: the tournament one larger than a tribe, the elites
// that fill it, and the cycles a budget pays for.
constexpr int chromosomes = 12;
const float nan = std::numeric_limits<float>::quiet_NaN();

// About half of all chromosomes score NaN; the rest a number. The callbacks
// keep no state, so that they run on any worker.
float score(const float *c) { return c[0] < 0.0f ? nan : c[0] + c[1]; }
float score_of(float *c) { return score(c); }
// The genes of all chromosomes lie end to end, so chromosome i starts at i * length. It uses the
// same score() as score_of, so a tribe scored by batch follows the same rules as one scored
// singly. The cast makes the offset a pointer-sized product instead of an int one.
void score_batch(const float *g, int count, int length, float *scores) {
  for (int i = 0; i < count; ++i) {
    scores[i] = score(g + static_cast<std::ptrdiff_t>(i) * length);
  }
}
// Genes run from -10 to 10 in steps of 0.05. Of the 401 remainders, 200 give a negative gene, and
// a negative first gene is what makes a chromosome score NaN.
float any_gene() { return static_cast<float>(vorel::rand() % 401 - 200) / 20.0f; }
// Moves a gene by -2.0 to 2.0 in steps of 0.1. A first gene near zero can cross it, so mutation
// turns numbers into NaN and back throughout a run.
float nudge(float g) { return g + static_cast<float>(vorel::rand() % 41 - 20) / 10.0f; }

// Parents that a crossover saw scoring NaN: its children are still the
// parents' copies when it is called.
std::atomic<int> nan_parents{0};
// Changes neither argument, so crossover leaves the children as copies and only counts: a pair
// with one NaN parent adds 1, a pair with two adds 2. The total is atomic because tribes may breed
// on several threads at once.
void count_nan_parents(float *a, float *b) {
  nan_parents += static_cast<int>(std::isnan(score(a))) + static_cast<int>(std::isnan(score(b)));
}

// Every engine in these tests is built from this set, so that a difference between two paths comes
// from the engine and not from its callbacks.
vorel::Callbacks<float> callbacks() {
  vorel::Callbacks<float> c;
  c.fitness = score_of;
  c.random_gene = any_gene;
  c.mutate_gene = nudge;
  c.crossover = count_nan_parents;
  return c;
}

bool better(vorel::Objective o, float a, float b) { return vorel::detail::improves(o, a, b); }

/// The NaN rules for one tribe's generation: a number is the best and the
/// worst while any score is one, and statistics agree.
void expect_nan_rules(const vorel::Population<float> &t, const std::string &where) {
  // The objective is read from the tribe itself, so the same check serves both directions.
  const vorel::Objective o = t.get_settings().objective;
  float best = nan;
  float worst = nan;
  for (int i = 0; i < t.get_size(); ++i) {
    const float s = t.get_score(i);
    if (!std::isnan(s)) {
      // Both start as NaN and the first number replaces them, so better() is not asked about NaN
      // here. Maximising over NaN, 3, 1: the best becomes 3 and stays, while the worst becomes 3
      // and then 1, because 3 is better than 1.
      best = std::isnan(best) || better(o, s, best) ? s : best;
      worst = std::isnan(worst) || better(o, worst, s) ? s : worst;
    }
  }
  if (std::isnan(best)) {
    return; // every score NaN: NaN may count
  }
  EXPECT_EQ(t.get_best_score(), best) << where << ": the best is a number";
  const vorel::GenerationStats s = t.statistics();
  EXPECT_EQ(s.best, best) << where << ": statistics' best";
  EXPECT_EQ(s.worst, worst) << where << ": statistics' worst is the worst number";
  EXPECT_FALSE(std::isnan(t.get_all_time_best_score())) << where << ": the all-time best";
}

/// One engine on one path: built with `settings`, it takes a step (a cycle
/// or a short run) and lays its tribes open to the checks.
struct Engine {
  virtual ~Engine() = default;
  virtual void step() = 0;
  virtual int tribes() const = 0;
  // The reference points into the engine, so it is good only while the engine lives.
  virtual const vorel::Population<float> &tribe(int i) const = 0;
  virtual float best() const = 0;
  virtual float all_time_best() const = 0;
};

// A single population behind the Engine interface. `how` decides what one step is, and `setup`
// runs last in the constructor, after the settings and rates, so that a path can choose its way of
// scoring on a tribe that is otherwise the same.
struct Lone : Engine {
  vorel::Population<float> t;
  std::function<void(vorel::Population<float> &)> how;
  Lone(const vorel::Settings &s, std::function<void(vorel::Population<float> &)> step_by,
       const std::function<void(vorel::Population<float> &)> &setup)
      : t(chromosomes, genes, callbacks()), how(std::move(step_by)) {
    t.set_settings(s);
    // A rate of 1 lets every draw through the gate, so that the crossover callback gets to see the
    // parents that selection picked.
    t.set_crossover_rate(1.0f);
    t.set_mutation_rate(0.3f);
    setup(t);
  }
  void step() override { how(t); }
  int tribes() const override { return 1; }
  const vorel::Population<float> &tribe(int) const override { return t; }
  float best() const override { return t.get_best_score(); }
  float all_time_best() const override { return t.get_all_time_best_score(); }
};

// The same for three tribes in one PopulationMT. It takes no setup function, since its paths
// differ only in how they step; best() and all_time_best() are the engine's own answers, which the
// test compares with those of the single tribes.
struct Several : Engine {
  vorel::PopulationMT<float> e;
  std::function<void(vorel::PopulationMT<float> &)> how;
  Several(const vorel::Settings &s, std::function<void(vorel::PopulationMT<float> &)> step_by)
      : e(3, chromosomes, genes, callbacks()), how(std::move(step_by)) {
    e.set_settings(s);
    e.set_crossover_rate(1.0f);
    e.set_mutation_rate(0.3f);
  }
  void step() override { how(e); }
  int tribes() const override { return e.get_tribe_count(); }
  const vorel::Population<float> &tribe(int i) const override { return e.get_tribe(i); }
  float best() const override { return e.get_best_score(); }
  float all_time_best() const override { return e.get_all_time_best_score(); }
};

// A row of the table. make() builds a new engine at each call, so no generation or score carries
// over from one combination to the next.
struct Path {
  const char *name;
  bool minimises; // whether the path may minimise at all
  std::function<std::unique_ptr<Engine>(const vorel::Settings &)> make;
};

// A run limited to one generation, so that a step through run() can be held to the same checks as
// a step through cycle().
vorel::StopRules one_generation() {
  vorel::StopRules r;
  r.max_generations = 1;
  return r;
}

void nothing(vorel::Population<float> &) {}
void cycle(vorel::Population<float> &t) { t.cycle(); }

std::vector<Path> paths() {
  using Lonely = std::function<void(vorel::Population<float> &)>;
  // Takes the step and the setup and returns a function that builds the engine. The inner lambda
  // captures both by value, because the table outlives this call and its arguments.
  const auto lone = [](const Lonely &step_by, const Lonely &setup) {
    return [step_by, setup](const vorel::Settings &s) -> std::unique_ptr<Engine> {
      return std::make_unique<Lone>(s, step_by, setup);
    };
  };
  using Many = std::function<void(vorel::PopulationMT<float> &)>;
  const auto several = [](const Many &step_by) {
    return [step_by](const vorel::Settings &s) -> std::unique_ptr<Engine> {
      return std::make_unique<Several>(s, step_by);
    };
  };
  const float never = std::numeric_limits<float>::infinity();
  return {
      {"Population", true, lone(cycle, nothing)},
      {"Population, scoring threads", true,
       lone(cycle, [](vorel::Population<float> &t) { t.set_scoring_threads(3); })},
      {"Population, batch fitness", true,
       lone(cycle, [](vorel::Population<float> &t) { t.set_batch_fitness(score_batch); })},
      {"Population, run", true,
       lone([](vorel::Population<float> &t) { t.run(one_generation()); }, nothing)},
      {"PopulationMT", true, several([](vorel::PopulationMT<float> &e) { e.cycle(); })},
      {"PopulationMT, run", true,
       several([](vorel::PopulationMT<float> &e) { e.run(one_generation()); })},
      {"PopulationMT, run_chunked", true, several([never](vorel::PopulationMT<float> &e) {
         // The infinity follows the objective: no finite score reaches plus infinity when
         // maximising or minus infinity when minimising. With the wrong sign, any number would
         // already be beyond it.
         e.run_chunked(e.get_settings().objective == vorel::Objective::minimise ? -never : never, 3,
                       2);
       })},
  };
}

/// One tribe on each way of scoring: serially, on scoring threads, by a batch.
struct ScoringPaths {
  // All three are built alike; the constructor then changes how two of them score. `lone` keeps
  // the default, serial scoring.
  vorel::Population<float> lone{chromosomes, genes, callbacks()};
  vorel::Population<float> threads{chromosomes, genes, callbacks()};
  vorel::Population<float> batch{chromosomes, genes, callbacks()};
  ScoringPaths() {
    threads.set_scoring_threads(3);
    batch.set_batch_fitness(score_batch);
  }
};

// Goes through every combination of 7 paths, 4 selections, 2 objectives and 2 elite counts, 112 in
// all, and takes six steps with each, checking after every step.
TEST(Guarantees, TheNaNRulesHoldOnEveryEngineAndPath) {
  struct Selection {
    const char *name;
    vorel::SelectionOptions options;
    bool numbers_only; // a NaN parent only when every score is NaN
  };
  const Selection selections[] = {
      {"roulette", vorel::roulette(), false},
      {"rank-scaled roulette", vorel::roulette(vorel::Scaling::rank), true},
      {"rank-scaled SUS", vorel::stochastic_universal(vorel::Scaling::rank), true},
      {"tournament", vorel::tournament(3), false},
  };
  for (const Path &path : paths()) {
    for (const Selection &selection : selections) {
      for (const auto objective : {vorel::Objective::maximise, vorel::Objective::minimise}) {
        if (objective == vorel::Objective::minimise && !path.minimises) {
          continue; // refused: see the misuse below
        }
        for (int elites : {0, 1}) {
          const std::string where =
              std::string(path.name) + ", " + selection.name +
              (objective == vorel::Objective::minimise ? ", minimising" : "") + ", " +
              std::to_string(elites) + " elites";
          vorel::Settings s;
          s.selection = selection.options;
          s.objective = objective;
          s.elites = elites; // an elite keeps a number in every generation
          // Seeded before the engine is built, so that the starting genes are repeatable too and
          // each combination gives the same result whichever ran before it.
          vorel::srand(17);
          // The counter is shared by the whole program, so counts from the combination before must
          // be cleared.
          nan_parents = 0;
          const std::unique_ptr<Engine> engine = path.make(s);
          // Read before the first step, so that the first comparison already covers the starting
          // generation.
          float all_time = engine->all_time_best();
          for (int g = 0; g < 6; ++g) {
            engine->step();
            bool some_number = false;
            for (int t = 0; t < engine->tribes(); ++t) {
              expect_nan_rules(engine->tribe(t), where + ", tribe " + std::to_string(t));
              // One tribe with a number is enough: the best over all tribes may be NaN only if
              // this stays false for each of them.
              some_number = some_number || !std::isnan(engine->tribe(t).get_best_score());
              // No tribe may beat the engine's own best. Equality is expected for the tribe that
              // holds it, which is why the test is that none is better.
              EXPECT_FALSE(better(objective, engine->tribe(t).get_best_score(), engine->best()))
                  << where << ": the best tribe's best is the best of all";
            }
            EXPECT_EQ(std::isnan(engine->best()), !some_number)
                << where << ": NaN is the best only where every score is NaN";
            // This must hold even after a step that leaves only NaN in the current generation,
            // since the all-time best remembers earlier numbers.
            EXPECT_FALSE(std::isnan(engine->all_time_best())) << where;
            EXPECT_FALSE(better(objective, all_time, engine->all_time_best()))
                << where << ": the all-time best never worsens";
            all_time = engine->all_time_best();
          }
          // Without an elite a generation may consist of NaN alone, and then a NaN parent is
          // allowed. The other two schemes are exempt: a tournament of 3, for one, can draw three
          // NaN chromosomes and has to pick one of them.
          if (selection.numbers_only && elites > 0) {
            EXPECT_EQ(nan_parents.load(), 0) << where << ": NaN weighs nothing";
          }
        }
      }
    }
  }
}

// Each case misuses an engine through a lambda and must end in std::invalid_argument with a
// message that names the culprit. The engines are shared between cases, so a refusal has to leave
// them usable for the next one; the checks after the loop then confirm that none of them cycled or
// took on a refused selection.
TEST(Guarantees, MisuseIsRefusedAlikeOnEveryEngineAndChangesNothing) {
  struct Case {
    const char *what;
    std::function<void()> misuse;
    const char *named; // in the message
  };
  vorel::StopRules budget;
  budget.max_evaluations = 1000;
  vorel::Settings migrating;
  migrating.migration_interval = 2;
  vorel::Callbacks<float> no_fitness = callbacks();
  // An empty std::function, as opposed to one that fails when called: the constructor has to
  // notice it.
  no_fitness.fitness = std::function<float(float *)>{};
  ScoringPaths paths_of_one;
  vorel::Population<float> &lone = paths_of_one.lone;
  vorel::Population<float> &threads = paths_of_one.threads;
  vorel::Population<float> &batch = paths_of_one.batch;
  vorel::PopulationMT<float> several(3, chromosomes, genes, callbacks());
  vorel::PopulationMT<float> chunked_migrating(3, chromosomes, genes, callbacks());
  chunked_migrating.set_settings(migrating);
  vorel::Islands<float> isles(5, 2, chromosomes, genes, callbacks(), vorel::Migration{}, nullptr,
                              1);
  vorel::StopRules volume;
  // A generation limit goes with the stall rule, so the refusal cannot be put down to a run
  // without any usable rule.
  volume.max_generations = 3;
  volume.hypervolume_stall = vorel::HypervolumeStall{2, 0.0};
  const float never = std::numeric_limits<float>::infinity();
  // With all 12 chromosomes kept as elites a cycle has no child to score, so a budget of
  // evaluations would not be used up. The settings themselves are accepted and stay on the engine
  // for the cases that follow; only the run is refused.
  const auto elites_only = [](auto &engine) {
    vorel::Settings s = engine.get_settings();
    s.elites = chromosomes;
    engine.set_settings(s);
  };
  // 13 contestants for a tribe of 12, the smallest size that is too large.
  const auto too_big = [](auto &engine) {
    engine.set_selection(vorel::tournament(chromosomes + 1));
  };
  // The same limit reached through the other setter, with the largest int, where any arithmetic on
  // the size would be most likely to overflow.
  const auto too_big_settings = [](auto &engine) {
    vorel::Settings s = engine.get_settings();
    s.selection = vorel::tournament(std::numeric_limits<int>::max());
    engine.set_settings(s);
  };
  const Case cases[] = {
      {"Population: a tournament beyond the tribe", [&] { too_big(lone); }, "tournament_size"},
      {"Population: ... by set_settings", [&] { too_big_settings(lone); }, "tournament_size"},
      {"PopulationMT: a tournament beyond the tribe", [&] { too_big(several); }, "tournament_size"},
      {"PopulationMT: ... by set_settings", [&] { too_big_settings(several); }, "tournament_size"},
      {"Population: a budget of elites only",
       [&] {
         elites_only(lone);
         lone.run(budget);
       },
       "max_evaluations"},
      {"Population, scoring threads: a budget of elites only",
       [&] {
         elites_only(threads);
         threads.run(budget);
       },
       "max_evaluations"},
      {"Population, batch fitness: a budget of elites only",
       [&] {
         elites_only(batch);
         batch.run(budget);
       },
       "max_evaluations"},
      {"PopulationMT: a budget of elites only",
       [&] {
         elites_only(several);
         several.run(budget);
       },
       "max_evaluations"},
      {"run_chunked: migrating", [&] { chunked_migrating.run_chunked(never, 3, 2); },
       "does not migrate"},
      {"Population: an empty fitness",
       [&] { vorel::Population<float>(chromosomes, genes, no_fitness); }, "fitness"},
      {"PopulationMT: an empty fitness",
       [&] { vorel::PopulationMT<float>(3, chromosomes, genes, no_fitness); }, "fitness"},
      {"Population: no stop rule", [&] { lone.run(vorel::StopRules{}); }, "at least one rule"},
      {"PopulationMT: no stop rule", [&] { several.run(vorel::StopRules{}); }, "at least one rule"},
      {"Population: a hypervolume stall", [&] { lone.run(volume); }, "hypervolume_stall"},
      {"Population, scoring threads: a hypervolume stall", [&] { threads.run(volume); },
       "hypervolume_stall"},
      {"Population, batch fitness: a hypervolume stall", [&] { batch.run(volume); },
       "hypervolume_stall"},
      {"PopulationMT: a hypervolume stall", [&] { several.run(volume); }, "hypervolume_stall"},
      {"Islands: a hypervolume stall", [&] { isles.run(volume); }, "hypervolume_stall"},
  };
  for (const Case &c : cases) {
    // Only this exception type is caught. Another type leaves the loop and fails the test, so a
    // refusal must keep to std::invalid_argument.
    try {
      c.misuse();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  for (const vorel::Population<float> *t : {&lone, &threads, &batch}) {
    EXPECT_EQ(t->get_generations(), 0) << "a refused run cycles nothing";
    // The engines began with roulette, so finding it here shows that the tournaments refused above
    // were not stored.
    EXPECT_EQ(t->get_settings().selection.scheme, vorel::Selection::roulette);
  }
  EXPECT_EQ(isles.get_generations(), 0) << "a refused run cycles nothing";
  for (const vorel::PopulationMT<float> *e : {&several, &chunked_migrating}) {
    EXPECT_EQ(e->get_generations(), 0) << "a refused run cycles nothing";
    EXPECT_EQ(e->get_settings().selection.scheme, vorel::Selection::roulette);
  }
}

// A budget is a bound on the run however its cycles go: once they stop
// calling the fitness (no crossover, no mutation, and children equal to a
// parent keep its score), the run ends, StopReason::evaluations, after as
// many cycles as the whole budget pays for, instead of cycling for ever.
TEST(Guarantees, ABudgetRunEndsOnEveryEngineWhenItsCyclesStopScoring) {
  const auto still = [](vorel::Population<float> &t) {
    t.set_crossover_rate(0.0f);
    t.set_mutation_rate(0.0f);
    t.set_rescore_unchanged(false);
  };
  vorel::StopRules budget;
  budget.max_evaluations = 1000;
  struct Case {
    const char *what;
    // Integer division rounds down to whole cycles: 1000 / 12 is 83 for one tribe, 1000 / 36 is 27
    // for three and 1000 / 24 is 41 for two islands.
    int cycles_paid; // the budget over the evaluations a cycle may make
    std::function<vorel::StopReason()> run;
    std::function<long long()> evaluations;
    std::function<int()> generations;
  };
  ScoringPaths paths_of_one;
  vorel::Population<float> &lone = paths_of_one.lone;
  vorel::Population<float> &threads = paths_of_one.threads;
  vorel::Population<float> &batch = paths_of_one.batch;
  vorel::PopulationMT<float> several(3, chromosomes, genes, callbacks());
  several.set_crossover_rate(0.0f);
  several.set_mutation_rate(0.0f);
  several.set_rescore_unchanged(false);
  // The islands get the same three settings through the configure callback, which receives each
  // island's population. It holds `still` by reference.
  vorel::Islands<float> isles(
      5, 2, chromosomes, genes, callbacks(), vorel::Migration{},
      [&still](int, vorel::Population<float> &t) { still(t); }, 1);
  for (vorel::Population<float> *t : {&lone, &threads, &batch}) {
    still(*t);
  }
  const Case cases[] = {
      {"Population", 1000 / chromosomes, [&] { return lone.run(budget); },
       [&] { return lone.get_evaluations(); }, [&] { return lone.get_generations(); }},
      {"Population, scoring threads", 1000 / chromosomes, [&] { return threads.run(budget); },
       [&] { return threads.get_evaluations(); }, [&] { return threads.get_generations(); }},
      {"Population, batch fitness", 1000 / chromosomes, [&] { return batch.run(budget); },
       [&] { return batch.get_evaluations(); }, [&] { return batch.get_generations(); }},
      {"PopulationMT", 1000 / (3 * chromosomes), [&] { return several.run(budget); },
       [&] { return several.get_evaluations(); }, [&] { return several.get_generations(); }},
      {"Islands", 1000 / (2 * chromosomes), [&] { return isles.run(budget); },
       [&] { return isles.get_evaluations(); }, [&] { return isles.get_generations(); }},
  };
  for (const Case &c : cases) {
    // Taken before the run, so that scoring done while the engine was built is left out of the
    // comparison.
    const long long before = c.evaluations();
    EXPECT_EQ(c.run(), vorel::StopReason::evaluations) << c.what;
    EXPECT_EQ(c.evaluations(), before) << c.what << ": no cycle scored";
    // For the single tribe, 83 cycles of 12 could cost 996 evaluations and fit the budget of 1000;
    // an 84th would bring it to 1008.
    EXPECT_EQ(c.generations(), c.cycles_paid) << c.what;
  }
}

} // namespace
