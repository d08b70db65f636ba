// NsgaIslands: the same run on any number of threads and of scoring
// threads and by batch, one island as a plain Nsga2, migration chosen by
// rank and crowding (or niche), the stop rules, and what it refuses.
#include <vorel/nsga_islands.hpp>
#include <vorel/real.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds small runs of several islands on two cheap benchmark problems and compares them with one
// another, with a plain run, or with copies taken before a migration. A Problem selects the
// settings and the fitness and, in islands_for, whether reference directions are passed; each test
// adds its Migration and its numbers of threads. Tests of a single exchange set the interval to 0
// and call migrate() themselves, so that the populations can be read just before and just after
// it. What a test needs from before the exchange is copied by value first, because a reference to
// an island shows the new state afterwards.
constexpr int genes = 6;

/// ZDT1 of `genes` variables, with one constraint on the first two (x0 +
/// x1 <= 1.5) so that some chromosomes are infeasible.
void zdt1(const double *x, double *obj, double *g) {
  // The genes after the first enter through their sum alone. With all six genes at 0.5 the sum is
  // 2.5, h is 1 + 9 * 2.5 / 5 = 5.5 and the second objective is about 3.84.
  double sum = 0;
  for (int i = 1; i < genes; ++i) {
    sum += x[i];
  }
  // For genes in [0, 1] h lies between 1 and 10, so the division below is defined, x[0] / h is at
  // most 1 and the second objective stays between 0 and 10.
  const double h = 1 + 9 * sum / (genes - 1);
  obj[0] = x[0];
  obj[1] = h * (1 - std::sqrt(x[0] / h));
  // Positive means violated: x0 = 0.9 and x1 = 0.8 give 0.2, while 0.7 and 0.8 meet the limit.
  g[0] = x[0] + x[1] - 1.5;
}

/// DTLZ2 of `genes` variables and three objectives.
void dtlz2(const double *x, double *obj, double *) {
  constexpr double half_pi = 1.57079632679489661923;
  // Sum of squared distances of the last four genes from 0.5: 0 at the best, at most 4 * 0.25 = 1
  // inside the box, so that no objective exceeds 2.
  double g = 0;
  for (int i = 2; i < genes; ++i) {
    g += (x[i] - 0.5) * (x[i] - 0.5);
  }
  // With g at 0 the squares of the three objectives add up to 1. The first two genes only move the
  // point over that sphere: x0 = x1 = 0 gives (1, 0, 0).
  obj[0] = (1 + g) * std::cos(x[0] * half_pi) * std::cos(x[1] * half_pi);
  obj[1] = (1 + g) * std::cos(x[0] * half_pi) * std::sin(x[1] * half_pi);
  obj[2] = (1 + g) * std::sin(x[0] * half_pi);
}

// One flag decides the number of objectives, the constraint, the population, the reference point
// and the algorithm, so the helpers below must all read it in the same way. The name serves
// failure messages alone.
struct Problem {
  const char *name;
  bool three; // DTLZ2 by NSGA-III, else constrained ZDT1 by NSGA-II
};

vorel::Nsga2Settings settings_for(const Problem &p) {
  vorel::Nsga2Settings s;
  // The 16 members are one more than the 15 directions that das_dennis_directions(3, 4) gives in
  // islands_for.
  s.population = p.three ? 16 : 20;
  s.length = genes;
  s.senses.assign(p.three ? 3 : 2, vorel::Objective::minimise);
  s.constraints = p.three ? 0 : 1;
  // Takes its length from senses, which must therefore be filled first. The reference lies at the
  // far edge of the objectives or beyond it: 11 against a largest ZDT1 value of 10, and 2 against
  // a largest DTLZ2 value of 2.
  s.reference.assign(s.senses.size(), p.three ? 2.0 : 11.0);
  return s;
}

vorel::Callbacks<double> operators() {
  // The three operators share one box, with an entry for each gene. Its lower bound of 0 also
  // matters to zdt1, which takes the square root of x0 / h.
  const vorel::Bounds<double> box(genes, 0.0, 1.0);
  vorel::Callbacks<double> c;
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  return c;
}

