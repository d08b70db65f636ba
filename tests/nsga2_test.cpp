// Nsga2: its fronts on problems with known ones, the same run on any number
// of scoring threads, the gene families' operators, Deb's feasibility rules,
// the stop rules, and what it refuses.
#include <vorel/nsga2.hpp>
#include <vorel/permutation.hpp>
#include <vorel/real.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fitness = std::function<void(const double *, double *, double *)>;

/// ZDT1 and ZDT2 (Zitzler, Deb and Thiele 2000) of `n` variables in [0, 1].
void zdt(const double *x, double *obj, int n, bool concave) {
  // Adds up the tail genes x[1] to x[n - 1]. At their minimum of 0 the g below is 1 and the point
  // lies on the curve that zdt_front samples; at their maximum of 1 it is 10.
  double g = 0;
  for (int i = 1; i < n; ++i) {
    g += x[i];
  }
  // n must be at least 2, or this divides by zero. With n = 30 and a tail of all 0.5 the sum is
  // 14.5, so g is 1 + 9 * 14.5 / 29 = 5.5.
  g = 1 + 9 * g / (n - 1);
  const double ratio = x[0] / g;
  obj[0] = x[0];
  obj[1] = g * (1 - (concave ? ratio * ratio : std::sqrt(ratio)));
}

/// The true front of ZDT1 (convex) or ZDT2, `points` evenly in f1.
std::vector<double> zdt_front(bool concave, int points) {
  std::vector<double> front;
  for (int i = 0; i < points; ++i) {
    // The divisor is a double, so this is no integer division, and the first and last points land
    // exactly on f1 = 0 and f1 = 1. `points` must be at least 2.
    const double f1 = i / (points - 1.0);
    front.push_back(f1);
    front.push_back(1 - (concave ? f1 * f1 : std::sqrt(f1)));
  }
  return front;
}

// The common base of the real-coded tests: two minimised objectives, no constraints set, and the
// remaining fields at their defaults. A test with another number of objectives has to replace
// `senses` as well, since its size is the number of scores a chromosome gets.
vorel::Nsga2Settings real_settings(int length, int population) {
  vorel::Nsga2Settings s;
  s.population = population;
  s.length = length;
  s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
  return s;
}

// The three operators share one box, so a gene is created, crossed and mutated under the same
// bounds. The settings used with them must leave `crossover` alone: naming a built-in crossover
// beside this callback is refused, as is a second random or mutate callback.
vorel::Callbacks<double> real_operators(int length, double low = 0, double high = 1) {
  const vorel::Bounds<double> box(length, low, high);
  vorel::Callbacks<double> c;
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 20.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  return c;
}

// Captures n by value, so the objective can outlive this call. n must equal the run's chromosome
// length, because zdt reads n genes from a bare pointer and cannot check.
vorel::MultiObjective<double> zdt_objective(int n, bool concave) {
  vorel::MultiObjective<double> f;
  f.fitness = [n, concave](const double *x, double *obj, double *) { zdt(x, obj, n, concave); };
  return f;
}

// Flattens the current front into rows of objectives() scores, the layout that igd takes along
// with the number of objectives.
std::vector<double> front_points(const vorel::Nsga2<double> &run) {
  std::vector<double> points;
  for (const int i : run.front()) {
    points.insert(points.end(), run.scores(i), run.scores(i) + run.objectives());
  }
  return points;
}

TEST(Nsga2Fronts, ZdtProblemsReachTheirKnownFronts) {
  // 100 chromosomes for 250 generations (25,100 evaluations), SBX and
  // polynomial mutation with index 20, crossover 0.9, mutation 1 / 30 per
  // gene, as Deb et al. ran them; each seed's IGD must stay below 0.01
  // (the front's length is about 1.15: under 1 % of it on average).
  struct Case {
    const char *name;
    bool concave;
  };
  for (const Case c : {Case{"ZDT1", false}, Case{"ZDT2", true}}) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      // Seeding comes before construction because the constructor already draws and scores the
      // first population. Seeding afterwards would leave the starting genes to whatever the
      // generator had done before.
      vorel::srand(seed);
      vorel::Nsga2<double> run(real_settings(30, 100), zdt_objective(30, c.concave),
                               real_operators(30));
      vorel::StopRules rules;
      rules.max_generations = 250;
      EXPECT_EQ(run.run(rules), vorel::StopReason::generations);
      // The first population counts too: 100 + 250 * 100.
      EXPECT_EQ(run.evaluations(), 25100);
      const double igd = vorel::igd(front_points(run), 2, zdt_front(c.concave, 1000));
      EXPECT_LT(igd, 0.01);
    }
  }
}

TEST(Nsga2Survival, KeepsWholeFrontsThenTheLargestCrowding) {
  // The model: every member ordered by (rank, crowding falling, index), the
  // first `keep` taken, in index order.
  std::mt19937_64 g(9);
  // Few distinct values, 1 listed twice, and just four ranks make ties frequent, so the index rule
  // is really exercised. Infinity also has to compare as equal to itself.
  const std::vector<double> crowdings = {0, 0.5, 1, 1, std::numeric_limits<double>::infinity()};
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = 1 + static_cast<std::size_t>(trial % 23);
    vorel::detail::Ranking r;
    for (std::size_t i = 0; i < n; ++i) {
      r.rank.push_back(static_cast<int>(g() % 4));
      r.crowding.push_back(crowdings[static_cast<std::size_t>(g() % crowdings.size())]);
    }
    // Runs from keeping none to asking for one more than there are. The last must give all n
    // members, which is why the model below resizes to min(keep, n).
    for (std::size_t keep = 0; keep <= n + 1; ++keep) {
      std::vector<std::size_t> order(n);
      for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
      }
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (r.rank[a] != r.rank[b]) {
          return r.rank[a] < r.rank[b];
        }
        // The index as last key makes this a total order without ties, so std::sort, which is not
        // stable, still has just one possible result to compare with.
        return r.crowding[a] > r.crowding[b] || (r.crowding[a] == r.crowding[b] && a < b);
      });
      order.resize(std::min(keep, n));
      // The cut is made by quality, but survivors are reported by index, so the model is sorted
      // again after the cut and not before it.
      std::sort(order.begin(), order.end());
      ASSERT_EQ(vorel::detail::survivors(r, keep), order) << trial << ", keep " << keep;
    }
  }
}

