// The adaptive operators for bounded real genes, the hook they learn from
// (before_breeding), the binary operators and repair, restarts and the
// duplicate penalty.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Genes = std::vector<double>;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

/// Gene i within [-i - 1, 2i + 1]: every gene its own bounds.
vorel::Bounds<double> staggered(int n) {
  Genes lower;
  Genes upper;
  for (int i = 0; i < n; ++i) {
    lower.push_back(-i - 1.0);
    upper.push_back(2.0 * i + 1.0);
  }
  return {lower, upper};
}

float sphere(const double *x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    s += x[i] * x[i];
  }
  return static_cast<float>(s);
}

/// Callbacks of one of the adaptive operators over `box`, minimising the
/// sphere of the values; the tribe's length is `*length`.
enum class Kind { self_adaptive, de_rand, de_pbest, de_jde, eigen };

vorel::Callbacks<double> adaptive(Kind kind, const vorel::Bounds<double> &box, int *length) {
  const int n = box.size();
  vorel::Callbacks<double> c;
  c.fitness = [n](double *x) { return sphere(x, n); };
  *length = n;
  if (kind == Kind::self_adaptive) {
    const vorel::SelfAdaptiveGaussian<double> sa(box, 0.2);
    sa.install(c);
    *length = sa.length();
    return c;
  }
  if (kind == Kind::de_jde) {
    vorel::DifferentialOptions o;
    o.adaptation = vorel::DifferentialAdaptation::jde;
    const vorel::DifferentialVariation<double> de(box, o);
    de.install(c);
    *length = de.length();
    return c;
  }
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  if (kind == Kind::eigen) {
    c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);
    vorel::EigenCrossover<double>(box).install(c);
  } else {
    vorel::DifferentialOptions o;
    o.strategy = kind == Kind::de_rand ? vorel::DifferentialStrategy::rand_1
                                       : vorel::DifferentialStrategy::current_to_pbest_1;
    vorel::DifferentialVariation<double>(box, o).install(c);
  }
  return c;
}

template <class Tribe> void configure(Tribe &t, Kind kind) {
  t.set_objective(vorel::Objective::minimise);
  t.set_mutation_rate(kind == Kind::eigen ? 0.2f : 1.0f);
  if (kind == Kind::de_rand || kind == Kind::de_pbest || kind == Kind::de_jde) {
    t.set_crossover_rate(0.0f);
  } else {
    t.set_crossover_rate(0.9f);
    t.set_selection(vorel::tournament(3));
    t.set_elites(1);
  }
}

const Kind every_kind[] = {Kind::self_adaptive, Kind::de_rand, Kind::de_pbest, Kind::de_jde,
                           Kind::eigen};

TEST(AdaptiveOperators, RefuseParametersOutsideTheirRange) {
  const vorel::Bounds<double> b(3, -1.0, 1.0);
  const auto refuse = [](auto make) { EXPECT_THROW(make(), std::invalid_argument); };
  refuse([&] { return vorel::SelfAdaptiveGaussian<double>(b, 0.0); });
  refuse([&] { return vorel::SelfAdaptiveGaussian<double>(b, 0.1, 0.2); });
  refuse([&] { return vorel::SelfAdaptiveGaussian<double>(b, 2.0); });
  refuse([&] { return vorel::SelfAdaptiveGaussian<double>(b, 0.1, 1e-9, inf); });
  refuse([&] { return vorel::SelfAdaptiveGaussian<double>(b, nan); });
  refuse([&] { return vorel::EigenCrossover<double>(b, -1.0); });
  refuse([&] { return vorel::EigenCrossover<double>(b, nan); });
  refuse([&] { return vorel::EigenCrossover<double>(b, 5.0, 1.5); });
  const vorel::DifferentialOptions bad[] = {
      {vorel::DifferentialStrategy::rand_1, 0.0, 0.9, 0.1},
      {vorel::DifferentialStrategy::rand_1, 2.5, 0.9, 0.1},
      {vorel::DifferentialStrategy::rand_1, nan, 0.9, 0.1},
      {vorel::DifferentialStrategy::rand_1, 0.5, 1.5, 0.1},
      {vorel::DifferentialStrategy::rand_1, 0.5, nan, 0.1},
      {vorel::DifferentialStrategy::current_to_pbest_1, 0.5, 0.9, 0.0},
      {vorel::DifferentialStrategy::current_to_pbest_1, 0.5, 0.9, 1.5},
      {static_cast<vorel::DifferentialStrategy>(7), 0.5, 0.9, 0.1},
      {vorel::DifferentialStrategy::rand_1, 0.5, 0.9, 0.1,
       static_cast<vorel::DifferentialAdaptation>(3)},
      {vorel::DifferentialStrategy::rand_1, 0.5, 0.9, 0.1, vorel::DifferentialAdaptation::jde,
       1.5f},
      {vorel::DifferentialStrategy::rand_1, 0.5, 0.9, 0.1, vorel::DifferentialAdaptation::jde,
       std::numeric_limits<float>::quiet_NaN()},
      {vorel::DifferentialStrategy::rand_1, 0.5, 0.9, 0.1, vorel::DifferentialAdaptation::jde,
       -0.1f},
  };
  for (const auto &o : bad) {
    refuse([&] { return vorel::DifferentialVariation<double>(b, o); });
  }
}

