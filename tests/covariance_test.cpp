// The covariance-adapting mutation: what it learns of a landscape, its
// bounds, its draws, the state each tribe keeps, and what it refuses.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Genes = std::vector<double>;
using Matrix = std::vector<double>; // row-major, n × n

std::size_t ix(int n, int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
}
std::size_t cells(int n) { return ix(n, n, 0); }
double &at(Matrix &m, int n, int r, int c) { return m[ix(n, r, c)]; }

/// A rotation of n dimensions: Gram-Schmidt over normal deviates of `seed`.
Matrix rotation(int n, unsigned seed) {
  vorel::srand(seed);
  Matrix q(cells(n));
  for (double &x : q) {
    x = vorel::detail::draw_normal();
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      double dot = 0.0;
      for (int k = 0; k < n; ++k) {
        dot += at(q, n, i, k) * at(q, n, j, k);
      }
      for (int k = 0; k < n; ++k) {
        at(q, n, i, k) -= dot * at(q, n, j, k);
      }
    }
    double norm = 0.0;
    for (int k = 0; k < n; ++k) {
      norm += at(q, n, i, k) * at(q, n, i, k);
    }
    for (int k = 0; k < n; ++k) {
      at(q, n, i, k) /= std::sqrt(norm);
    }
  }
  return q;
}

/// f(x) = Σ s_i ((R (x - o))_i)²: Hessian 2 R^T diag(s) R, optimum o.
struct Quadratic {
  int n;
  Matrix r;
  Genes scale;
  Genes optimum;

  double operator()(const double *x) const {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      double z = 0.0;
      for (int k = 0; k < n; ++k) {
        z += r[ix(n, i, k)] * (x[k] - optimum[static_cast<std::size_t>(k)]);
      }
      f += scale[static_cast<std::size_t>(i)] * z * z;
    }
    return f;
  }

  /// H^(1/2) up to a factor: R^T diag(√s) R.
  Matrix root_hessian() const {
    Matrix h(cells(n), 0.0);
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        for (int i = 0; i < n; ++i) {
          h[ix(n, a, b)] +=
              r[ix(n, i, a)] * std::sqrt(scale[static_cast<std::size_t>(i)]) * r[ix(n, i, b)];
        }
      }
    }
    return h;
  }
};

Matrix product(const Matrix &a, const Matrix &b, int n) {
  Matrix c(cells(n), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < n; ++j) {
        c[ix(n, i, j)] += a[ix(n, i, k)] * b[ix(n, k, j)];
      }
    }
  }
  return c;
}

/// The ratio of the largest to the smallest eigenvalue of the symmetric `m`.
double condition(Matrix m, int n) {
  Matrix v;
  EXPECT_TRUE(vorel::detail::symmetric_eigenvectors(m, n, v));
  double low = std::numeric_limits<double>::infinity();
  double high = 0.0;
  for (int i = 0; i < n; ++i) {
    low = std::min(low, at(m, n, i, i));
    high = std::max(high, at(m, n, i, i));
  }
  return high / low;
}