TEST(Nsga2Survival, CrowdingOnlyWhereSurvivalReachesKeepsTheSameSurvivors) {
  // Random sets with many ties and copies (values on a coarse grid), some
  // infeasible: crowding for the reached fronts alone must agree with the
  // full ranking there and keep the same members, for every keep.
  std::mt19937_64 g(21);
  for (int trial = 0; trial < 100; ++trial) {
    // Cycles through 2, 3 and 4 objectives as the trials go on.
    const std::size_t m = 2 + static_cast<std::size_t>(trial % 3);
    const std::size_t n = 2 + static_cast<std::size_t>(g() % 60);
    std::vector<double> points(n * m);
    for (double &v : points) {
      // Five values per objective, 0 to 4: with two objectives there are 25 different points, so
      // sets of up to 61 members are bound to hold copies once they pass 25.
      v = static_cast<double>(g() % 5);
    }
    std::vector<double> violation(n, 0.0);
    for (double &v : violation) {
      // About one member in four is infeasible, with a violation of 1, 2 or 3, so equal violations
      // occur as well as different ones.
      v = g() % 4 == 0 ? static_cast<double>(1 + g() % 3) : 0.0;
    }
    const vorel::detail::Ranking full = vorel::detail::rank_and_crowd(points, m, violation);
    for (std::size_t keep = 0; keep <= n; ++keep) {
      const vorel::detail::Ranking part = vorel::detail::rank_and_crowd(points, m, violation, keep);
      ASSERT_EQ(part.rank, full.rank) << trial;
      // The last front that survival reaches for this `keep`. Ranks must agree for every member,
      // but crowding is compared up to this front and no further, since the partial ranking need
      // not work it out beyond.
      const int cut = vorel::detail::front_cut(full.rank, keep).first;
      for (std::size_t i = 0; i < n; ++i) {
        if (full.rank[i] <= cut) {
          ASSERT_EQ(part.crowding[i], full.crowding[i]) << trial << ", keep " << keep;
        }
      }
      // The result that matters: members past the cut may carry other crowding values in `part`,
      // and the choice must not depend on them.
      ASSERT_EQ(vorel::detail::survivors(part, keep), vorel::detail::survivors(full, keep))
          << trial << ", keep " << keep;
    }
  }
}

/// Every byte of a run's state that the caller can see.
std::vector<unsigned char> state_bytes(const vorel::Nsga2<double> &run) {
  // Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 differ here, and a NaN with
  // the same bits counts as equal. A run that is merely close to another does not pass.
  std::vector<unsigned char> bytes;
  const auto add = [&](const void *p, std::size_t size) {
    const auto *b = static_cast<const unsigned char *>(p);
    bytes.insert(bytes.end(), b, b + size);
  };
  for (int i = 0; i < run.size(); ++i) {
    add(run.genes(i), sizeof(double) * static_cast<std::size_t>(run.length()));
    add(run.scores(i), sizeof(double) * static_cast<std::size_t>(run.objectives()));
    // Rank and crowding are copied into locals because add needs an address to read from.
    const int rank = run.rank(i);
    const double crowding = run.crowding(i);
    add(&rank, sizeof rank);
    add(&crowding, sizeof crowding);
  }
  return bytes;
}

TEST(Nsga2Layout, SameRunOnAnyThreadCountAndWithABatch) {
  const auto run_with = [](int threads, bool batch) {
    // Each run starts from the same seed, so a difference between two results can come from the
    // thread count or the batch alone.
    vorel::srand(77);
    vorel::Nsga2Settings s = real_settings(30, 60);
    s.scoring_threads = threads;
    vorel::MultiObjective<double> f;
    if (batch) {
      // The batch form gets all its chromosomes in one call as rows: chromosome i starts at gene
      // 30 * i and its scores at 2 * i. Chromosome 3, for example, reads from x + 90 and writes
      // obj[6] and obj[7].
      f.batch = [](const double *x, int count, double *obj, double *) {
        for (int i = 0; i < count; ++i) {
          zdt(x + std::ptrdiff_t{30} * i, obj + std::ptrdiff_t{2} * i, 30, false);
        }
      };
    } else {
      f = zdt_objective(30, false);
    }
    vorel::Nsga2<double> run(s, f, real_operators(30));
    for (int g = 0; g < 40; ++g) {
      run.cycle();
    }
    return state_bytes(run);
  };
  const std::vector<unsigned char> one = run_with(1, false);
  EXPECT_EQ(run_with(4, false), one);
  EXPECT_EQ(run_with(8, false), one);
  // The batch run uses one thread, because a batch together with more scoring threads is refused.
  EXPECT_EQ(run_with(1, true), one);
}

TEST(Nsga2Senses, MaximisingTheNegatedObjectivesIsTheSameRun) {
  const auto run_with = [](bool negated) {
    vorel::srand(5);
    vorel::Nsga2Settings s = real_settings(10, 40);
    vorel::MultiObjective<double> f;
    f.fitness = [negated](const double *x, double *obj, double *) {
      zdt(x, obj, 10, false);
      if (negated) {
        obj[1] = -obj[1];
      }
    };
    // Lies beyond any score the problem can give: f1 is at most 1 and f2 at most 10, the value of
    // g with every tail gene at 1. Every member therefore adds to the hypervolume.
    s.reference = {1.1, 11};
    if (negated) {
      s.senses[1] = vorel::Objective::maximise;
      // The reference is given in the objective's own sign, so it has to be negated with the
      // scores. Left at 11, it would be better than every maximised score instead of worse.
      s.reference[1] = -11;
    }
    vorel::Nsga2<double> run(s, f, real_operators(10));
    for (int g = 0; g < 20; ++g) {
      run.cycle();
    }
    std::vector<double> genes;
    for (int i = 0; i < run.size(); ++i) {
      genes.insert(genes.end(), run.genes(i), run.genes(i) + run.length());
    }
    return std::make_pair(genes, run.hypervolume());
  };
  const auto maximised = run_with(true);
  const auto minimised = run_with(false);
  EXPECT_EQ(maximised.first, minimised.first);
  // Negating an objective and its reference mirrors the box without changing its size, so the
  // volumes must match exactly. The check below keeps two zeros from passing as agreement.
  EXPECT_EQ(maximised.second, minimised.second);
  EXPECT_GT(minimised.second, 0);
}