TEST(AdaptiveOperators, InstallRefusesCallbacksThatHoldAMemberItSets) {
  const vorel::Bounds<double> b(3, -1.0, 1.0);
  const auto some_hook = [](const vorel::ParentsView<double> &) {};
  const auto some_mutation = [](double *) {};
  {
    vorel::Callbacks<double> c;
    c.before_breeding = some_hook;
    EXPECT_THROW(vorel::DifferentialVariation<double>(b).install(c), std::invalid_argument);
    EXPECT_THROW(vorel::EigenCrossover<double>(b).install(c), std::invalid_argument);
    EXPECT_FALSE(c.mutate); // nothing half-installed
    EXPECT_FALSE(c.crossover);
  }
  {
    vorel::Callbacks<double> c;
    c.after_scoring = [](vorel::GenerationView<double> &) {};
    EXPECT_THROW(vorel::DifferentialVariation<double>(b).install(c), std::invalid_argument);
    EXPECT_FALSE(c.before_breeding);
  }
  {
    vorel::Callbacks<double> c;
    c.mutate = some_mutation;
    EXPECT_THROW(vorel::SelfAdaptiveGaussian<double>(b).install(c), std::invalid_argument);
    EXPECT_FALSE(c.random);
    c.crossover = [](double *, double *) {};
    EXPECT_THROW(vorel::EigenCrossover<double>(b).install(c), std::invalid_argument);
    EXPECT_FALSE(c.before_breeding);
  }
}

TEST(AdaptiveOperators, RefuseATribeTheyCannotServe) {
  const vorel::Bounds<double> b(3, -1.0, 1.0);
  const auto tribe = [&](vorel::Callbacks<double> c, int nc, int length) {
    c.fitness = [](double *x) { return static_cast<float>(x[0]); };
    c.random_gene_at = [](int) { return 0.25; };
    vorel::Population<double> t(nc, length, c);
    t.set_mutation_rate(1.0f);
    t.cycle();
  };
  vorel::Callbacks<double> de;
  vorel::DifferentialVariation<double>(b).install(de);
  EXPECT_THROW(tribe(de, 3, 3), std::invalid_argument);  // rand_1 needs 4
  EXPECT_THROW(tribe(de, 10, 4), std::invalid_argument); // bounds of 3 genes
  vorel::Callbacks<double> eigen;
  vorel::EigenCrossover<double>(b).install(eigen);
  EXPECT_THROW(tribe(eigen, 10, 2), std::invalid_argument);
  // The self-adaptive initialisation and recombination, each set alone, write
  // steps after the values: a tribe of the values only has no room for them.
  const vorel::SelfAdaptiveGaussian<double> sa(b);
  vorel::Callbacks<double> starts;
  starts.fitness = [](double *x) { return static_cast<float>(x[0]); };
  starts.random = sa.random();
  starts.mutate = [](double *) {};
  EXPECT_THROW(vorel::Population<double>(10, b.size(), starts), std::invalid_argument);
  EXPECT_NO_THROW(vorel::Population<double>(10, sa.length(), starts));
  vorel::Callbacks<double> crosses;
  crosses.crossover = sa.recombination();
  crosses.mutate = [](double *) {};
  EXPECT_THROW(tribe(crosses, 10, b.size()), std::invalid_argument);
  EXPECT_NO_THROW(tribe(crosses, 10, sa.length()));
}

TEST(AdaptiveOperators, TheirMutationOutsideAnInstalledTribeIsRefused) {
  const vorel::Bounds<double> b(2, -1.0, 1.0);
  vorel::Callbacks<double> de;
  vorel::DifferentialVariation<double>(b).install(de);
  vorel::Callbacks<double> eigen;
  vorel::EigenCrossover<double>(b).install(eigen);
  double x[2] = {0.0, 0.0};
  double y[2] = {0.5, 0.5};
  EXPECT_THROW(de.mutate(x), std::logic_error);
  EXPECT_THROW(eigen.crossover(x, y), std::logic_error);
}

// Every value of every chromosome within its bounds, and the self-adaptive
// steps (or jde's F and CR) within theirs, after every cycle, on bounds that differ per gene
// and on a tribe that starts piled against them.
TEST(AdaptiveOperators, EveryChromosomeKeepsToItsBounds) {
  const vorel::Bounds<double> box = staggered(5);
  for (const Kind kind : every_kind) {
    SCOPED_TRACE(static_cast<int>(kind));
    vorel::srand(11);
    int length = 0;
    vorel::Callbacks<double> c = adaptive(kind, box, &length);
    // Far from the optimum, so that steps reach out of the bounds.
    c.fitness = [](double *x) { return static_cast<float>(-x[0] - x[4]); };
    vorel::Population<double> t(12, length, c);
    configure(t, kind);
    for (int g = 0; g < 60; ++g) {
      t.cycle();
      for (int i = 0; i < t.get_size(); ++i) {
        const double *x = t.get_chromosome(i);
        for (int j = 0; j < box.size(); ++j) {
          ASSERT_GE(x[j], box.lower(j));
          ASSERT_LE(x[j], box.upper(j));
        }
        for (int j = box.size(); j < length; ++j) {
          ASSERT_GE(x[j], kind == Kind::de_jde ? 0.0 : 1e-9);
          ASSERT_LE(x[j], 1.0);
        }
      }
    }
  }
}

