// Operators for floating-point genes with bounds per gene: initialisation,
// blend and simulated binary crossover, Gaussian and polynomial mutation.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Genes = std::vector<double>;
// NaN compares false with every number, so a range check has to be written with care to catch it;
// the tests below pass it as a bound, a parameter and a value.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

/// Gene i within [-i, 2i + 1]: every gene its own bounds, gene 0 the narrowest.
vorel::Bounds<double> staggered(int n) {
  Genes lower;
  Genes upper;
  // For n = 6 the ranges run from [0, 1] for gene 0 to [-5, 11] for gene 5, so an operator that
  // used another gene's bounds could be noticed.
  for (int i = 0; i < n; ++i) {
    lower.push_back(-i);
    upper.push_back(2.0 * i + 1.0);
  }
  return {lower, upper};
}

bool within(const vorel::Bounds<double> &b, const Genes &x) {
  for (int i = 0; i < b.size(); ++i) {
    // Negating the whole condition makes a NaN gene count as outside; testing for x < lower or x >
    // upper would let it through.
    if (!(x[static_cast<std::size_t>(i)] >= b.lower(i) &&
          x[static_cast<std::size_t>(i)] <= b.upper(i))) {
      return false;
    }
  }
  return true;
}

TEST(Bounds, RefusesBoundsThatHoldNoValue) {
  // Takes a callable, not a finished object, so that the constructor runs inside EXPECT_THROW.
  const auto refuse = [](auto make) { EXPECT_THROW(make(), std::invalid_argument); };
  refuse([] { return vorel::Bounds<double>(Genes{}, Genes{}); });
  refuse([] { return vorel::Bounds<double>(Genes{0, 0}, Genes{1}); });
  refuse([] { return vorel::Bounds<double>(Genes{2}, Genes{1}); });
  refuse([] { return vorel::Bounds<double>(Genes{nan}, Genes{1}); });
  refuse([] { return vorel::Bounds<double>(Genes{0}, Genes{inf}); });
  refuse([] { return vorel::Bounds<double>(0, 0.0, 1.0); });
  refuse([] { return vorel::Bounds<float>(3, 1.0f, -1.0f); });
  // Equal bounds are valid and leave a single value. Clamping NaN gives that value too, so NaN
  // does not pass through clamp.
  const vorel::Bounds<double> point(2, 3.0, 3.0);
  EXPECT_EQ(point.clamp(1, 7.0), 3.0);
  EXPECT_EQ(point.clamp(0, nan), 3.0);
}

TEST(RealOperators, RefuseParametersOutsideTheirRange) {
  const vorel::Bounds<double> b(2, -1.0, 1.0);
  // The refused values lie outside these limits: alpha and the distribution indices may be 0 but
  // not negative, the deviation must be above 0, and the third SBX argument is a probability of at
  // most 1.
  const auto refuse = [](auto make) { EXPECT_THROW(make(), std::invalid_argument); };
  refuse([&] { return vorel::BlendCrossover<double>(b, -0.1); });
  refuse([&] { return vorel::BlendCrossover<double>(b, nan); });
  refuse([&] { return vorel::SimulatedBinaryCrossover<double>(b, -1.0); });
  refuse([&] { return vorel::SimulatedBinaryCrossover<double>(b, inf); });
  refuse([&] { return vorel::SimulatedBinaryCrossover<double>(b, 15.0, 1.5); });
  refuse([&] { return vorel::SimulatedBinaryCrossover<double>(b, 15.0, nan); });
  refuse([&] { return vorel::GaussianMutation<double>(b, 0.0); });
  refuse([&] { return vorel::GaussianMutation<double>(b, nan); });
  refuse([&] { return vorel::PolynomialMutation<double>(b, -0.5); });
}

TEST(RealOperators, GeneCallbacksRefuseAnIndexOutsideTheBounds) {
  const vorel::Bounds<double> b(3, -1.0, 1.0);
  // With three genes the valid indices are 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(vorel::UniformInBounds<double>{b}(3), std::out_of_range);
  EXPECT_THROW(vorel::GaussianMutation<double>{b}(0.0, -1), std::out_of_range);
  EXPECT_THROW(vorel::PolynomialMutation<double>{b}(0.0, 7), std::out_of_range);
}