vorel::MultiObjective<double> objectives_for(const Problem &p) {
  vorel::MultiObjective<double> f;
  if (p.three) {
    f.fitness = dtlz2;
  } else {
    f.fitness = zdt1;
  }
  return f;
}

vorel::MultiObjective<double> batch_for(const Problem &p) {
  vorel::MultiObjective<double> f;
  // A copy of the flag, so that the callback does not refer to the caller's Problem after this
  // function has returned.
  const bool three = p.three;
  // Chromosomes lie end to end, `genes` values apart, their objectives m apart and the constraint
  // one value apart. For ZDT1 chromosome 2 starts at x + 12, obj + 4 and g + 2. DTLZ2 has no
  // constraint, so its g is passed on without any pointer arithmetic.
  f.batch = [three](const double *x, int count, double *obj, double *g) {
    const std::ptrdiff_t m = three ? 3 : 2;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      (three ? dtlz2 : zdt1)(x + i * genes, obj + i * m, three ? g : g + i);
    }
  };
  return f;
}

vorel::NsgaIslands<double> islands_for(const Problem &p, int count, const vorel::Migration &m,
                                       int threads, const vorel::Nsga2Settings &s,
                                       const vorel::MultiObjective<double> &f) {
  // The directions in the argument list select the constructor for niching islands. The seed is
  // the same in both branches, so two calls with equal arguments must give equal runs;
  // OneIslandIsThePlainRunOfItsSeed repeats this number in its srand and must change with it.
  if (p.three) {
    return {20270301, count, s, vorel::das_dennis_directions(3, 4), f, operators(), m, threads};
  }
  return {20270301, count, s, f, operators(), m, threads};
}

/// FNV-1a over every island's genes, objectives and constraint values, and
/// the run's front.
std::uint64_t digest(const vorel::NsgaIslands<double> &run) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Works on raw bytes, so a difference in the last bit of a double, or between 0.0 and -0.0,
  // changes the digest.
  const auto add = [&h](const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h = (h ^ b[i]) * 0x100000001b3ULL;
    }
  };
  // Islands and members are taken in index order, so the same members in other slots give another
  // digest.
  for (int g = 0; g < run.island_count(); ++g) {
    const vorel::Nsga2<double> &t = run.island(g);
    for (int i = 0; i < t.size(); ++i) {
      add(t.genes(i), sizeof(double) * genes);
      add(t.scores(i), sizeof(double) * static_cast<std::size_t>(t.objectives()));
      // Held in a local because add needs an address to read from.
      const int r = t.rank(i);
      add(&r, sizeof r);
    }
  }
  for (const vorel::IslandMember &e : run.front()) {
    add(&e, sizeof e);
  }
  return h;
}

// The three differ in emigrant choice, replacement and interval, so one loop over them covers
// three ways of each. Tests also pick them by position: [0] is the ring and [1] the graph, so the
// order of the returned list matters.
std::vector<vorel::Migration> policies() {
  vorel::Migration ring;
  ring.interval = 3;
  ring.migrants = 2;
  ring.emigrants = vorel::Emigrants::tournament;
  ring.tournament_size = 3;
  ring.replacement = vorel::Replacement::random;
  vorel::Migration graph;
  graph.topology = vorel::Topology::graph;
  graph.interval = 4;
  graph.migrants = 2;
  graph.emigrants = vorel::Emigrants::best;
  graph.replacement = vorel::Replacement::if_better;
  // Each pair is a sender and a receiver. The links name islands 0 to 4, so this policy goes with
  // runs of five islands. Island 3 receives from island 0 alone, which a later test relies on,
  // while island 4 receives from islands 1 and 2.
  graph.links = {{0, 3}, {3, 1}, {1, 4}, {4, 0}, {2, 4}, {4, 2}};
  vorel::Migration worst;
  worst.interval = 2;
  worst.migrants = 3;
  worst.emigrants = vorel::Emigrants::random;
  worst.replacement = vorel::Replacement::worst;
  return {ring, graph, worst};
}

// Tests that need one particular problem index this array: [0] has two objectives and a
// constraint, [1] has three objectives and reference directions.
const Problem problems[] = {{"constrained ZDT1, NSGA-II", false}, {"DTLZ2, NSGA-III", true}};