TEST(Nsga2Constraints, SrnEndsFeasibleAndRanksFeasibleFirst) {
  // SRN (Srinivas and Deb 1994): two variables in [-20, 20], two
  // inequality constraints that cut most of the box away.
  vorel::Nsga2Settings s = real_settings(2, 60);
  s.constraints = 2;
  vorel::MultiObjective<double> f;
  f.fitness = [](const double *x, double *obj, double *g) {
    obj[0] = 2 + (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1);
    obj[1] = 9 * x[0] - (x[1] - 1) * (x[1] - 1);
    // A constraint holds when its value is 0 or less, so this one asks for x[0]^2 + x[1]^2 <= 225,
    // a disc of radius 15, and the next for x[0] + 10 <= 3 * x[1].
    g[0] = x[0] * x[0] + x[1] * x[1] - 225;
    g[1] = x[0] - 3 * x[1] + 10;
  };
  vorel::srand(11);
  vorel::Nsga2<double> run(s, f, real_operators(2, -20, 20));
  // Checks every ordered pair: a feasible member ranks strictly before an infeasible one, and of
  // two infeasible members the one with the smaller violation ranks first. Pairs with equal
  // violations, including two feasible members, are left to the objectives.
  const auto check_order = [&] {
    for (int i = 0; i < run.size(); ++i) {
      for (int j = 0; j < run.size(); ++j) {
        if (run.violation(i) == 0 && run.violation(j) > 0) {
          ASSERT_LT(run.rank(i), run.rank(j));
        }
        if (run.violation(i) > 0 && run.violation(j) > run.violation(i)) {
          ASSERT_LT(run.rank(i), run.rank(j));
        }
      }
    }
  };
  // Run before any cycle too, since the constructor has already ranked the first population.
  check_order();
  for (int g = 0; g < 60; ++g) {
    run.cycle();
    check_order();
  }
  EXPECT_EQ(run.statistics().feasible, 60u);
  for (int i = 0; i < run.size(); ++i) {
    const double *x = run.genes(i);
    // Recomputed from the genes, not read from the stored violation, so a wrongly recorded
    // constraint value would show up here.
    EXPECT_LE(x[0] * x[0] + x[1] * x[1], 225);
    EXPECT_LE(x[0] - 3 * x[1] + 10, 0);
  }
}

TEST(Nsga2Constraints, OneObjectiveSurvivesByDebsRules) {
  // One objective and one constraint (a small disc of the box is feasible):
  // each generation keeps exactly the best of parents and children under
  // Deb's rules, feasible by score, then infeasible by violation. Continuous
  // genes make ties improbable, so the kept keys are one set.
  struct Case {
    const char *what;
    vorel::Objective sense;
  };
  for (const Case c : {Case{"minimising", vorel::Objective::minimise},
                       Case{"maximising", vorel::Objective::maximise}}) {
    SCOPED_TRACE(c.what);
    const double sign = c.sense == vorel::Objective::minimise ? 1.0 : -1.0;
    using Key = std::pair<double, double>;
    // Turns Deb's rules into one ascending order of pairs. When maximising, scores 2 and 1.5
    // become {0, -2} and {0, -1.5}, so the better comes first; a member with g = 0.3 becomes {1,
    // 0.3} and sorts after every feasible one. g = 0 counts as feasible.
    const auto key = [sign](double score, double g) {
      return g > 0 ? Key{1.0, g} : Key{0.0, sign * score};
    };
    std::vector<Key> scored;
    vorel::Nsga2Settings s = real_settings(2, 20);
    s.senses = {c.sense};
    s.constraints = 1;
    vorel::MultiObjective<double> f;
    f.fitness = [&](const double *x, double *obj, double *g) {
      obj[0] = x[0] + x[1];
      g[0] = (x[0] - 1) * (x[0] - 1) + (x[1] - 1) * (x[1] - 1) - 0.25;
      // Records each scored chromosome, whether or not it survives. The vector is shared without a
      // lock, so the run must score on one thread.
      scored.push_back(key(obj[0], g[0]));
    };
    vorel::srand(23);
    vorel::Nsga2<double> run(s, f, real_operators(2, -2, 2));
    // The current population's keys, sorted, because the comparison is between sets and the order
    // of members in the run is of no interest.
    const auto kept = [&] {
      std::vector<Key> k;
      k.reserve(static_cast<std::size_t>(run.size()));
      for (int i = 0; i < run.size(); ++i) {
        k.push_back(key(run.scores(i)[0], run.constraint_values(i)[0]));
      }
      std::sort(k.begin(), k.end());
      return k;
    };
    for (int g = 0; g < 30; ++g) {
      // The parents have to be taken before the cycle replaces them, and `scored` emptied so that
      // it holds just this cycle's children. The first clear also drops the keys recorded while
      // the constructor scored the first population.
      std::vector<Key> all = kept();
      scored.clear();
      run.cycle();
      all.insert(all.end(), scored.begin(), scored.end());
      std::sort(all.begin(), all.end());
      // 20 parents and 20 children give 40 sorted keys; the first 20 are those that must survive.
      all.resize(static_cast<std::size_t>(run.size()));
      ASSERT_EQ(kept(), all) << "generation " << g + 1;
    }
    EXPECT_EQ(run.statistics().feasible, 20u);
  }
}