TEST(RealOperators, EveryResultKeepsToItsGenesBounds) {
  constexpr int n = 6;
  const vorel::Bounds<double> b = staggered(n);
  const vorel::UniformInBounds<double> uniform(b);
  // The wide settings, alpha 3 here and a deviation of 5 ranges below, often aim beyond the
  // bounds, so the results stay inside only if the operators bring them back.
  const vorel::Callback<void(double *, double *)> crossovers[] = {
      vorel::BlendCrossover<double>(b, 0.5), vorel::BlendCrossover<double>(b, 3.0),
      vorel::SimulatedBinaryCrossover<double>(b, 0.0, 1.0),
      vorel::SimulatedBinaryCrossover<double>(b, 15.0)};
  const vorel::Callback<double(double, int)> mutations[] = {
      vorel::GaussianMutation<double>(b, 0.5), vorel::GaussianMutation<double>(b, 5.0),
      vorel::PolynomialMutation<double>(b, 0.0), vorel::PolynomialMutation<double>(b, 20.0)};
  vorel::srand(17);
  for (int k = 0; k < 2000; ++k) {
    Genes x(n);
    Genes y(n);
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = uniform(i);
      // Every fourth pair has its second parent on a bound.
      y[static_cast<std::size_t>(i)] = k % 4 == 0 ? b.upper(i) : uniform(i);
    }
    ASSERT_TRUE(within(b, x) && within(b, y));
    // k % 4 gives each of the four crossovers 500 pairs, and the children in x then go on to the
    // mutation with the same index.
    crossovers[k % 4](x.data(), y.data());
    ASSERT_TRUE(within(b, x) && within(b, y)) << "crossover " << k % 4;
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = mutations[k % 4](x[static_cast<std::size_t>(i)], i);
    }
    ASSERT_TRUE(within(b, x)) << "mutation " << k % 4;
  }
}

/// Mean distance between a parent's gene and its child's over many
/// crossovers of the parents 0 and 1 within [-10, 10].
double mean_spread(const vorel::Callback<void(double *, double *)> &cross) {
  // Reseeding on each call starts the operators under comparison from the same sequence of draws.
  vorel::srand(23);
  double sum = 0.0;
  const int times = 20000;
  for (int k = 0; k < times; ++k) {
    Genes a{0.0};
    Genes b{1.0};
    cross(a.data(), b.data());
    // Only the first child is measured, by its distance to the nearer parent: 0.3 counts as 0.3
    // and 1.2 as 0.2.
    sum += std::fmin(std::fabs(a[0]), std::fabs(a[0] - 1.0));
  }
  return sum / times;
}

TEST(RealOperators, DistributionIndicesAndAlphaSetHowFarChildrenGo) {
  const vorel::Bounds<double> b(1, -10.0, 10.0);
  // A larger index keeps SBX's children closer to the parents; a wider alpha
  // sends blend's further. Each pair differs by a factor of three or more.
  const double sbx_near = mean_spread(vorel::SimulatedBinaryCrossover<double>(b, 20.0, 1.0));
  // The probability of 1 recombines the gene in every crossover; a gene left alone would count as
  // a distance of 0 and blur the comparison.
  const double sbx_far = mean_spread(vorel::SimulatedBinaryCrossover<double>(b, 1.0, 1.0));
  EXPECT_LT(3.0 * sbx_near, sbx_far);
  const double blend_inside = mean_spread(vorel::BlendCrossover<double>(b, 0.0));
  const double blend_wide = mean_spread(vorel::BlendCrossover<double>(b, 2.0));
  EXPECT_NEAR(blend_inside, 0.25, 0.01) << "uniform over [0, 1]: a mean distance of 1/4";
  EXPECT_LT(3.0 * blend_inside, blend_wide);
}