// The operators draw only through vorel::rand() and keep what they learn
// per breeding thread: the same seed gives the same run, and a PopulationMT
// gives the same bytes on one thread and on four.
TEST(AdaptiveOperators, RunsAreAFunctionOfTheSeedWhateverTheThreads) {
  const vorel::Bounds<double> box(6, -5.0, 5.0);
  for (const Kind kind : every_kind) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::vector<std::vector<double>> runs;
    for (const int threads : {1, 4, 1}) {
      int length = 0;
      const vorel::Callbacks<double> c = adaptive(kind, box, &length);
      vorel::srand(5);
      vorel::PopulationMT<double> tribes(4, 16, length, c);
      configure(tribes, kind);
      tribes.set_threads(threads);
      for (int g = 0; g < 30; ++g) {
        tribes.cycle();
      }
      std::vector<double> all;
      for (int k = 0; k < tribes.get_tribe_count(); ++k) {
        const auto &tribe = tribes.get_tribe(k);
        for (int i = 0; i < tribe.get_size(); ++i) {
          all.insert(all.end(), tribe.get_chromosome(i), tribe.get_chromosome(i) + length);
        }
      }
      runs.push_back(all);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
  }
}

// Differential evolution's survival: with no elites, slot i of the new
// generation scores at least as well as slot i of the old one.
TEST(DifferentialVariation, EachSlotKeepsTheBetterOfTargetAndTrial) {
  const vorel::Bounds<double> box(4, -3.0, 3.0);
  for (const Kind kind : {Kind::de_rand, Kind::de_pbest, Kind::de_jde}) {
    int length = 0;
    const vorel::Callbacks<double> c = adaptive(kind, box, &length);
    vorel::srand(3);
    vorel::Population<double> t(20, length, c);
    configure(t, kind);
    bool replaced = false;
    for (int g = 0; g < 40; ++g) {
      std::vector<float> before;
      before.reserve(static_cast<std::size_t>(t.get_size()));
      for (int i = 0; i < t.get_size(); ++i) {
        before.push_back(t.get_score(i));
      }
      t.cycle();
      for (int i = 0; i < t.get_size(); ++i) {
        ASSERT_LE(t.get_score(i), before[static_cast<std::size_t>(i)]) << g << " " << i;
        replaced = replaced || t.get_score(i) < before[static_cast<std::size_t>(i)];
      }
    }
    EXPECT_TRUE(replaced);
    EXPECT_LT(t.get_best_score(), 1e-3f);
  }
}

TEST(DifferentialVariation, RefusesChildrenThatAreNotItsTrials) {
  const vorel::Bounds<double> box(3, -3.0, 3.0);
  int length = 0;
  const vorel::Callbacks<double> c = adaptive(Kind::de_rand, box, &length);
  vorel::Population<double> t(10, length, c);
  t.set_mutation_rate(0.5f); // some children skip the mutation
  const double *first = t.get_chromosome(0);
  const std::vector<double> kept(first, first + length);
  EXPECT_THROW(t.cycle(), std::logic_error);
  EXPECT_EQ(t.get_generations(), 0); // the cycle changed nothing
  EXPECT_EQ(std::vector<double>(t.get_chromosome(0), t.get_chromosome(0) + length), kept);
}

/// Every gene of every chromosome of `t`, slot by slot.
template <class Tribe> Genes all_genes(const Tribe &t, int length) {
  Genes all;
  for (int i = 0; i < t.get_size(); ++i) {
    all.insert(all.end(), t.get_chromosome(i), t.get_chromosome(i) + length);
  }
  return all;
}