/// Callbacks minimising `f` over `box` with the mutation `cm`.
vorel::Callbacks<double> minimising(const Quadratic &f, const vorel::Bounds<double> &box,
                                    const vorel::CovarianceMutation<double> &cm) {
  vorel::Callbacks<double> c;
  c.fitness = [f](double *x) { return static_cast<float>(f(x)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  cm.install(c);
  return c;
}

template <class Tribe> void recipe(Tribe &t) {
  t.set_objective(vorel::Objective::minimise);
  t.set_mutation_rate(1.0f);
  t.set_crossover_rate(0.0f);
}

TEST(CovarianceMutation, RefusesOptionsOutsideTheirRange) {
  const vorel::Bounds<double> box(3, -1.0, 1.0);
  for (const double step : {0.0, -0.1, 1.5, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(step);
    EXPECT_THROW(vorel::CovarianceMutation<double>(box, {step}), std::invalid_argument);
  }
  EXPECT_NO_THROW(vorel::CovarianceMutation<double>(box, {1.0}));
  const double huge = std::numeric_limits<double>::max();
  EXPECT_THROW(vorel::CovarianceMutation<double>(vorel::Bounds<double>({0.0, -huge}, {1.0, huge})),
               std::invalid_argument);
  EXPECT_THROW(vorel::CovarianceMutation<double>(vorel::Bounds<double>(2, -1e154, 1e154)),
               std::invalid_argument);
  EXPECT_THROW(vorel::CovarianceMutation<double>::default_size(0), std::invalid_argument);
  // 4 + ⌊3 ln n⌋, as CMA-ES takes it.
  const int sizes[][2] = {{1, 4}, {2, 6}, {10, 10}, {30, 14}, {100, 17}};
  for (const auto &s : sizes) {
    EXPECT_EQ(vorel::CovarianceMutation<double>::default_size(s[0]), s[1]) << s[0];
  }
}

TEST(CovarianceMutation, InstallRefusesCallbacksThatHoldAMemberItSets) {
  const vorel::CovarianceMutation<double> cm(vorel::Bounds<double>(3, -1.0, 1.0));
  vorel::Callbacks<double> hooked;
  hooked.before_breeding = [](const vorel::ParentsView<double> &) {};
  EXPECT_THROW(cm.install(hooked), std::invalid_argument);
  EXPECT_FALSE(hooked.mutate); // nothing half-installed
  vorel::Callbacks<double> mutating;
  mutating.mutate = [](double *) {};
  EXPECT_THROW(cm.install(mutating), std::invalid_argument);
  EXPECT_FALSE(mutating.before_breeding);
}

TEST(CovarianceMutation, RefusesATribeItCannotServeAndAMutationOutsideACycle) {
  const vorel::CovarianceMutation<double> cm(vorel::Bounds<double>(3, -1.0, 1.0));
  vorel::Callbacks<double> c;
  cm.install(c);
  double x[3] = {0.0, 0.0, 0.0};
  EXPECT_THROW(c.mutate(x), std::logic_error);
  vorel::detail::LearnedState slot;
  vorel::detail::Generation<double> one(1, 3);
  EXPECT_THROW(c.before_breeding(vorel::ParentsView<double>(one, 1, 1, {}, &slot)),
               std::invalid_argument); // a tribe of 1
  vorel::detail::Generation<double> longer(8, 4);
  EXPECT_THROW(c.before_breeding(vorel::ParentsView<double>(longer, 8, 8, {}, &slot)),
               std::invalid_argument); // bounds of 3 genes
  vorel::detail::Generation<double> fits(8, 3);
  EXPECT_THROW(c.before_breeding(vorel::ParentsView<double>(fits, 8, 8, {})),
               std::logic_error); // a view of no tribe
  // A tribe of another length is refused when it is built.
  c.fitness = [](double *g) { return static_cast<float>(g[0]); };
  c.random_gene_at = [](int) { return 0.25; };
  EXPECT_THROW(vorel::Population<double>(8, 5, c), std::invalid_argument);
  const vorel::Population<double> never(8, 3, c);
  EXPECT_THROW(cm.learned(never), std::logic_error);
}

// On a fixed quadratic, the learned covariance becomes the inverse Hessian
// up to a factor: H^(1/2) C H^(1/2) has a condition number near 1 where the
// Hessian's is 1e3 to 1e6. Tolerance: at most 10 after the generations
// given (a covariance learned from a few children a cycle wanders by a few
// times), where a run that learned nothing keeps H's own condition.
TEST(CovarianceMutation, LearnsTheRotationAndScaleOfAQuadratic) {
  struct Case {
    int n;
    Genes scale;
    unsigned rotation_seed; // 0: no rotation
    int generations;
  };
  const Case cases[] = {
      {2, {1.0, 1e4}, 3, 150},
      {4, {1.0, 10.0, 100.0, 1000.0}, 5, 200},
      {5, {1.0, 1e1, 1e2, 1e3, 1e4}, 0, 400},
      {6, {1.0, 1.0, 1.0, 1e6, 1e6, 1e6}, 8, 500},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.n);
    Quadratic f{k.n, {}, k.scale, Genes(static_cast<std::size_t>(k.n), 0.5)};
    f.r = k.rotation_seed != 0 ? rotation(k.n, k.rotation_seed) : Matrix{};
    if (f.r.empty()) {
      f.r.assign(cells(k.n), 0.0);
      for (int i = 0; i < k.n; ++i) {
        at(f.r, k.n, i, i) = 1.0;
      }
    }
    const vorel::Bounds<double> box(k.n, -3.0, 3.0);
    const vorel::CovarianceMutation<double> cm(box);
    vorel::srand(17);
    vorel::Population<double> t(vorel::CovarianceMutation<double>::default_size(k.n), k.n,
                                minimising(f, box, cm));
    recipe(t);
    for (int g = 0; g < k.generations; ++g) {
      t.cycle();
    }
    const vorel::CovarianceLearned learned = cm.learned(t);
    EXPECT_EQ(learned.generations, k.generations - 1);
    const Matrix h = f.root_hessian();
    const double held = condition(product(product(h, learned.covariance, k.n), h, k.n), k.n);
    EXPECT_LT(held, 10.0);
    for (int i = 0; i < k.n; ++i) {
      EXPECT_NEAR(learned.mean[static_cast<std::size_t>(i)], 0.5, 1e-3);
    }
    EXPECT_LT(t.get_all_time_best_score(), 1e-6f);
  }
}

// Every chromosome within its bounds after every cycle, with bounds that
// differ per gene and an optimum outside the box, so that draws leave it;
// elites and unmutated children (chromosomes it did not draw) included.
TEST(CovarianceMutation, EveryChromosomeKeepsToItsBounds) {
  const vorel::Bounds<double> box({-1.0, -2.0, 0.0, 5.0}, {1.0, 0.0, 3.0, 5.0});
  struct Case {
    int elites;
    float mutation;
  };
  for (const Case k : {Case{0, 1.0f}, Case{1, 1.0f}, Case{0, 0.5f}}) {
    SCOPED_TRACE(k.elites * 10 + static_cast<int>(k.mutation * 2));
    Quadratic f{4, {}, {1.0, 1.0, 1.0, 1.0}, {4.0, -4.0, 9.0, 0.0}};
    f.r = rotation(4, 2);
    const vorel::CovarianceMutation<double> cm(box);
    vorel::srand(4);
    vorel::Population<double> t(8, 4, minimising(f, box, cm));
    recipe(t);
    t.set_elites(k.elites);
    t.set_mutation_rate(k.mutation);
    for (int g = 0; g < 80; ++g) {
      t.cycle();
      for (int i = 0; i < t.get_size(); ++i) {
        const double *x = t.get_chromosome(i);
        for (int j = 0; j < 4; ++j) {
          ASSERT_GE(x[j], box.lower(j));
          ASSERT_LE(x[j], box.upper(j));
        }
      }
    }
    const vorel::CovarianceLearned learned = cm.learned(t);
    EXPECT_TRUE(std::isfinite(learned.step));
    EXPECT_GT(learned.step, 0.0);
  }
}

// The draws come from vorel::rand() only, each tribe learns on its own from
// its own stream: a run is a function of the seed, whatever the threads, on
// PopulationMT and on Islands; every tribe counts only its own generations.
TEST(CovarianceMutation, EachTribeLearnsOnItsOwnWhateverTheThreads) {
  const int n = 5;
  Quadratic f{n, rotation(n, 9), {1.0, 10.0, 100.0, 1e3, 1e4}, Genes(n, -0.5)};
  const vorel::Bounds<double> box(n, -2.0, 2.0);
  const int cycles = 40;
  std::vector<std::vector<double>> mt_runs;
  std::vector<std::vector<double>> island_runs;
  for (const int threads : {1, 3, 1}) {
    const vorel::CovarianceMutation<double> cm(box);
    vorel::srand(5);
    vorel::PopulationMT<double> tribes(3, 9, n, minimising(f, box, cm));
    recipe(tribes);
    tribes.set_threads(threads);
    const auto configure = [](int, vorel::Population<double> &t) { recipe(t); };
    vorel::Islands<double> islands(5, 3, 9, n, minimising(f, box, cm), vorel::Migration{},
                                   configure, threads);
    std::vector<double> mt;
    std::vector<double> isl;
    for (int g = 0; g < cycles; ++g) {
      tribes.cycle();
      islands.cycle();
    }
    for (int k = 0; k < 3; ++k) {
      const vorel::Population<double> &island = islands.island(k);
      for (const vorel::Population<double> *t : {&tribes.get_tribe(k), &island}) {
        const vorel::CovarianceLearned l = cm.learned(*t);
        EXPECT_EQ(l.generations, cycles - 1);
        std::vector<double> &into = t == &island ? isl : mt;
        into.insert(into.end(), l.mean.begin(), l.mean.end());
        into.push_back(l.step);
        into.insert(into.end(), t->get_chromosome(0), t->get_chromosome(0) + n);
      }
    }
    // Three streams, three distributions.
    EXPECT_NE(cm.learned(tribes.get_tribe(0)).mean, cm.learned(tribes.get_tribe(1)).mean);
    mt_runs.push_back(mt);
    island_runs.push_back(isl);
  }
  EXPECT_EQ(mt_runs[0], mt_runs[1]);
  EXPECT_EQ(mt_runs[0], mt_runs[2]);
  EXPECT_EQ(island_runs[0], island_runs[1]);
  EXPECT_EQ(island_runs[0], island_runs[2]);
}

// A child is x = m + σ B D z, z drawn as vorel::rand()'s Box-Muller normal
// deviates, z_0 first. The first cycle starts with m the mean of the best
// (here three copies of one point), σ 0.3, B = I and D the ranges; a cycle
// makes as many draws as it has children, no more.
TEST(CovarianceMutation, DrawsEachChildFromTheDocumentedDeviates) {
  const vorel::Bounds<double> box({-10.0, 0.0}, {10.0, 1.0});
  vorel::Callbacks<double> c;
  vorel::CovarianceMutation<double>(box).install(c);
  vorel::detail::Generation<double> g(6, 2);
  for (int i = 0; i < 6; ++i) {
    g.chromosome(i)[0] = i < 3 ? 1.0 : -5.0;
    g.chromosome(i)[1] = i < 3 ? 0.5 : 0.9;
    g.score_of(i) = i < 3 ? 1.0f : 0.0f;
  }
  vorel::detail::LearnedState slot;
  c.before_breeding(vorel::ParentsView<double>(g, 6, 5, vorel::Objective::maximise, &slot));
  vorel::srand(8);
  std::vector<double> got;
  for (int child = 0; child < 5; ++child) {
    double x[2];
    c.mutate(x);
    got.insert(got.end(), x, x + 2);
  }
  double extra[2];
  EXPECT_THROW(c.mutate(extra), std::logic_error);
  vorel::srand(8);
  for (std::size_t k = 0; k < got.size(); k += 2) {
    const double z0 = vorel::detail::draw_normal();
    const double z1 = vorel::detail::draw_normal();
    const double x = 1.0 + 0.3 * 20.0 * z0;
    EXPECT_NEAR(got[k], x < -10.0 ? -4.5 : x > 10.0 ? 5.5 : x, 1e-12) << k;
    const double y = 0.5 + 0.3 * z1;
    const double inside = y < 0.0 ? 0.25 : y > 1.0 ? 0.75 : y;
    EXPECT_NEAR(got[k + 1], inside, 1e-12) << k;
  }
}

// A checkpoint cannot hold the learned state and run_chunked cannot bring
// it back: both refuse, naming the mutation; nothing is changed.
TEST(CovarianceMutation, CheckpointsAndChunkedRunsRefuseIt) {
  const vorel::Bounds<double> box(3, -1.0, 1.0);
  Quadratic f{3, rotation(3, 1), {1.0, 2.0, 3.0}, Genes(3, 0.0)};
  const vorel::CovarianceMutation<double> cm(box);
  const auto names_both = [](const std::string &what, const char *other) {
    EXPECT_NE(what.find("covariance mutation"), std::string::npos) << what;
    EXPECT_NE(what.find(other), std::string::npos) << what;
  };
  vorel::Population<double> t(8, 3, minimising(f, box, cm));
  recipe(t);
  t.cycle();
  try {
    vorel::encode_checkpoint(t);
    ADD_FAILURE() << "saved";
  } catch (const std::logic_error &e) {
    names_both(e.what(), "checkpoint");
  }
  vorel::Callbacks<double> plain;
  plain.fitness = [f](double *x) { return static_cast<float>(f(x)); };
  plain.random_gene_at = vorel::UniformInBounds<double>(box);
  plain.mutate = [](double *) {};
  const vorel::Population<double> saved(8, 3, plain);
  const std::vector<unsigned char> bytes = vorel::encode_checkpoint(saved);
  const std::vector<double> kept(t.get_chromosome(0), t.get_chromosome(0) + 3);
  try {
    vorel::decode_checkpoint(t, bytes.data(), bytes.size());
    ADD_FAILURE() << "loaded";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), vorel::CheckpointFault::callbacks);
    names_both(e.what(), "checkpoint");
  }
  EXPECT_EQ(std::vector<double>(t.get_chromosome(0), t.get_chromosome(0) + 3), kept);
  vorel::PopulationMT<double> tribes(2, 8, 3, minimising(f, box, cm));
  try {
    tribes.run_chunked(-1.0f, 10, 2);
    ADD_FAILURE() << "ran";
  } catch (const std::invalid_argument &e) {
    names_both(e.what(), "run_chunked");
  }
  EXPECT_EQ(tribes.get_generations(), 0);
  vorel::Islands<double> islands(1, 2, 8, 3, minimising(f, box, cm));
  EXPECT_THROW(vorel::encode_checkpoint(islands), std::logic_error);
}

} // namespace