TEST(RealOperators, SbxLeavesGenesItDoesNotRecombineAndEqualParentsAlone) {
  const vorel::Bounds<double> b(3, -10.0, 10.0);
  Genes x{1, 2, 3};
  Genes y{4, 2, 6};
  // Gene 0 refused by its gate; gene 1 recombined but equal in both parents;
  // gene 2 refused.
  vorel::DrawScript script({16384, 0, 32767});
  vorel::SimulatedBinaryCrossover<double>{b}(x.data(), y.data());
  // Nothing is left unread, so the call went on to the later genes after refusing the first.
  EXPECT_EQ(script.remaining(), 0u);
  EXPECT_EQ(x, (Genes{1, 2, 3}));
  EXPECT_EQ(y, (Genes{4, 2, 6}));
}

TEST(RealOperators, GaussianStepsHaveTheirDeviationInEachGenesRange) {
  // Gene 0 ranges over 2, gene 1 over 200: steps of 0.01 and 1 at sigma 0.005.
  const vorel::Bounds<double> b(Genes{-1, -100}, Genes{1, 100});
  const vorel::GaussianMutation<double> step(b, 0.005);
  vorel::srand(29);
  for (int gene = 0; gene < 2; ++gene) {
    double squares = 0.0;
    const int times = 20000;
    for (int k = 0; k < times; ++k) {
      // Each step starts at 0, the middle of both ranges, where the bounds are 100 deviations away
      // and clamping cannot distort the spread.
      const double d = step(0.0, gene);
      squares += d * d;
    }
    const double expected = gene == 0 ? 0.01 : 1.0;
    // With 20000 steps the estimated deviation varies by about 0.5 %, so 3 % leaves ample room
    // while a step scaled to the wrong range fails clearly.
    EXPECT_NEAR(std::sqrt(squares / times), expected, 0.03 * expected) << "gene " << gene;
  }
}

TEST(RealOperators, PolynomialStepsShrinkAsTheIndexGrows) {
  const vorel::Bounds<double> b(1, 0.0, 1.0);
  const auto mean_step = [&](double eta) {
    const vorel::PolynomialMutation<double> m(b, eta);
    // Both indices are measured from the same seed, so the difference comes from eta and not from
    // the luck of the draws.
    vorel::srand(31);
    double sum = 0.0;
    for (int k = 0; k < 20000; ++k) {
      sum += std::fabs(m(0.5, 0) - 0.5);
    }
    return sum / 20000;
  };
  EXPECT_LT(3.0 * mean_step(30.0), mean_step(1.0));
  EXPECT_GT(mean_step(1.0), 0.05);
}

TEST(RealOperators, UniformInitialisationCoversEachGenesRange) {
  const vorel::Bounds<double> b(Genes{-1, 10}, Genes{1, 30});
  const vorel::UniformInBounds<double> uniform(b);
  vorel::srand(37);
  double sum0 = 0.0;
  double sum1 = 0.0;
  const int times = 20000;
  for (int k = 0; k < times; ++k) {
    sum0 += uniform(0);
    sum1 += uniform(1);
  }
  // The expected means are the middles of the ranges, 0 and 20. Each tolerance is about five
  // standard errors of a mean over 20000 draws.
  EXPECT_NEAR(sum0 / times, 0.0, 0.02);
  EXPECT_NEAR(sum1 / times, 20.0, 0.2);
}