// Two problems, three policies and five layouts make 30 runs, and the digests are compared within
// each pair of problem and policy.
TEST(NsgaIslandsLayout, TheSameRunOnAnyNumberOfThreadsAndOfScoringThreadsAndByBatch) {
  for (const Problem &p : problems) {
    for (const vorel::Migration &m : policies()) {
      std::uint64_t first = 0;
      struct Layout {
        int threads;
        int scoring_threads;
        bool batch;
      };
      // The first layout, on a single thread, sets the digest for the rest. Eight threads are more
      // than the five islands, {3, 3} scores on several threads inside islands that themselves run
      // on several, and the last layout scores by batch.
      for (const Layout l : {Layout{1, 1, false}, Layout{4, 1, false}, Layout{8, 1, false},
                             Layout{3, 3, false}, Layout{2, 1, true}}) {
        vorel::Nsga2Settings s = settings_for(p);
        s.scoring_threads = l.scoring_threads;
        auto run = islands_for(p, 5, m, l.threads, s, l.batch ? batch_for(p) : objectives_for(p));
        // 13 is not a multiple of the intervals 2, 3 or 4, so the run does not end on a cycle
        // where an exchange falls due.
        for (int c = 0; c < 13; ++c) {
          run.cycle();
        }
        const std::uint64_t d = digest(run);
        // Zero stands for no digest yet.
        if (first == 0) {
          first = d;
        }
        EXPECT_EQ(d, first) << p.name << ", interval " << m.interval << ", " << l.threads
                            << " threads, " << l.scoring_threads << " scoring threads, batch "
                            << l.batch;
      }
    }
  }
}

TEST(NsgaIslandsLayout, OneIslandIsThePlainRunOfItsSeed) {
  for (const Problem &p : problems) {
    vorel::Migration none;
    none.interval = 0;
    auto run = islands_for(p, 1, none, 1, settings_for(p), objectives_for(p));
    // Takes the base class, so that the same comparison serves an Nsga2 and an Nsga3.
    const auto same = [&](vorel::Nsga2<double> &plain) {
      // The two runs advance in turn. Were the islands to draw from the generator that srand
      // seeds, they would shift the plain run's numbers and the chromosomes would part.
      for (int c = 0; c < 10; ++c) {
        run.cycle();
        plain.cycle();
      }
      const vorel::Nsga2<double> &island = run.island(0);
      for (int i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(std::vector<double>(island.genes(i), island.genes(i) + genes),
                  std::vector<double>(plain.genes(i), plain.genes(i) + genes))
            << p.name << ", chromosome " << i;
      }
      EXPECT_EQ(run.evaluations(), plain.evaluations());
      EXPECT_EQ(run.hypervolume(), plain.hypervolume()) << p.name;
    };
    // Seeded after the islands are built and directly before the plain run, which starts from this
    // state when its constructor draws the first population.
    vorel::srand(20270301);
    if (p.three) {
      vorel::Nsga3<double> plain(settings_for(p), vorel::das_dennis_directions(3, 4),
                                 objectives_for(p), operators());
      same(plain);
    } else {
      vorel::Nsga2<double> plain(settings_for(p), objectives_for(p), operators());
      same(plain);
    }
  }
}

/// The member that the islands' order puts first (best) or last.
int by_order(const vorel::Nsga2<double> &t, bool best) {
  int chosen = 0;
  for (int i = 1; i < t.size(); ++i) {
    // Lower rank wins, then larger crowding. For ranks {0, 0, 1} and crowding {1, infinite, 2} the
    // best is member 1 and the last is member 2.
    const bool ahead = t.rank(i) != t.rank(chosen) ? t.rank(i) < t.rank(chosen)
                                                   : t.crowding(i) > t.crowding(chosen);
    // Spelled out rather than taken as the negation of `ahead`: on a full tie both are false, so
    // the lowest index stays chosen in either direction.
    const bool behind = t.rank(i) != t.rank(chosen) ? t.rank(i) > t.rank(chosen)
                                                    : t.crowding(i) < t.crowding(chosen);
    if (best ? ahead : behind) {
      chosen = i;
    }
  }
  return chosen;
}