// jDE's parameters ride with the chromosome: they start at the options'
// weight and crossover, a trial carries the F and CR it was built with (a
// CR of 0 moves one value of each trial), renewal draws new ones, and a
// target that beats its trial keeps its own.
TEST(DifferentialVariation, JdeTrialsCarryTheParametersTheyWereBuiltWith) {
  struct Case {
    const char *name;
    float renewal;
    double crossover;
  };
  const Case cases[] = {
      {"never renewed, CR 0: one value per trial", 0.0f, 0.0},
      {"never renewed, CR 1", 0.0f, 1.0},
      {"renewed at jDE's odds", 0.1f, 0.9},
      {"renewed for every trial", 1.0f, 0.9},
  };
  const vorel::Bounds<double> box(5, -3.0, 3.0);
  const int n = box.size();
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    vorel::DifferentialOptions o;
    o.adaptation = vorel::DifferentialAdaptation::jde;
    o.renewal = k.renewal;
    o.weight = 0.7;
    o.crossover = k.crossover;
    vorel::Callbacks<double> c;
    c.fitness = [n](double *x) { return sphere(x, n); };
    const vorel::DifferentialVariation<double> de(box, o);
    de.install(c);
    ASSERT_EQ(de.length(), n + 2);
    vorel::srand(9);
    vorel::Population<double> t(16, de.length(), c);
    configure(t, Kind::de_jde);
    std::vector<std::pair<double, double>> seen;
    for (int g = 0; g < 30; ++g) {
      const Genes before = all_genes(t, n + 2);
      t.cycle();
      for (int i = 0; i < t.get_size(); ++i) {
        const double *old = before.data() + static_cast<std::ptrdiff_t>(i) * (n + 2);
        const double *x = t.get_chromosome(i);
        const bool same_values = std::equal(x, x + n, old);
        if (same_values) { // the target won and kept its own F and CR
          ASSERT_EQ(x[n], old[n]) << g << " " << i;
          ASSERT_EQ(x[n + 1], old[n + 1]) << g << " " << i;
        } else if (k.crossover == 0.0) {
          ASSERT_LE(std::inner_product(x, x + n, old, 0, std::plus<>(), std::not_equal_to<>()), 1);
        }
        if (k.renewal == 0.0f) {
          ASSERT_EQ(x[n], 0.7);
          ASSERT_EQ(x[n + 1], k.crossover);
        } else {
          ASSERT_TRUE(x[n] == 0.7 || (x[n] >= 0.1 && x[n] < 1.0)) << x[n];
          ASSERT_TRUE(x[n + 1] >= 0.0 && x[n + 1] <= 1.0) << x[n + 1];
        }
        seen.emplace_back(x[n], x[n + 1]);
      }
    }
    std::sort(seen.begin(), seen.end());
    const auto kinds = std::unique(seen.begin(), seen.end()) - seen.begin();
    if (k.renewal == 0.0f) {
      EXPECT_EQ(kinds, 1);
    } else {
      EXPECT_GT(kinds, 8);
    }
    EXPECT_LT(t.get_best_score(), 1.0f);
  }
}

// Under jde the initialisation is the operator's (the values alone leave no
// room for F and CR): install refuses callbacks that start chromosomes
// another way, a tribe of the bounds' length refuses its initialisation,
// and a generation whose F or CR is out of range is refused, unchanged.
TEST(DifferentialVariation, JdeRefusesWhatCannotCarryItsParameters) {
  const vorel::Bounds<double> b(3, -1.0, 1.0);
  vorel::DifferentialOptions o;
  o.adaptation = vorel::DifferentialAdaptation::jde;
  const vorel::DifferentialVariation<double> de(b, o);
  const auto refused_install = [&](vorel::Callbacks<double> c) {
    EXPECT_THROW(de.install(c), std::invalid_argument);
    EXPECT_FALSE(c.before_breeding); // nothing half-installed
    EXPECT_FALSE(c.mutate);
  };
  vorel::Callbacks<double> with;
  with.random_gene_at = vorel::UniformInBounds<double>(b);
  refused_install(with);
  with = {};
  with.random_gene = [] { return 0.0; };
  refused_install(with);
  with = {};
  with.random = [](double *) {};
  refused_install(with);

  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(x[0]); };
  de.install(c);
  EXPECT_THROW(vorel::Population<double>(10, 3, c), std::invalid_argument);
  for (const double bad : {0.0, 2.5, nan}) {
    SCOPED_TRACE(bad);
    vorel::Callbacks<double> own = c;
    own.random = [bad](double *x) {
      const double genes[] = {0.1, 0.2, 0.3, 0.5, 0.9};
      std::copy(genes, genes + 5, x);
      x[vorel::rand() % 2 == 0 ? 3 : 4] = bad;
    };
    vorel::Population<double> t(10, 5, own);
    t.set_mutation_rate(1.0f);
    t.set_crossover_rate(0.0f);
    const Genes kept = all_genes(t, 5);
    EXPECT_THROW(t.cycle(), std::invalid_argument);
    EXPECT_EQ(t.get_generations(), 0);
    const Genes now = all_genes(t, 5);
    EXPECT_TRUE(std::equal(now.begin(), now.end(), kept.begin(), kept.end(),
                           [](double x, double y) { return x == y || (x != x && y != y); }));
  }
}