TEST(Nsga2Genes, BitsReachTheWholeLeadingOnesTrailingZerosFront) {
  // LOTZ: maximise the leading ones and the trailing zeros of 8 bits; its
  // front is the 9 strings 1...10...0. Each built-in crossover, a flip per
  // gene.
  for (const vorel::Crossover crossover :
       {vorel::Crossover::one_point, vorel::Crossover::two_point, vorel::Crossover::uniform}) {
    SCOPED_TRACE(static_cast<int>(crossover));
    vorel::Nsga2Settings s;
    s.population = 40;
    s.length = 8;
    s.senses = {vorel::Objective::maximise, vorel::Objective::maximise};
    s.crossover = crossover;
    vorel::MultiObjective<int> f;
    f.fitness = [](const int *x, double *obj, double *) {
      int ones = 0;
      // The length test comes first, so that a string of eight ones stops before x[8] is read. The
      // string 11010000 scores 2 leading ones and 4 trailing zeros.
      while (ones < 8 && x[ones] == 1) {
        ++ones;
      }
      int zeros = 0;
      while (zeros < 8 && x[7 - zeros] == 0) {
        ++zeros;
      }
      obj[0] = ones;
      obj[1] = zeros;
    };
    vorel::Callbacks<int> c;
    c.random_gene = [] { return vorel::rand() % 2; };
    // A flip alone keeps genes at 0 or 1, which both counting loops rely on.
    c.mutate_gene = [](int bit) { return 1 - bit; };
    vorel::srand(3);
    vorel::Nsga2<int> run(s, f, c);
    for (int g = 0; g < 200; ++g) {
      run.cycle();
    }
    std::vector<double> ones_on_front;
    for (const int i : run.front()) {
      // Leading ones and trailing zeros add up to 8 exactly when the string is ones followed by
      // zeros. 11010000 gives 6 and is dominated by 11110000, with 4 and 4.
      EXPECT_EQ(run.scores(i)[0] + run.scores(i)[1], 8);
      ones_on_front.push_back(run.scores(i)[0]);
    }
    std::sort(ones_on_front.begin(), ones_on_front.end());
    // Several members can hold the same string, so copies are removed before counting. std::unique
    // drops neighbouring duplicates only, hence the sort first. What is left are the values 0 to
    // 8.
    ones_on_front.erase(std::unique(ones_on_front.begin(), ones_on_front.end()),
                        ones_on_front.end());
    EXPECT_EQ(ones_on_front.size(), 9u);
  }
}

TEST(Nsga2Genes, BuiltInCrossoversCutWhereTheirDrawsSay) {
  struct Case {
    vorel::Crossover type;
    std::vector<int> draws;
    std::vector<int> first_child; // of parents 0...0 and 1...1, six genes
  };
  // Since the parents are all 0 and all 1, a 1 in the first child marks an exchanged gene.
  // One-point with draw 4 exchanges genes 4 and 5. Two-point with draws 2 and 1 exchanges genes 0
  // and 1 and genes 3 to 5, leaving gene 2. Uniform takes one draw per gene and exchanges for
  // draws below 16384, so 16383 and 16384 test both sides of the limit.
  const std::vector<Case> cases = {
      {vorel::Crossover::one_point, {4}, {0, 0, 0, 0, 1, 1}},
      {vorel::Crossover::one_point, {6}, {1, 1, 1, 1, 1, 1}},    // 6 % 6: every gene
      {vorel::Crossover::two_point, {2, 1}, {1, 1, 0, 1, 1, 1}}, // heads to 2, tails from 3
      {vorel::Crossover::uniform, {0, 16383, 16384, 32767, 1, 20000}, {1, 1, 0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.draws));
    std::vector<int> a(6, 0);
    std::vector<int> b(6, 1);
    // Has to exist before the crossover runs, which takes its draws from it. None remaining
    // afterwards shows that the crossover used as many draws as the case lists; more or fewer
    // would shift all later draws of a seeded run.
    const vorel::DrawScript script(c.draws);
    vorel::detail::builtin_crossover(c.type, a.data(), b.data(), 6);
    EXPECT_EQ(script.remaining(), 0u);
    EXPECT_EQ(a, c.first_child);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(a[i] + b[i], 1); // the genes were exchanged, not changed
    }
  }
}

TEST(Nsga2Genes, PermutationsStayPermutations) {
  // Two tours' lengths over the same 12 cities with two distance tables.
  constexpr int cities = 12;
  vorel::Nsga2Settings s;
  s.population = 30;
  s.length = cities;
  s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
  vorel::MultiObjective<int> f;
  f.fitness = [](const int *tour, double *obj, double *) {
    // The loop adds to both objectives, so they must start from zero here.
    obj[0] = obj[1] = 0;
    for (int i = 0; i < cities; ++i) {
      const int a = tour[i];
      // The modulo closes the tour: after the last city, index 11, comes tour[0].
      const int b = tour[(i + 1) % cities];
      obj[0] += std::abs(a - b);
      obj[1] += (a * 7 + b * 7) % cities;
    }
  };
  vorel::Callbacks<int> c;
  // Fills the whole chromosome at once. Drawing each gene by itself would repeat some cities and
  // miss others.
  c.random = [](int *tour) {
    for (int i = 0; i < cities; ++i) {
      tour[i] = i;
    }
    for (int i = cities - 1; i > 0; --i) {
      // A Fisher-Yates shuffle: position i is swapped with one of 0 to i, itself included. It
      // moves values and never copies one over another, so each city stays present once.
      std::swap(tour[i], tour[vorel::rand() % (i + 1)]);
    }
  };
  c.crossover = vorel::OrderCrossover<int>(cities);
  c.mutate = vorel::InversionMutation<int>(cities);
  vorel::srand(8);
  vorel::Nsga2<int> run(s, f, c);
  for (int g = 0; g < 50; ++g) {
    run.cycle();
  }
  for (int i = 0; i < run.size(); ++i) {
    std::vector<int> tour(run.genes(i), run.genes(i) + cities);
    // Sorted, a valid tour reads 0, 1, ... 11; a repeated or lost city breaks the match at the
    // first place it affects.
    std::sort(tour.begin(), tour.end());
    for (int j = 0; j < cities; ++j) {
      ASSERT_EQ(tour[static_cast<std::size_t>(j)], j);
    }
  }
}