TEST(NsgaIslandsMigration, TheBestByRankAndCrowdingReplaceTheWorst) {
  vorel::Migration one;
  one.interval = 0;
  one.migrants = 1;
  one.emigrants = vorel::Emigrants::best;
  one.replacement = vorel::Replacement::worst;
  const Problem p = problems[0];
  auto run = islands_for(p, 2, one, 1, settings_for(p), objectives_for(p));
  for (int c = 0; c < 5; ++c) {
    run.cycle();
  }
  // Both slots are worked out before migrate(), since the exchange changes island 1's members and
  // with them its ranks.
  const int from0 = by_order(run.island(0), true);
  const int into1 = by_order(run.island(1), false);
  // Copies, not pointers: island 0 takes a migrant in the same exchange.
  const std::vector<double> genes0(run.island(0).genes(from0), run.island(0).genes(from0) + genes);
  const std::vector<double> scores0(run.island(0).scores(from0), run.island(0).scores(from0) + 2);
  const long long evaluations = run.evaluations();
  run.migrate();
  const vorel::Nsga2<double> &t = run.island(1);
  EXPECT_EQ(std::vector<double>(t.genes(into1), t.genes(into1) + genes), genes0);
  EXPECT_EQ(std::vector<double>(t.scores(into1), t.scores(into1) + 2), scores0);
  EXPECT_EQ(run.evaluations(), evaluations) << "migrants bring their scores";
  // The island that took a migrant ranks its fronts again.
  for (int i = 0; i < t.size(); ++i) {
    // All ordered pairs are checked, the newcomer's included. Ranks left over from before the
    // exchange would show up where the newcomer dominates a member, or is dominated by one,
    // without the matching order of ranks.
    for (int j = 0; j < t.size(); ++j) {
      if (vorel::constrained_dominates(t.scores(j), t.violation(j), t.scores(i), t.violation(i),
                                       2)) {
        EXPECT_LT(t.rank(j), t.rank(i));
      }
    }
  }
}

// The test does not predict which members are picked. It checks membership instead: whatever
// changed in island 1 must have been in its last front and must now equal a member of island 0's
// first front.
TEST(NsgaIslandsMigration, NichingIslandsSendFrontMembersOverTheirLastFront) {
  vorel::Migration one;
  one.interval = 0;
  one.migrants = 1;
  one.emigrants = vorel::Emigrants::best;
  one.replacement = vorel::Replacement::worst;
  const Problem p = problems[1];
  auto run = islands_for(p, 2, one, 1, settings_for(p), objectives_for(p));
  run.cycle();
  const vorel::Nsga2<double> &t1 = run.island(1);
  // If the whole island is one front, this stays 0 and every member counts as the last front.
  int worst_rank = 0;
  for (int i = 0; i < t1.size(); ++i) {
    worst_rank = std::max(worst_rank, t1.rank(i));
  }
  std::vector<std::vector<double>> last;
  for (int i = 0; i < t1.size(); ++i) {
    if (t1.rank(i) == worst_rank) {
      last.emplace_back(t1.genes(i), t1.genes(i) + genes);
    }
  }
  std::vector<std::vector<double>> front0;
  for (const int i : run.island(0).front()) {
    front0.emplace_back(run.island(0).genes(i), run.island(0).genes(i) + genes);
  }
  std::vector<std::vector<double>> before;
  before.reserve(static_cast<std::size_t>(t1.size()));
  for (int i = 0; i < t1.size(); ++i) {
    before.emplace_back(t1.genes(i), t1.genes(i) + genes);
  }
  run.migrate();
  // Slots are compared with their own earlier genes, so the count also shows that no other member
  // moved. One migrant per island must change one slot.
  int changed = 0;
  for (int i = 0; i < t1.size(); ++i) {
    const std::vector<double> now(t1.genes(i), t1.genes(i) + genes);
    if (now != before[static_cast<std::size_t>(i)]) {
      ++changed;
      EXPECT_NE(std::find(front0.begin(), front0.end(), now), front0.end());
      EXPECT_NE(std::find(last.begin(), last.end(), before[static_cast<std::size_t>(i)]),
                last.end());
    }
  }
  EXPECT_EQ(changed, 1);
}