// On Islands each island's tribe adapts its own F and CR; migrants bring
// theirs, and a checkpoint of the islands resumes the run exactly.
TEST(DifferentialVariation, JdeOnIslandsMigratesAndResumes) {
  const vorel::Bounds<double> box(4, -5.0, 5.0);
  int length = 0;
  const vorel::Callbacks<double> c = adaptive(Kind::de_jde, box, &length);
  vorel::Migration m;
  m.interval = 3;
  const auto configure_island = [](int, vorel::Population<double> &t) {
    configure(t, Kind::de_jde);
  };
  const auto islands = [&] {
    return vorel::Islands<double>(13, 3, 12, length, c, m, configure_island, 1);
  };
  const auto state = [&](const vorel::Islands<double> &o) {
    Genes all;
    for (int k = 0; k < o.get_island_count(); ++k) {
      const Genes one = all_genes(o.island(k), length);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  };
  vorel::Islands<double> whole = islands();
  for (int g = 0; g < 9; ++g) {
    whole.cycle();
  }
  const std::vector<unsigned char> saved = vorel::encode_checkpoint(whole);
  for (int g = 0; g < 9; ++g) {
    whole.cycle();
  }
  vorel::Islands<double> resumed = islands();
  vorel::decode_checkpoint(resumed, saved.data(), saved.size());
  for (int g = 0; g < 9; ++g) {
    resumed.cycle();
  }
  EXPECT_EQ(state(whole), state(resumed));
  const Genes all = state(whole);
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(length)) {
    ASSERT_TRUE(all[i + 4] >= 0.1 && all[i + 4] <= 1.0) << all[i + 4];
    ASSERT_TRUE(all[i + 5] >= 0.0 && all[i + 5] <= 1.0) << all[i + 5];
  }
  EXPECT_LT(whole.get_all_time_best_score(), 0.1f);
}

// The basis follows the parents: with the parents spread along the
// diagonal of the plane, two parents on the diagonal have children on it,
// where a crossover gene by gene would leave it.
TEST(EigenCrossover, ChildrenFollowTheParentsSpread) {
  const vorel::Bounds<double> box(2, -100.0, 100.0);
  vorel::Callbacks<double> c;
  vorel::EigenCrossover<double>(box, 2.0, 1.0).install(c);
  vorel::detail::Generation<double> g(40, 2);
  for (int i = 0; i < 40; ++i) {
    const double along = (i % 20) - 9.5;
    const double across = i < 20 ? 0.1 : -0.1;
    g.chromosome(i)[0] = along + across;
    g.chromosome(i)[1] = along - across;
    g.score_of(i) = static_cast<float>(i % 20); // each twice, once either side
  }
  vorel::srand(1);
  c.before_breeding(vorel::ParentsView<double>(g, 40, 40, vorel::Objective::maximise));
  int moved = 0;
  double off = 0.0;
  for (int k = 0; k < 200; ++k) {
    double a[2] = {-3.0, -3.0};
    double b[2] = {4.0, 4.0};
    c.crossover(a, b);
    off = std::max({off, std::fabs(a[0] - a[1]), std::fabs(b[0] - b[1])});
    EXPECT_NEAR(a[0] + b[0], 1.0, 1e-9); // SBX keeps the parents' mean
    moved += a[0] != -3.0 && a[0] != 4.0;
  }
  // The rank weights tilt the basis a little off the diagonal; a crossover
  // gene by gene moves children off it by as much as the parents are apart.
  EXPECT_LT(off, 0.05) << off;
  EXPECT_GT(moved, 100);
}

TEST(EigenCrossover, JacobiFindsTheEigenvectors) {
  const std::vector<std::vector<double>> matrices = {
      {2.0, 0.0, 0.0, 3.0},
      {2.0, 1.0, 1.0, 2.0},
      {4.0, 1.0, -2.0, 1.0, 3.0, 0.5, -2.0, 0.5, 1e-8},
      {1e6, 999.0, 999.0, 1.0},
      {0.0, 0.0, 0.0, 0.0},
  };
  for (const auto &m : matrices) {
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(m.size()))));
    const auto at = [n](const std::vector<double> &x, int r, int c) {
      return x[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
               static_cast<std::size_t>(c)];
    };
    std::vector<double> a = m;
    std::vector<double> v;
    ASSERT_TRUE(vorel::detail::symmetric_eigenvectors(a, n, v));
    // A v_k = lambda_k v_k, lambda_k = a[k][k], and V orthonormal.
    double scale = 1.0;
    for (const double x : m) {
      scale = std::max(scale, std::fabs(x));
    }
    for (int k = 0; k < n; ++k) {
      for (int i = 0; i < n; ++i) {
        double av = 0.0;
        for (int j = 0; j < n; ++j) {
          av += at(m, i, j) * at(v, j, k);
        }
        EXPECT_NEAR(av, at(a, k, k) * at(v, i, k), 1e-9 * scale);
      }
      for (int l = 0; l < n; ++l) {
        double dot = 0.0;
        for (int i = 0; i < n; ++i) {
          dot += at(v, i, k) * at(v, i, l);
        }
        EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
      }
    }
  }
  std::vector<double> bad = {1.0, nan, nan, 1.0};
  std::vector<double> v;
  EXPECT_FALSE(vorel::detail::symmetric_eigenvectors(bad, 2, v));
}