TEST(Nsga2Breeding, OddPopulationsAndMutationGates) {
  // A population of 7 breeds 4 pairs and keeps 7 children; a per-child
  // mutation at rate 0 never runs and at rate 1 runs for every child bred,
  // the dropped eighth included.
  struct Case {
    float rate;
    int calls_per_cycle;
  };
  for (const Case c : {Case{0.0f, 0}, Case{1.0f, 8}}) {
    SCOPED_TRACE(c.rate);
    int calls = 0;
    vorel::Nsga2Settings s = real_settings(3, 7);
    s.mutation_rate = c.rate;
    vorel::Callbacks<double> ops = real_operators(3);
    // The per-gene mutation must go before the per-child one is set, because giving both is
    // refused.
    ops.mutate_gene_at = nullptr;
    ops.mutate = [&calls](double *) { ++calls; };
    vorel::srand(6);
    vorel::Nsga2<double> run(s, zdt_objective(3, false), ops);
    for (int g = 0; g < 5; ++g) {
      run.cycle();
    }
    EXPECT_EQ(calls, 5 * c.calls_per_cycle);
    EXPECT_EQ(run.size(), 7);
    // The first 7 plus 5 cycles of 7 make 42. The eighth child is bred and mutated but not scored,
    // or the count would be 47.
    EXPECT_EQ(run.evaluations(), 7 * 6);
  }
}

TEST(Nsga2Failure, AFitnessThatThrowsLeavesThePopulationAsItWas) {
  int calls = 0;
  vorel::MultiObjective<double> f;
  f.fitness = [&calls](const double *x, double *obj, double *) {
    // Calls 1 to 100 score the first population, 101 to 200 the first cycle, so call 250 fails
    // halfway through the second cycle, with 49 children already scored.
    if (++calls == 250) {
      throw std::runtime_error("fitness failed");
    }
    zdt(x, obj, 5, false);
  };
  vorel::srand(1);
  vorel::Nsga2<double> run(real_settings(5, 100), f, real_operators(5));
  const std::vector<unsigned char> before = state_bytes(run);
  EXPECT_NO_THROW(run.cycle());
  const std::vector<unsigned char> after_one = state_bytes(run);
  EXPECT_THROW(run.cycle(), std::runtime_error);
  // Genes, scores, ranks and crowding must all be those left by the first cycle, so nothing of the
  // failed generation may be written into the population before its scoring is complete.
  EXPECT_EQ(state_bytes(run), after_one);
  EXPECT_EQ(run.generations(), 1);
  // The 49 scores obtained before the exception are not counted.
  EXPECT_EQ(run.evaluations(), 200);
  // Shows that a successful cycle does change the state, without which the equality above would
  // prove little.
  EXPECT_NE(before, after_one);
}

TEST(Nsga2Run, StopRulesAndTheObserver) {
  vorel::srand(2);
  vorel::Nsga2Settings s = real_settings(10, 20);
  s.reference = {1.1, 11};
  vorel::Nsga2<double> run(s, zdt_objective(10, false), real_operators(10));
  vorel::StopRules budget;
  budget.max_evaluations = 95;
  EXPECT_EQ(run.run(budget), vorel::StopReason::evaluations);
  // 20 for the first population and 3 cycles of 20. The limit is tested before a cycle starts, so
  // it is not overshot: a fourth would reach 100.
  EXPECT_EQ(run.evaluations(), 80); // one more cycle would pass 95

  std::vector<int> seen;
  // Empty rules are accepted here because an observer is passed and can end the run; with neither,
  // run refuses.
  vorel::StopRules none;
  const auto observer = [&seen](const vorel::FrontStats &st) {
    seen.push_back(st.generation);
    EXPECT_GT(st.hypervolume, 0);
    EXPECT_GE(st.front_size, 1u);
    return st.generation < 6;
  };
  EXPECT_EQ(run.run(none, observer), vorel::StopReason::observer);
  // The same run goes on from generation 3, where the budget stopped it. The observer is called
  // after each cycle, and its false at generation 6 ends the run.
  EXPECT_EQ(seen, (std::vector<int>{4, 5, 6}));

  vorel::StopRules stall;
  stall.stall_generations = 3;
  // A far limit that ends the test if the stall rule fails to. The stall rule itself needs the
  // reference point set above.
  stall.max_generations = 100000;
  EXPECT_EQ(run.run(stall), vorel::StopReason::stalled);
}

/// A run whose hypervolume follows a script, one value after each cycle,
/// for the loop of run(StopRules) alone.
struct ScriptedVolume {
  std::vector<double> volumes; // the first before any cycle
  // Serves as both the index into `volumes` and the number of cycles done, so after the loop it
  // tells how many cycles ran.
  std::size_t at = 0;
  // No target is met, no improvement reported and no evaluation counted, so the hypervolume stall
  // is the one rule that can end the loop.
  bool met(float) const noexcept { return false; }
  long long evaluations() const noexcept { return 0; }
  long long most_per_cycle() const noexcept { return 1; }
  int advance(int) {
    ++at;
    return 1;
  }
  bool improved() const noexcept { return false; }
  // Checked access: a loop that fails to stop in time throws std::out_of_range at the end of the
  // script instead of reading past it.
  double hypervolume() const { return volumes.at(at); }
  vorel::GenerationStats statistics() const noexcept { return {}; }
  int generations() const noexcept { return static_cast<int>(at); }
};