TEST(NsgaIslandsMigration, NichingIslandsSendFromTheLeastCrowdedNicheIntoTheMostCrowded) {
  // Six points on the plane x + y + z = 1, none dominating another, around
  // the three axes as directions: three near the first, two near the
  // second, one on the third.
  const std::vector<std::vector<double>> points = {{1, 0, 0}, {0.9, 0.1, 0}, {0.8, 0.2, 0},
                                                   {0, 1, 0}, {0.1, 0.9, 0}, {0, 0, 1}};
  vorel::Nsga2Settings s;
  s.population = 6;
  s.length = 3;
  s.senses.assign(3, vorel::Objective::minimise);
  s.crossover = vorel::Crossover::uniform;
  vorel::MultiObjective<double> f;
  // The genes are the objectives, so the starting points fix the ranks and the niches directly.
  f.fitness = [](const double *x, double *obj, double *) { std::copy_n(x, 3, obj); };
  vorel::Callbacks<double> c;
  // Shared, because copies of the callback must go on with one count; a counter held by value
  // would start again in each copy.
  auto filled = std::make_shared<std::size_t>(0);
  c.random = [filled, points](double *x) {
    // The population equals the number of points, so on one thread calls 0 to 5 fill island 0 and
    // calls 6 to 11 fill island 1 with the same six points in the same order.
    const std::vector<double> &p = points[(*filled)++ % points.size()];
    std::copy(p.begin(), p.end(), x);
  };
  c.mutate_gene = [](double g) { return g; };
  vorel::Migration one;
  one.interval = 0;
  one.migrants = 1;
  one.emigrants = vorel::Emigrants::best;
  one.replacement = vorel::Replacement::worst;
  vorel::NsgaIslands<double> run(5, 2, s, {1, 0, 0, 0, 1, 0, 0, 0, 1}, f, c, one, 1);
  run.migrate();
  // Island 1's first member of the fullest niche gave way to island 0's
  // lone member of its niche; the other members stay.
  for (int i = 0; i < 6; ++i) {
    // The niches hold 3, 2 and 1 members. Point 5, {0, 0, 1}, is alone in its niche and takes slot
    // 0, so island 1 ends with two copies of it.
    const std::vector<double> expected = i == 0 ? points[5] : points[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::vector<double>(run.island(1).genes(i), run.island(1).genes(i) + 3), expected)
        << "member " << i;
  }
}

TEST(NsgaIslandsMigration, IfBetterTakesOnlyMigrantsThatDominateTheirSlot) {
  // The graph policy, with its interval set to 0 so that the cycle below is not followed by an
  // exchange before the scores are copied.
  vorel::Migration m = policies()[1];
  m.interval = 0;
  const Problem p = problems[0];
  auto run = islands_for(p, 5, m, 2, settings_for(p), objectives_for(p));
  run.cycle();
  std::vector<std::vector<double>> scores;
  std::vector<double> violation;
  const vorel::Nsga2<double> &t = run.island(3); // takes from island 0 alone
  for (int i = 0; i < t.size(); ++i) {
    scores.emplace_back(t.scores(i), t.scores(i) + 2);
    violation.push_back(t.violation(i));
  }
  run.migrate();
  for (int i = 0; i < t.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    // With 2 migrants, none, one or two slots may differ. Each that does must hold a newcomer that
    // dominates the former occupant, violations included.
    if (std::vector<double>(t.scores(i), t.scores(i) + 2) != scores[at]) {
      EXPECT_TRUE(vorel::constrained_dominates(t.scores(i), t.violation(i), scores[at].data(),
                                               violation[at], 2));
    }
  }
}