// A hook that only looks leaves the run as it was, and it sees the
// generation the cycle breeds from.
TEST(BeforeBreeding, SeesTheParentsAndChangesNothing) {
  const vorel::Bounds<double> box(3, -2.0, 2.0);
  const auto run = [&](bool hooked) {
    vorel::srand(9);
    vorel::Callbacks<double> c;
    c.fitness = [](double *x) { return sphere(x, 3); };
    c.random_gene_at = vorel::UniformInBounds<double>(box);
    c.crossover = vorel::SimulatedBinaryCrossover<double>(box);
    c.mutate_gene_at = vorel::PolynomialMutation<double>(box);
    std::vector<double> seen;
    if (hooked) {
      c.before_breeding = [&seen](const vorel::ParentsView<double> &v) {
        EXPECT_EQ(v.children(), v.size() - 2); // less the elites
        seen.assign(v.chromosome(0), v.chromosome(v.size() - 1) + v.length());
        EXPECT_THROW(v.chromosome(v.size()), std::out_of_range);
        EXPECT_THROW(v.score(-1), std::out_of_range);
      };
    }
    vorel::Population<double> t(10, 3, c);
    t.set_elites(2);
    std::vector<double> genes;
    for (int g = 0; g < 20; ++g) {
      const std::vector<double> parents(t.get_chromosome(0), t.get_chromosome(9) + 3);
      t.cycle();
      if (hooked) {
        EXPECT_EQ(seen, parents);
      }
      genes.insert(genes.end(), t.get_chromosome(0), t.get_chromosome(9) + 3);
    }
    return genes;
  };
  EXPECT_EQ(run(true), run(false));
}

// A checkpoint holds all that the adaptive operators depend on: a run saved
// and resumed into a new object goes on exactly (the eigen kind mutates gene
// by gene told each index, as the guide's continuous recipe does).
TEST(AdaptiveOperators, ResumeFromACheckpointExactly) {
  const vorel::Bounds<double> box(4, -5.0, 5.0);
  for (const Kind kind : every_kind) {
    SCOPED_TRACE(static_cast<int>(kind));
    int length = 0;
    const vorel::Callbacks<double> c = adaptive(kind, box, &length);
    vorel::srand(21);
    vorel::Population<double> whole(16, length, c);
    configure(whole, kind);
    for (int g = 0; g < 10; ++g) {
      whole.cycle();
    }
    const std::vector<unsigned char> saved = vorel::encode_checkpoint(whole);
    for (int g = 0; g < 10; ++g) {
      whole.cycle();
    }
    vorel::srand(77);
    vorel::Population<double> resumed(16, length, c);
    configure(resumed, kind);
    vorel::decode_checkpoint(resumed, saved.data(), saved.size());
    for (int g = 0; g < 10; ++g) {
      resumed.cycle();
    }
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(std::vector<double>(whole.get_chromosome(i), whole.get_chromosome(i) + length),
                std::vector<double>(resumed.get_chromosome(i), resumed.get_chromosome(i) + length));
    }
  }
}

TEST(SelfAdaptiveGaussian, StepsShrinkAsTheTribeClosesIn) {
  const vorel::Bounds<double> box(5, -10.0, 10.0);
  int length = 0;
  const vorel::Callbacks<double> c = adaptive(Kind::self_adaptive, box, &length);
  vorel::srand(2);
  vorel::Population<double> t(30, length, c);
  configure(t, Kind::self_adaptive);
  for (int g = 0; g < 300; ++g) {
    t.cycle();
  }
  // From 0.2 of the range to well below it as the values near 0: a
  // factor of 100 leaves a wide margin to the seed's run.
  const double *best = t.get_best();
  for (int j = 5; j < 10; ++j) {
    EXPECT_LT(best[j], 0.002);
  }
  EXPECT_LT(t.get_best_score(), 1e-4f);
}

TEST(SelfAdaptiveGaussian, RecombinationKeepsEachStepWithItsValue) {
  const vorel::Bounds<double> box(3, -1.0, 1.0);
  const vorel::SelfAdaptiveGaussian<double> sa(box);
  const auto cross = sa.recombination();
  double a[6] = {0.1, 0.2, 0.3, 0.01, 0.04, 0.09};
  double b[6] = {-0.1, -0.2, -0.3, 0.04, 0.01, 0.01};
  const vorel::DrawScript draws({0, 20000, 16383});
  cross(a, b);
  EXPECT_EQ((std::vector<double>{-0.1, 0.2, -0.3}), std::vector<double>(a, a + 3));
  EXPECT_EQ((std::vector<double>{0.1, -0.2, 0.3}), std::vector<double>(b, b + 3));
  for (int j = 3; j < 6; ++j) {
    EXPECT_EQ(a[j], b[j]);
  }
  EXPECT_DOUBLE_EQ(a[3], 0.02);
  EXPECT_DOUBLE_EQ(a[4], 0.02);
  EXPECT_DOUBLE_EQ(a[5], 0.03);
}

// --- binary