TEST(Nsga2Run, AHypervolumeStallCountsCyclesWithoutARiseAboveItsMark) {
  struct Case {
    const char *name;
    std::vector<double> volumes;
    vorel::HypervolumeStall stall;
    std::size_t cycles; // before it stops
  };
  // The mark moves when a volume exceeds it by more than the tolerance. With 1, 1.1, 1.2, 1.3 and
  // tolerance 0.25, the first two cycles are flat, the third passes 1.25 and sets the mark to 1.3,
  // and three more flat cycles stop it after 6. Comparing with the previous volume instead would
  // stop after 3. In the last case the fall to 1 leaves the mark at 2, and 3 then raises it.
  const std::vector<Case> cases = {
      {"flat from the start", {1, 1, 1, 1, 1, 1}, {3, 0.0}, 3},
      {"any rise restarts the count with no tolerance", {1, 2, 2, 3, 3, 3, 3, 3}, {3, 0.0}, 6},
      {"a rise within the tolerance counts as flat", {1, 1.05, 1.1, 1.2, 1.2, 1.2}, {3, 0.25}, 3},
      {"small rises that add up past the tolerance count",
       {1, 1.1, 1.2, 1.3, 1.3, 1.3, 1.3},
       {3, 0.25},
       6},
      {"a fall is flat", {2, 1, 3, 2, 1, 0, 0}, {3, 0.0}, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorel::StopRules rules;
    rules.hypervolume_stall = c.stall;
    ScriptedVolume run{c.volumes};
    EXPECT_EQ(vorel::detail::drive(rules, run), vorel::StopReason::stalled);
    EXPECT_EQ(run.at, c.cycles);
  }
  vorel::StopRules bad;
  for (const vorel::HypervolumeStall &stall :
       {vorel::HypervolumeStall{0, 0.0}, vorel::HypervolumeStall{3, -0.5},
        vorel::HypervolumeStall{3, NAN}, vorel::HypervolumeStall{3, INFINITY}}) {
    bad.hypervolume_stall = stall;
    ScriptedVolume run{{1, 1, 1}};
    EXPECT_THROW(vorel::detail::drive(bad, run), std::invalid_argument);
    // An empty window and a negative, NaN or infinite tolerance are rejected before the first
    // cycle.
    EXPECT_EQ(run.at, 0u);
  }
}

TEST(Nsga2Run, AHypervolumeStallComposesWithTheOtherRules) {
  vorel::Nsga2Settings s = real_settings(10, 20);
  s.reference = {1.1, 11};
  // Builds and seeds a new run for each set of rules, so all of them watch the same evolution and
  // differ just in where they stop it.
  const auto run_with = [&](const vorel::StopRules &rules, std::vector<double> *seen) {
    vorel::srand(9);
    vorel::Nsga2<double> run(s, zdt_objective(10, false), real_operators(10));
    const vorel::StopReason why = run.run(rules, [seen](const vorel::FrontStats &st) {
      if (seen != nullptr) {
        seen->push_back(st.hypervolume);
      }
      // The observer merely records; returning true leaves the stopping to the rules.
      return true;
    });
    return std::make_pair(why, run.generations());
  };
  // No rise can pass a tolerance larger than the reference box.
  vorel::StopRules never_rises;
  // Scores are never negative and the reference is (1.1, 11), so the volume cannot exceed 1.1 * 11
  // = 12.1. A rise of more than 20 is impossible and every cycle is flat.
  never_rises.hypervolume_stall = vorel::HypervolumeStall{4, 20.0};
  EXPECT_EQ(run_with(never_rises, nullptr), std::make_pair(vorel::StopReason::stalled, 4));
  never_rises.max_generations = 2;
  EXPECT_EQ(run_with(never_rises, nullptr), std::make_pair(vorel::StopReason::generations, 2));
  // The generation limit of 2 has to go, or it would compete with the evaluation limit, which also
  // ends the run at generation 2: 20 + 2 * 20 = 60.
  never_rises.max_generations.reset();
  never_rises.max_evaluations = 20 * 3;
  EXPECT_EQ(run_with(never_rises, nullptr), std::make_pair(vorel::StopReason::evaluations, 2));

  // With no tolerance it stops where the observer's figures say it must.
  vorel::StopRules stall;
  stall.hypervolume_stall = vorel::HypervolumeStall{5, 0.0};
  stall.max_generations = 400;
  std::vector<double> seen;
  const auto result = run_with(stall, &seen);
  ASSERT_EQ(result.first, vorel::StopReason::stalled);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(result.second));
  // Makes sure that the index size() - 6 below does not wrap around.
  ASSERT_GE(seen.size(), 6u);
  // With a window of 5, the last five figures are the flat ones and the one before them is the
  // last that rose. None of the five may exceed it.
  const double last_rise = seen[seen.size() - 6];
  for (std::size_t g = seen.size() - 5; g < seen.size(); ++g) {
    EXPECT_LE(seen[g], last_rise) << g;
  }

  vorel::Nsga2<double> without(real_settings(4, 10), zdt_objective(4, false), real_operators(4));
  vorel::StopRules refused;
  refused.hypervolume_stall = vorel::HypervolumeStall{3, 0.0};
  try {
    without.run(refused);
    // Reached when run returns without throwing. An exception of another type passes the handler
    // below and fails the test too.
    ADD_FAILURE() << "a hypervolume stall without a reference ran";
  } catch (const std::invalid_argument &e) {
    EXPECT_NE(std::string(e.what()).find("reference"), std::string::npos) << e.what();
  }
  EXPECT_EQ(without.generations(), 0);
}

TEST(Nsga2Archive, HoldsOnlyPointsThatNothingScoredDominates) {
  vorel::srand(4);
  vorel::Nsga2Settings s = real_settings(5, 20);
  s.archive = true;
  vorel::Nsga2<double> run(s, zdt_objective(5, false), real_operators(5));
  for (int g = 0; g < 30; ++g) {
    run.cycle();
  }
  const auto &archive = run.archive();
  ASSERT_GE(archive.size(), 1u);
  for (int i = 0; i < run.size(); ++i) {
    for (std::size_t a = 0; a < archive.size(); ++a) {
      // Equal scores are allowed, since dominance needs one objective to be strictly better.
      // Archive members that are also in the population therefore pass.
      EXPECT_FALSE(vorel::pareto_dominates(run.scores(i), archive.point(a), 2));
    }
  }
  for (std::size_t a = 0; a < archive.size(); ++a) {
    double obj[2];
    // Scores the archived genes again, which shows that genes and objectives stayed paired. Exact
    // equality is right because the same function runs on the same values.
    zdt(archive.item(a).genes.data(), obj, 5, false);
    EXPECT_EQ(obj[0], archive.item(a).objectives[0]);
    EXPECT_EQ(obj[1], archive.item(a).objectives[1]);
  }
  // With neither `archive` nor `reference` set, asking for either result throws instead of giving
  // an empty archive or a volume of 0.
  vorel::Nsga2<double> without(real_settings(5, 20), zdt_objective(5, false), real_operators(5));
  EXPECT_THROW(without.archive(), std::logic_error);
  EXPECT_THROW(without.hypervolume(), std::logic_error);
}