TEST(RealOperators, BoundsWhoseDifferenceOverflowsStillSpreadTheirResults) {
  // upper - lower overflows for these finite bounds: worked out naively,
  // every initial gene and every step would land on a bound. SBX's parents
  // in the last case overflow their sum, though the bounds' difference fits.
  struct Case {
    const char *what;
    double lower;
    double upper;
    double parent0;
    double parent1;
  };
  const double most = std::numeric_limits<double>::max();
  const Case cases[] = {
      {"+-1.35e308", -1.35e308, 1.35e308, -1e308, 1e308},
      {"the whole double range", -most, most, -most / 2, most / 2},
      {"near the top", 1e308, 1.7e308, 1.2e308, 1.6e308},
  };
  const int times = 2000;
  for (const Case &c : cases) {
    const vorel::Bounds<double> b(1, c.lower, c.upper);
    // Each bound is halved before adding or subtracting, since the sum or difference of the full
    // values could overflow to infinity.
    const double middle = c.lower / 2 + c.upper / 2;
    const double half_range = c.upper / 2 - c.lower / 2;
    int on_a_bound = 0;
    double offsets = 0.0;
    // Checks one result, counts it if it equals a bound, and adds its offset from the middle,
    // scaled to run from -1 to 1. The assertion leaves only this lambda when it fails, not the
    // test.
    const auto take = [&](double x) {
      ASSERT_TRUE(x >= c.lower && x <= c.upper) << c.what << ": " << x;
      on_a_bound += static_cast<int>(x == c.lower || x == c.upper);
      offsets += (x - middle) / half_range;
    };
    vorel::srand(43);
    const vorel::UniformInBounds<double> uniform(b);
    for (int k = 0; k < times; ++k) {
      take(uniform(0));
    }
    EXPECT_EQ(on_a_bound, 0) << c.what << ": initialisation";
    // Uniform over the range: a mean offset of 0, give or take 0.013.
    EXPECT_NEAR(offsets / times, 0.0, 0.06) << c.what << ": initialisation";
    const vorel::Callback<double(double, int)> steps[] = {
        vorel::GaussianMutation<double>(b, 0.05), vorel::PolynomialMutation<double>(b, 20.0)};
    for (const auto &step : steps) {
      // The counter is shared with the earlier stages through take, so it starts again for each
      // operator.
      on_a_bound = 0;
      for (int k = 0; k < times; ++k) {
        // From the middle a bound is half the range away, ten deviations of the Gaussian step, so
        // a result on a bound points to overflow and not to chance.
        take(step(middle, 0));
      }
      EXPECT_EQ(on_a_bound, 0) << c.what << ": a step from the middle";
    }
    const vorel::Callback<void(double *, double *)> crossovers[] = {
        vorel::SimulatedBinaryCrossover<double>(b, 15.0, 1.0),
        vorel::BlendCrossover<double>(b, 0.0)};
    for (const auto &cross : crossovers) {
      on_a_bound = 0;
      for (int k = 0; k < times; ++k) {
        // The crossover overwrites both genes in place, so the parents are set again each time.
        double x = c.parent0;
        double y = c.parent1;
        cross(&x, &y);
        take(x);
        take(y);
      }
      EXPECT_EQ(on_a_bound, 0) << c.what << ": crossover of parents within the bounds";
    }
  }
}

TEST(RealTribe, MinimisesAShiftedSphereWithPerGeneBounds) {
  constexpr int n = 8;
  const vorel::Bounds<double> b = staggered(n);
  // The minimum of the sum of (x_i - i/2)^2 lies inside every gene's bounds.
  vorel::Callbacks<double> c;
  // The engine's score is a float, so the sum is built up in double and narrowed only at the end.
  c.fitness = [](double *x) {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      f += (x[i] - i / 2.0) * (x[i] - i / 2.0);
    }
    return static_cast<float>(f);
  };
  // Initialisation and mutation use the callbacks that receive the gene's index, which they need
  // to find that gene's own bounds.
  c.random_gene_at = vorel::UniformInBounds<double>(b);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(b, 5.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(b, 2.0);
  vorel::srand(41);
  vorel::Population<double> tribe(30, n, c);
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_selection(vorel::tournament(3));
  tribe.set_elites(1);
  tribe.set_crossover_rate(0.9f);
  // With 8 genes the rate is 0.125, one mutated gene per individual on average.
  tribe.set_mutation_rate(1.0f / n);
  vorel::StopRules rules;
  rules.max_evaluations = 20000;
  // A sum of 1e-4 over 8 genes means an error of about 0.0035 each. Stopping with the reason
  // target shows that this was reached before the 20000 evaluations ran out.
  rules.target = 1e-4f;
  EXPECT_EQ(tribe.run(rules), vorel::StopReason::target);
}

} // namespace