TEST(BinaryOperators, RandomBitAndFlip) {
  const vorel::RandomBit<int> bit;
  const vorel::DrawScript draws({0, 16383, 16384, 32767});
  EXPECT_EQ(bit(), 0);
  EXPECT_EQ(bit(), 0);
  EXPECT_EQ(bit(), 1);
  EXPECT_EQ(bit(), 1);
  const vorel::BitFlip<int> flip;
  EXPECT_EQ(flip(0), 1);
  EXPECT_EQ(flip(1), 0);
  EXPECT_EQ(flip(7), 0);
}

TEST(KnapsackRepair, RefusesItemsThatMakeNoKnapsack) {
  using R = vorel::KnapsackRepair<int>;
  const auto refuse = [](auto make) { EXPECT_THROW(make(), std::invalid_argument); };
  refuse([] { return R({}, {}, 1.0); });
  refuse([] { return R({1.0}, {1.0, 2.0}, 1.0); });
  refuse([] { return R({0.0}, {1.0}, 1.0); });
  refuse([] { return R({nan}, {1.0}, 1.0); });
  refuse([] { return R({1.0}, {inf}, 1.0); });
  refuse([] { return R({1.0}, {1.0}, -1.0); });
  refuse([] { return R({1.0}, {1.0}, nan); });
}

TEST(KnapsackRepair, DropsTheLeastWorthPerWeightThenFills) {
  // Ratios: item 0 1.0, item 1 3.0, item 2 0.5, item 3 2.0.
  const std::vector<double> w{2.0, 1.0, 4.0, 3.0};
  const std::vector<double> v{2.0, 3.0, 2.0, 6.0};
  struct Case {
    std::vector<int> in;
    double capacity;
    bool fill;
    std::vector<int> out;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, 6.0, false, {1, 1, 0, 1}}, // 10 → drop item 2 (4), 6 fits
      {{1, 1, 1, 1}, 5.0, false, {0, 1, 0, 1}}, // then item 0 too
      {{0, 0, 0, 0}, 5.0, true, {0, 1, 0, 1}},  // fill by ratio: 1, 3, then 0 does not fit
      {{1, 0, 0, 0}, 6.0, true, {1, 1, 0, 1}},  // keeps what it has, adds what fits
      {{5, 0, -2, 0}, 0.5, true, {0, 0, 0, 0}}, // nothing fits; any non-zero is chosen
      {{1, 1, 0, 1}, 6.0, true, {1, 1, 0, 1}},  // a feasible full one stays
  };
  for (const Case &k : cases) {
    std::vector<int> x = k.in;
    vorel::KnapsackRepair<int>(w, v, k.capacity, k.fill)(x.data());
    EXPECT_EQ(x, k.out);
  }
  // A load of 1e300 + 1 rounds to 1e300: taking the huge item off again
  // must not leave a load of 0 with the item of weight 1 still packed.
  std::vector<int> x{1, 1};
  vorel::KnapsackRepair<int>({1e300, 1.0}, {1e300, 2.0}, 0.5)(x.data());
  EXPECT_EQ(x, (std::vector<int>{0, 0}));
}

TEST(KnapsackRepair, WithRepairScoresAndMutatesRepairedChromosomes) {
  const vorel::KnapsackRepair<int> repair({1.0, 1.0, 1.0}, {1.0, 2.0, 3.0}, 1.0, false);
  const auto fitness = vorel::with_repair(
      repair, [](int *x) { return static_cast<float>(x[0] + 2 * x[1] + 3 * x[2]); });
  int x[3] = {1, 1, 1};
  EXPECT_EQ(fitness(x), 3.0f);
  EXPECT_EQ((std::vector<int>{0, 0, 1}), std::vector<int>(x, x + 3));
  const auto mutate = vorel::with_repair(repair, [](int *c) { c[0] = 1; });
  int y[3] = {1, 0, 1};
  mutate(y); // repair first, then the mutation's change stands
  EXPECT_EQ((std::vector<int>{1, 0, 1}), std::vector<int>(y, y + 3));
  // As a tribe's fitness, every chromosome it keeps is feasible.
  vorel::srand(4);
  vorel::Callbacks<int> c;
  c.fitness = fitness;
  c.random_gene = vorel::RandomBit<int>();
  c.mutate_gene = vorel::BitFlip<int>();
  vorel::Population<int> t(10, 3, c);
  t.set_crossover_type(vorel::Crossover::uniform);
  for (int g = 0; g < 5; ++g) {
    t.cycle();
    for (int i = 0; i < 10; ++i) {
      const int *genes = t.get_chromosome(i);
      EXPECT_LE(genes[0] + genes[1] + genes[2], 1);
    }
  }
}

// --- diversity