TEST(Nsga2Refusals, EachNamesWhatCannotBeCombined) {
  struct Case {
    const char *name;
    std::function<void(vorel::Nsga2Settings &, vorel::MultiObjective<double> &,
                       vorel::Callbacks<double> &)>
        change;
    const char *message_part;
  };
  // Each entry spoils one thing in a setup that is otherwise accepted, so the exception can be
  // tied to that change. The message part is the name a caller would look for, not the full
  // wording.
  const std::vector<Case> cases = {
      {"population of 1", [](auto &s, auto &, auto &) { s.population = 1; }, "population"},
      {"no genes", [](auto &s, auto &, auto &) { s.length = 0; }, "gene"},
      {"no objectives", [](auto &s, auto &, auto &) { s.senses.clear(); }, "objective"},
      {"negative constraints", [](auto &s, auto &, auto &) { s.constraints = -1; }, "constraints"},
      {"no scoring thread", [](auto &s, auto &, auto &) { s.scoring_threads = 0; },
       "scoring_threads"},
      {"reference of the wrong size", [](auto &s, auto &, auto &) { s.reference = {1}; },
       "reference"},
      {"reference not finite",
       [](auto &s, auto &, auto &) {
         s.reference = {1, NAN};
       },
       "reference"},
      {"no fitness", [](auto &, auto &f, auto &) { f.fitness = nullptr; }, "fitness"},
      {"fitness and batch",
       [](auto &, auto &f, auto &) { f.batch = [](const double *, int, double *, double *) {}; },
       "batch"},
      {"batch on threads",
       [](auto &s, auto &f, auto &) {
         // The fitness is removed first, because fitness and batch together are refused already
         // and would hide the refusal meant here.
         f.fitness = nullptr;
         f.batch = [](const double *, int, double *, double *) {};
         s.scoring_threads = 2;
       },
       "scoring_threads"},
      {"single-objective fitness",
       [](auto &, auto &, auto &c) { c.fitness = [](double *) { return 0.0f; }; },
       "Callbacks::fitness"},
      {"after_scoring",
       [](auto &, auto &, auto &c) { c.after_scoring = [](vorel::GenerationView<double> &) {}; },
       "after_scoring"},
      {"two initialisations", [](auto &, auto &, auto &c) { c.random_gene = [] { return 0.5; }; },
       "random"},
      {"no initialisation", [](auto &, auto &, auto &c) { c.random_gene_at = nullptr; }, "random"},
      {"two mutations", [](auto &, auto &, auto &c) { c.mutate = [](double *) {}; }, "mutate"},
      {"no mutation", [](auto &, auto &, auto &c) { c.mutate_gene_at = nullptr; }, "mutate"},
      {"custom crossover missing", [](auto &, auto &, auto &c) { c.crossover = nullptr; },
       "crossover"},
      {"a crossover beside a built-in one",
       [](auto &s, auto &, auto &) { s.crossover = vorel::Crossover::uniform; }, "crossover"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorel::Nsga2Settings s = real_settings(4, 10);
    vorel::MultiObjective<double> f = zdt_objective(4, false);
    vorel::Callbacks<double> ops = real_operators(4);
    c.change(s, f, ops);
    try {
      vorel::Nsga2<double> run(s, f, ops);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
      // The type of the exception is not enough: a refusal for some other reason would have it
      // too, so the message must name the culprit.
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

/// DTLZ2 (Deb, Thiele, Laumanns and Zitzler 2005) of `n` variables and `m`
/// objectives; its front is the unit sphere's positive part.
void dtlz2(const double *x, double *f, int n, int m) {
  constexpr double half_pi = 1.5707963267948966;
  double g = 0;
  // The genes from m - 1 on measure the distance to the front: all at 0.5 they give g = 0 and a
  // point on the unit sphere. The first m - 1 genes choose the place on it.
  for (int i = m - 1; i < n; ++i) {
    g += (x[i] - 0.5) * (x[i] - 0.5);
  }
  // For m = 3, with angles a and b from x[0] and x[1], this gives cos a cos b, cos a sin b and sin
  // a, each times 1 + g. Their squares add up to (1 + g)^2. f[0] has no sine, hence the test for j
  // > 0.
  for (int j = 0; j < m; ++j) {
    double v = 1 + g;
    for (int i = 0; i < m - 1 - j; ++i) {
      v *= std::cos(x[i] * half_pi);
    }
    if (j > 0) {
      v *= std::sin(x[m - 1 - j] * half_pi);
    }
    f[j] = v;
  }
}

vorel::Nsga2Settings dtlz2_settings(int threads = 1) {
  vorel::Nsga2Settings s = real_settings(12, 92);
  // Replaces the two senses of real_settings; the size must match the 3 objectives that
  // dtlz2_objective writes, as the length of 12 must match the genes it reads.
  s.senses.assign(3, vorel::Objective::minimise);
  s.scoring_threads = threads;
  return s;
}

vorel::MultiObjective<double> dtlz2_objective() {
  vorel::MultiObjective<double> f;
  f.fitness = [](const double *x, double *obj, double *) { dtlz2(x, obj, 12, 3); };
  return f;
}

TEST(Nsga3Fronts, Dtlz2ReachesThePointsItsDirectionsTarget) {
  // As Deb and Jain ran it: 91 directions of 12 divisions, 92 chromosomes,
  // 250 generations. The targeted points are the directions scaled onto the
  // sphere; each seed's IGD to them must stay below 0.01 (about 1 % of the
  // gap between neighbouring directions' points is 0.0013).
  const std::vector<double> dirs = vorel::das_dennis_directions(3, 12);
  std::vector<double> targets;
  for (std::size_t i = 0; i < dirs.size(); i += 3) {
    // Scales each direction to length 1: (1/3, 1/3, 1/3) becomes about (0.577, 0.577, 0.577), the
    // point where its ray meets the sphere.
    const double norm =
        std::sqrt(dirs[i] * dirs[i] + dirs[i + 1] * dirs[i + 1] + dirs[i + 2] * dirs[i + 2]);
    for (std::size_t j = 0; j < 3; ++j) {
      targets.push_back(dirs[i + j] / norm);
    }
  }
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    vorel::srand(seed);
    vorel::Callbacks<double> ops = real_operators(12);
    // Replaces the crossover of index 20 with one of index 30 over the same box; the mutation
    // keeps its index of 20.
    ops.crossover = vorel::SimulatedBinaryCrossover<double>(vorel::Bounds<double>(12, 0, 1), 30.0);
    vorel::Nsga3<double> run(dtlz2_settings(), dirs, dtlz2_objective(), ops);
    for (int g = 0; g < 250; ++g) {
      run.cycle();
    }
    EXPECT_LT(vorel::igd(front_points(run), 3, targets), 0.01);
  }
}

TEST(Nsga3Layout, SameRunOnAnyThreadCount) {
  const auto run_with = [](int threads) {
    vorel::srand(12);
    vorel::Nsga3<double> run(dtlz2_settings(threads), vorel::das_dennis_directions(3, 12),
                             dtlz2_objective(), real_operators(12));
    for (int g = 0; g < 30; ++g) {
      run.cycle();
    }
    return state_bytes(run);
  };
  const std::vector<unsigned char> one = run_with(1);
  EXPECT_EQ(run_with(4), one);
  EXPECT_EQ(run_with(8), one);
}

TEST(Nsga3Niching, KeepsOneMemberNearEachDirection) {
  // One front of six points in pairs near three directions: keeping three
  // takes the one nearest each direction, whatever the draws.
  const std::vector<double> points = {0, 1, 0.1, 0.9, 0.5, 0.5, 0.52, 0.48, 1, 0, 0.95, 0.05};
  const std::vector<double> dirs = {1, 0, 0.5, 0.5, 0, 1};
  const std::vector<double> feasible(6, 0.0);
  const vorel::detail::Ranking r = vorel::detail::rank_and_crowd(points, 2, feasible);
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    vorel::srand(seed);
    // The result is in index order, although the directions are listed from the other end.
    EXPECT_EQ(vorel::detail::niching_survivors(points, 2, r, dirs, 3),
              (std::vector<std::size_t>{0, 2, 4}));
  }
}

TEST(Nsga3Niching, KeepsWholeFrontsFirstAndCopesWithDegenerateSets) {
  struct Case {
    const char *name;
    std::vector<double> points;
    std::size_t keep;
    // Lists the members that must survive whatever is drawn. It is empty where all points are
    // equal, since any of them may then be chosen, and just the size and order of the result are
    // checked.
    std::vector<std::size_t> must_keep;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"a dominated pair goes when the front fits", {0, 1, 1, 0, 2, 2, 3, 3}, 2, {0, 1}},
      {"one objective the same everywhere", {1, 0, 1, 0, 1, 0, 1, 0}, 2, {}},
      {"every point the same", {2, 2, 2, 2, 2, 2}, 1, {}},
      {"a NaN member's front after the others", {0, 1, nan, 0, 1, 0}, 2, {0, 2}},
      {"members with a NaN, none near a direction: index order",
       {nan, 0, nan, 1, 0, nan},
       2,
       {0, 1}},
  };
  const std::vector<double> dirs = vorel::das_dennis_directions(2, 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.points.size() / 2;
    const vorel::detail::Ranking r =
        vorel::detail::rank_and_crowd(c.points, 2, std::vector<double>(n, 0.0));
    vorel::srand(1);
    const std::vector<std::size_t> kept =
        vorel::detail::niching_survivors(c.points, 2, r, dirs, c.keep);
    ASSERT_EQ(kept.size(), c.keep);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    // Together with the sort check this proves that no member is kept twice: in a sorted list
    // equal indices are neighbours.
    EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
    for (const std::size_t i : c.must_keep) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), i), kept.end()) << i;
    }
  }
}