TEST(NsgaIslandsRun, StopRulesOverTheRunsFrontAndEveryIslandsEvaluations) {
  const Problem p = problems[0];
  {
    auto run = islands_for(p, 4, policies()[0], 2, settings_for(p), objectives_for(p));
    vorel::StopRules budget;
    budget.max_evaluations = 1000;
    EXPECT_EQ(run.run(budget), vorel::StopReason::evaluations);
    EXPECT_LE(run.evaluations(), 1000);
    // Scoring 20 members on each of 4 islands costs 80 evaluations a step. 960 fits the budget and
    // 1040 does not, so the run must end within one step of 1000.
    EXPECT_GT(run.evaluations(), 1000 - 4 * 20);
  }
  {
    auto run = islands_for(p, 4, policies()[0], 2, settings_for(p), objectives_for(p));
    vorel::StopRules stall;
    // A gain of 1e9 is out of reach, as the hypervolume under the reference (11, 11) is at most
    // 121, so the rule must fire as soon as its 3 generations have passed.
    stall.hypervolume_stall = vorel::HypervolumeStall{3, 1e9};
    int seen = 0;
    EXPECT_EQ(run.run(stall,
                      [&seen](const vorel::FrontStats &s) {
                        ++seen;
                        // Stays true throughout, so the callback does not end the run and the
                        // stall rule has to.
                        return s.generation < 100;
                      }),
              vorel::StopReason::stalled);
    EXPECT_EQ(run.generations(), 3);
    EXPECT_EQ(seen, 3);
    const vorel::FrontStats s = run.statistics();
    EXPECT_EQ(s.front_size, run.front().size());
    EXPECT_EQ(s.hypervolume, run.hypervolume());
  }
}

TEST(NsgaIslandsRun, RefusesWhatItCannotRunOrFollow) {
  const Problem p = problems[0];
  const vorel::Migration m;
  // Passes when make throws std::invalid_argument with `what` in its message. Another exception
  // type is not caught here and fails the test.
  const auto refuses = [](const auto &make, const char *what) {
    try {
      make();
      ADD_FAILURE() << what << " was accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
    }
  };
  refuses([&] { islands_for(p, 0, m, 1, settings_for(p), objectives_for(p)); },
          "number of islands");
  refuses(
      [&] {
        vorel::Nsga2Settings s = settings_for(p);
        s.population = 1;
        islands_for(p, 2, m, 1, s, objectives_for(p));
      },
      "population of 2");
  refuses(
      [&] {
        vorel::NsgaIslands<double>(1, 2, settings_for(p), {}, objectives_for(p), operators(), m);
      },
      "Nsga3 needs reference directions");
  refuses(
      [&] {
        vorel::Migration many;
        // More migrants than the 20 members of an island.
        many.migrants = 30;
        islands_for(p, 2, many, 1, settings_for(p), objectives_for(p));
      },
      "migrants");
  // From here on the objects are built without complaint; the refusals come from the calls on
  // them.
  auto run = islands_for(p, 2, m, 1, settings_for(p), objectives_for(p));
  vorel::StopRules target;
  target.target = 1.0f;
  refuses([&] { run.run(target); }, "StopRules::target");
  vorel::Nsga2Settings no_reference = settings_for(p);
  // Without a reference point there is no hypervolume: a stall rule is refused, hypervolume()
  // throws, but statistics() still answers, with NaN in that field.
  no_reference.reference.clear();
  auto plain = islands_for(p, 2, m, 1, no_reference, objectives_for(p));
  vorel::StopRules stall;
  stall.hypervolume_stall = vorel::HypervolumeStall{3, 0.0};
  refuses([&] { plain.run(stall); }, "hypervolume_stall");
  EXPECT_THROW(plain.hypervolume(), std::logic_error);
  EXPECT_TRUE(std::isnan(plain.statistics().hypervolume));
  EXPECT_THROW(plain.island(2), std::out_of_range);
}

TEST(NsgaIslandsRun, AFailingIslandLeavesTheRunOutOfStep) {
  const Problem p = problems[0];
  vorel::MultiObjective<double> f;
  // A plain int suffices because the run is given one thread.
  int calls = 0;
  f.fitness = [&calls](const double *x, double *obj, double *g) {
    // The three starting populations use 60 calls. Call 66 throws, the sixth one of the first
    // cycle, so construction succeeds and the failure falls inside cycle().
    if (++calls > 20 * 3 + 5) {
      throw std::runtime_error("the fitness failed");
    }
    zdt1(x, obj, g);
  };
  auto run = islands_for(p, 3, vorel::Migration{}, 1, settings_for(p), f);
  EXPECT_THROW(run.cycle(), std::runtime_error);
  // A different exception type than the fitness throws, which shows that the run refuses to go on
  // rather than failing in the fitness again.
  EXPECT_THROW(run.cycle(), std::logic_error);
  EXPECT_THROW(run.migrate(), std::logic_error);
}

} // namespace