TEST(DuplicatePenalty, CopiesTakeTheWorstScoreTheFirstKeepsItsOwn) {
  for (const auto objective : {vorel::Objective::maximise, vorel::Objective::minimise}) {
    vorel::detail::Generation<int> g(6, 2);
    const int genes[6][2] = {{1, 2}, {3, 4}, {1, 2}, {2, 1}, {3, 4}, {1, 2}};
    const float scores[6] = {5.0f, 1.0f, 5.0f, 9.0f, 1.0f, 5.0f};
    for (int i = 0; i < 6; ++i) {
      g.chromosome(i)[0] = genes[i][0];
      g.chromosome(i)[1] = genes[i][1];
      g.score_of(i) = scores[i];
    }
    vorel::GenerationView<int> view(g, 6, objective);
    vorel::DuplicatePenalty<int>()(view);
    const float worst = objective == vorel::Objective::maximise ? 1.0f : 9.0f;
    const float expected[6] = {5.0f, 1.0f, worst, 9.0f, worst, worst};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(g.score_of(i), expected[i]) << i;
    }
  }
}

TEST(RunWithRestarts, RefusesRulesAndPoliciesThatCannotWork) {
  const auto make = [](int size) {
    vorel::Callbacks<int> c;
    c.fitness = [](int *x) { return static_cast<float>(x[0]); };
    c.random_gene = vorel::RandomBit<int>();
    c.mutate_gene = vorel::BitFlip<int>();
    return std::make_unique<vorel::Population<int>>(size, 4, c);
  };
  vorel::StopRules stall;
  stall.stall_generations = 5;
  EXPECT_THROW(vorel::run_with_restarts<int>(make, 10, stall), std::invalid_argument);
  EXPECT_THROW(vorel::run_with_restarts<int>(make, 10, vorel::StopRules{}), std::invalid_argument);
  vorel::StopRules volume;
  volume.max_generations = 10;
  volume.hypervolume_stall = vorel::HypervolumeStall{5, 0.0};
  EXPECT_THROW(vorel::run_with_restarts<int>(make, 10, volume), std::invalid_argument);
  vorel::StopRules rules;
  rules.max_generations = 10;
  vorel::RestartPolicy policies[4];
  policies[0].stall_generations = 0;
  policies[1].growth = 0.5;
  policies[2].growth = nan;
  policies[3].max_restarts = -1;
  for (const auto &p : policies) {
    EXPECT_THROW(vorel::run_with_restarts<int>(make, 10, rules, p), std::invalid_argument);
  }
  EXPECT_THROW(vorel::run_with_restarts<int>(make, 0, rules), std::invalid_argument);
}

// A fitness that never improves after the first generation: each run
// stalls, the next is bigger, the budget holds for all of them, and the
// best is the best of all runs.
TEST(RunWithRestarts, GrowsTheTribeOnStallsWithinTheBudget) {
  std::vector<int> sizes;
  const auto make = [&sizes](int size) {
    sizes.push_back(size);
    vorel::Callbacks<int> c;
    // Each run's chromosomes score by the run's number: the third is best.
    const float level = static_cast<float>(sizes.size() == 3 ? 10 : sizes.size());
    c.fitness = [level](int *) { return level; };
    c.random_gene = vorel::RandomBit<int>();
    c.mutate_gene = vorel::BitFlip<int>();
    auto t = std::make_unique<vorel::Population<int>>(size, 3, c);
    return t;
  };
  vorel::StopRules rules;
  rules.max_evaluations = 2000;
  vorel::RestartPolicy policy;
  policy.stall_generations = 3;
  policy.growth = 1.5;
  const auto out = vorel::run_with_restarts<int>(make, 10, rules, policy);
  // Each run costs its first generation and three stalled cycles, 4 × size,
  // 1344 up to the run of 120; the run of 180 has 656 left, so it stops
  // after two cycles (540), and a run of 270 could not even start.
  EXPECT_EQ(sizes, (std::vector<int>{10, 15, 23, 35, 53, 80, 120, 180}));
  EXPECT_EQ(out.evaluations, 1344 + 540);
  EXPECT_EQ(out.reason, vorel::StopReason::evaluations);
  EXPECT_EQ(out.best_score, 10.0f);
  EXPECT_EQ(out.restarts, 7);
  EXPECT_EQ(out.last_size, 180);
  ASSERT_EQ(out.best.size(), 3u);

  sizes.clear();
  policy.max_restarts = 1;
  const auto two = vorel::run_with_restarts<int>(make, 10, rules, policy);
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_EQ(two.reason, vorel::StopReason::stalled);
  EXPECT_EQ(two.best_score, 2.0f);
}

TEST(RunWithRestarts, ServesTribesOnThreadsAndStopsAtTheTarget) {
  const vorel::Bounds<double> box(4, -5.0, 5.0);
  int length = 0;
  const vorel::Callbacks<double> c = adaptive(Kind::eigen, box, &length);
  const auto make = [&](int size) {
    auto t = std::make_unique<vorel::PopulationMT<double>>(2, size, length, c);
    configure(*t, Kind::eigen);
    return t;
  };
  vorel::srand(8);
  vorel::StopRules rules;
  rules.target = 1e-6f;
  rules.max_evaluations = 200000;
  const auto out = vorel::run_with_restarts<double>(make, 10, rules);
  EXPECT_EQ(out.reason, vorel::StopReason::target);
  EXPECT_LE(out.best_score, 1e-6f);
  EXPECT_EQ(out.best_score, sphere(out.best.data(), 4));
}

} // namespace