TEST(Nsga3Refusals, DirectionsOfTheWrongShape) {
  // For two objectives: no directions at all, three values that do not divide into pairs, a
  // negative component, a direction of zero length, and components that are NaN or infinite.
  const std::vector<std::vector<double>> bad = {{},     {1, 0, 0}, {1, -0.5},
                                                {0, 0}, {1, NAN},  {1, INFINITY}};
  for (const auto &dirs : bad) {
    SCOPED_TRACE(::testing::PrintToString(dirs));
    EXPECT_THROW(vorel::Nsga3<double>(real_settings(4, 10), dirs, zdt_objective(4, false),
                                      real_operators(4)),
                 std::invalid_argument);
  }
}

TEST(Nsga2Refusals, RunRefusesSingleObjectiveRules) {
  vorel::Nsga2<double> run(real_settings(4, 10), zdt_objective(4, false), real_operators(4));
  vorel::StopRules target;
  target.target = 1.0f;
  // A valid limit is given as well, so the refusal can come from the target alone and not from
  // rules that would never stop.
  target.max_generations = 5;
  EXPECT_THROW(run.run(target), std::invalid_argument);
  vorel::StopRules observer;
  // This observer takes the single-objective GenerationStats; one for a front takes FrontStats and
  // is passed to run beside the rules.
  observer.observer = [](const vorel::GenerationStats &) { return true; };
  EXPECT_THROW(run.run(observer), std::invalid_argument);
  vorel::StopRules stall;
  // Refused here because this run has no reference point; with one set, the same rule is accepted.
  stall.stall_generations = 3;
  EXPECT_THROW(run.run(stall), std::invalid_argument);
  // Without any rule or observer nothing could end the run, so it is refused at once.
  EXPECT_THROW(run.run(vorel::StopRules{}), std::invalid_argument);
  EXPECT_EQ(run.generations(), 0);
}

} // namespace
