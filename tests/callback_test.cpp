// Callbacks that carry their data: every form a Callback takes, tribes built
// from them, and problem data held by the callbacks instead of globals.
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int twice(int x) { return 2 * x; }
// The context arrives as the first argument and must point to a live int. It is read at each call,
// so a later change to that int shows in the next result.
int plus_context(void *context, int x) { return x + *static_cast<int *>(context); }

// Counts before it adds, so the nth call returns x + n: with x = 3 the first call gives 4 and the
// second 5. The count shows whether callers reach the same object or a fresh copy.
struct Counter {
  int calls = 0;
  int operator()(int x) { return x + ++calls; }
};

TEST(CallbackForms, EachFormCallsItsTarget) {
  int offset = 10;
  const vorel::Callback<int(int)> plain(twice);
  const vorel::Callback<int(int)> with_context(plus_context, &offset);
  // Captured by reference, so the product follows later changes of `offset`: 3 * 10 = 30 at first,
  // then 3 * 20 = 60.
  const vorel::Callback<int(int)> capturing([&offset](int x) { return x * offset; });
  const vorel::Callback<int(int)> object(Counter{});
  EXPECT_EQ(plain(3), 6);
  EXPECT_EQ(with_context(3), 13);
  EXPECT_EQ(capturing(3), 30);
  EXPECT_EQ(object(3), 4);
  EXPECT_EQ(object(3), 5) << "a function object keeps its state between calls";
  offset = 20;
  EXPECT_EQ(with_context(3), 23) << "the context is the caller's, not a copy";
  EXPECT_EQ(capturing(3), 60);
  EXPECT_EQ(plain.plain_function(), &twice);
  EXPECT_EQ(capturing.plain_function(), nullptr);
}

TEST(CallbackForms, EmptyWhenGivenNothingOrANullFunction) {
  int offset_for_null = 0;
  const vorel::Callback<int(int)> none;
  const vorel::Callback<int(int)> null_plain(static_cast<int (*)(int)>(nullptr));
  // The context here is a valid address while the function is null. The function decides whether
  // the callback is empty; a non-null context must not make it look callable.
  const vorel::Callback<int(int)> null_context(static_cast<int (*)(void *, int)>(nullptr),
                                               &offset_for_null);
  const vorel::Callback<int(int)> from_nullptr = nullptr;
  EXPECT_FALSE(none);
  EXPECT_FALSE(null_plain);
  EXPECT_FALSE(null_context);
  EXPECT_FALSE(from_nullptr);
  EXPECT_TRUE(vorel::Callback<int(int)>(twice));
}

TEST(CallbackForms, EmptyWhenGivenAnEmptyWrapper) {
  struct Holder {
    int twice(int x) const { return 2 * x; }
  };
  // A null pointer to member is a value of a callable type that cannot be called. Wrapping it must
  // give an empty callback, not one that fails at its first call.
  int (Holder::*no_member)(int) const = nullptr;
  const vorel::Callback<int(const Holder *, int)> null_member(no_member);
  const vorel::Callback<int(int)> empty_function(std::function<int(int)>{});
  // The signature differs from Callback<int(int)> on purpose: building one from the other is then
  // a conversion that wraps a callable, not a plain copy, and the emptiness has to survive it.
  const vorel::Callback<int(const int &)> empty_other_signature;
  const vorel::Callback<int(int)> from_empty_callback(empty_other_signature);
  EXPECT_FALSE(null_member);
  EXPECT_FALSE(empty_function);
  EXPECT_FALSE(from_empty_callback);
  // A pointer to member takes the object as its first argument, so member(&h, 4) is h.twice(4),
  // which is 8.
  const vorel::Callback<int(const Holder *, int)> member(&Holder::twice);
  const Holder h;
  EXPECT_EQ(member(&h, 4), 8);
  EXPECT_EQ(vorel::Callback<int(int)>(std::function<int(int)>(twice))(5), 10);
  const vorel::Callback<int(const int &)> by_reference([](const int &x) { return 2 * x; });
  EXPECT_EQ(vorel::Callback<int(int)>(by_reference)(6), 12);
}

TEST(CallbackForms, CopiesShareOneCallableObject) {
  const vorel::Callback<int(int)> first(Counter{});
  // A copy on purpose: what is shared is the point.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const vorel::Callback<int(int)> second = first;
  // Calls alternate between the two callbacks and the results run 1, 2, 3. With a Counter in each
  // of them, second(0) would give 1 and the last call 2.
  EXPECT_EQ(first(0), 1);
  EXPECT_EQ(second(0), 2);
  EXPECT_EQ(first(0), 3);
}

TEST(CallbackForms, AnOwnedCallableOutlivesTheObjectItWasMadeFrom) {
  vorel::Callback<int(int)> kept;
  {
    auto data = std::make_shared<int>(7);
    // The lambda copies the shared_ptr, so the int lives on when `data` goes out of scope at the
    // closing brace. The call below then reads 7 and returns 8.
    kept = [data](int x) { return x + *data; };
  }
  EXPECT_EQ(kept(1), 8);
}

// --- tribes built from callbacks ---------------------------------------------

float sum_score(double *x) { return static_cast<float>(1.0 / (1.0 + std::fabs(x[0] + x[1]))); }
// One draw for each call. For draws from 0 to 32767 the step runs from -0.25 to just below 0.25; a
// draw of 16384 leaves the gene as it was.
double nudge(double g) { return g + (vorel::rand() - 16384) / 65536.0; }
// One draw for each call, mapped from 0..32767 to -4 up to just below 4.
double random_gene() { return vorel::rand() / 4096.0 - 4.0; }

// What two runs must share to count as the same: final genes, final scores and the position of the
// random generator, seen through the next number it gives.
struct Recorded {
  std::vector<double> genes;
  std::vector<float> scores;
  int next_draw;
};

Recorded record(vorel::Population<double> &tribe, int cycles) {
  for (int c = 0; c < cycles; ++c) {
    tribe.cycle();
  }
  Recorded r;
  for (int i = 0; i < tribe.get_size(); ++i) {
    const double *g = tribe.get_chromosome(i);
    r.genes.insert(r.genes.end(), g, g + tribe.get_length());
    r.scores.push_back(tribe.get_score(i));
  }
  // Taken after the last cycle. Two runs that used a different number of draws differ here even if
  // their genes and scores happen to agree.
  r.next_draw = vorel::rand();
  return r;
}

// Exact comparison with no tolerance: the runs are meant to do the same arithmetic on the same
// draws, so even a difference in the last bit is a failure.
void expect_same(const Recorded &a, const Recorded &b) {
  EXPECT_EQ(a.genes, b.genes);
  EXPECT_EQ(a.scores, b.scores);
  EXPECT_EQ(a.next_draw, b.next_draw);
}

TEST(CallbackTribes, PointersLambdasAndContextsDrawAndScoreAlike) {
  // Seeded before the tribe is built, because the constructor already draws the first genes. Each
  // tribe below is built and recorded in full before the next seeding, as they share this thread's
  // generator.
  vorel::srand(5);
  vorel::Population<double> by_pointer(11, 2, sum_score, nudge, random_gene, nullptr, nullptr,
                                       nullptr);
  const Recorded expected = record(by_pointer, 30);

  vorel::Callbacks<double> lambdas;
  lambdas.fitness = [](double *x) { return sum_score(x); };
  lambdas.mutate_gene = [](double g) { return nudge(g); };
  lambdas.random_gene = [] { return random_gene(); };
  vorel::srand(5);
  vorel::Population<double> by_lambda(11, 2, lambdas);
  expect_same(record(by_lambda, 30), expected);

  // Only there to give the context form an address to carry; the lambda ignores it. What is tested
  // is that passing through a context alters neither the draws nor the scores.
  double unused = 0.0;
  vorel::Callbacks<double> contexts;
  contexts.fitness =
      vorel::Callback<float(double *)>([](void *, double *x) { return sum_score(x); }, &unused);
  contexts.mutate_gene = nudge;
  contexts.random_gene = random_gene;
  vorel::srand(5);
  vorel::Population<double> by_context(11, 2, contexts);
  expect_same(record(by_context, 30), expected);
}

TEST(CallbackTribes, RefusesMissingOrDoubledCallbacksNamingThem) {
  struct Case {
    const char *what;
    void (*spoil)(vorel::Callbacks<double> &);
    const char *named;
  };
  // The first three cases take a required callback away, the last two add the second form beside
  // the first. `named` is the part of the message that tells the caller which member to correct.
  const Case cases[] = {
      {"no fitness", [](vorel::Callbacks<double> &c) { c.fitness = nullptr; },
       "the constructor's f, or Callbacks::fitness"},
      {"no gene mutation", [](vorel::Callbacks<double> &c) { c.mutate_gene = nullptr; },
       "Callbacks::mutate_gene or mutate_gene_at"},
      {"no initialisation", [](vorel::Callbacks<double> &c) { c.random_gene = nullptr; },
       "Callbacks::random_gene or random_gene_at"},
      {"both gene mutations",
       [](vorel::Callbacks<double> &c) { c.mutate_gene_at = [](double g, int) { return g; }; },
       "Callbacks::mutate_gene and Callbacks::mutate_gene_at are both given"},
      {"both initialisations",
       [](vorel::Callbacks<double> &c) { c.random_gene_at = [](int) { return 0.0; }; },
       "Callbacks::random_gene and Callbacks::random_gene_at are both given"},
  };
  for (const Case &c : cases) {
    int fitness_calls = 0;
    vorel::Callbacks<double> callbacks;
    // Counts its calls, so that the check at the end of the loop can show that the refusal came
    // before any chromosome was scored.
    callbacks.fitness = [&fitness_calls](double *) { return static_cast<float>(++fitness_calls); };
    callbacks.mutate_gene = nudge;
    callbacks.random_gene = random_gene;
    // The set is complete up to here, so the one change made by `spoil` is the sole reason for a
    // refusal.
    c.spoil(callbacks);
    try {
      vorel::Population<double> tribe(4, 2, callbacks);
      ADD_FAILURE() << "accepted " << c.what;
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(fitness_calls, 0) << c.what;
  }
}

TEST(CallbackTribes, AnEmptyStdFunctionIsNotGivenAsANullPointerIsNot) {
  // Each member in turn an empty std::function, the tribe then as one built
  // without that member: the same refusal, or the same run.
  using C = vorel::Callbacks<double>;
  struct Case {
    const char *what;
    void (*as_empty)(C &);
    void (*as_null)(C &);
  };
  const Case cases[] = {
      {"fitness", [](C &c) { c.fitness = std::function<float(double *)>{}; },
       [](C &c) { c.fitness = nullptr; }},
      {"crossover", [](C &c) { c.crossover = std::function<void(double *, double *)>{}; },
       [](C &c) { c.crossover = nullptr; }},
      {"mutation", [](C &c) { c.mutate = std::function<void(double *)>{}; },
       [](C &c) { c.mutate = nullptr; }},
      {"initialisation", [](C &c) { c.random = std::function<void(double *)>{}; },
       [](C &c) { c.random = nullptr; }},
      {"a second gene mutation",
       [](C &c) { c.mutate_gene_at = std::function<double(double, int)>{}; },
       [](C &c) { c.mutate_gene_at = nullptr; }},
      {"a second initialisation", [](C &c) { c.random_gene_at = std::function<double(int)>{}; },
       [](C &c) { c.random_gene_at = nullptr; }},
      {"the only gene initialisation", [](C &c) { c.random_gene = std::function<double()>{}; },
       [](C &c) { c.random_gene = nullptr; }},
      {"the only gene mutation", [](C &c) { c.mutate_gene = std::function<double(double)>{}; },
       [](C &c) { c.mutate_gene = nullptr; }},
      {"the hook",
       [](C &c) { c.after_scoring = std::function<void(vorel::GenerationView<double> &)>{}; },
       [](C &c) { c.after_scoring = nullptr; }},
  };
  // Starts from a set with the optional callbacks filled in, so that emptying one of them changes
  // which operator the tribe uses. Both forms are built from seed 5 and therefore start with the
  // same draws.
  const auto build = [](void (*change)(C &)) {
    C c;
    c.fitness = sum_score;
    c.mutate_gene = nudge;
    c.random_gene = random_gene;
    c.crossover = [](double *a, double *b) { std::swap(a[0], b[1]); };
    c.mutate = [](double *x) { x[1] = nudge(x[1]); };
    c.random = [](double *x) { x[0] = x[1] = random_gene(); };
    change(c);
    vorel::srand(5);
    return std::make_unique<vorel::Population<double>>(7, 2, c);
  };
  for (const Case &c : cases) {
    // The null form runs first and sets what is expected: either a tribe in `as_null` or the text
    // of the refusal here.
    std::string refused_as_null;
    std::unique_ptr<vorel::Population<double>> as_null;
    try {
      as_null = build(c.as_null);
    } catch (const std::invalid_argument &e) {
      refused_as_null = e.what();
    }
    try {
      auto as_empty = build(c.as_empty);
      // If the null form was refused there is no tribe to compare with, so the test stops here
      // before `as_null` is dereferenced below.
      ASSERT_TRUE(as_null) << c.what << ": accepted empty, refused null: " << refused_as_null;
      vorel::srand(6);
      const Recorded empty_run = record(*as_empty, 5);
      // Seeded again before the second run: the first has moved the generator on, and without this
      // the two would differ for that reason alone.
      vorel::srand(6);
      expect_same(empty_run, record(*as_null, 5));
    } catch (const std::invalid_argument &e) {
      // Reached when the empty form is refused. The text must match that of the null form, so a
      // refusal of one form alone fails as well.
      EXPECT_EQ(e.what(), refused_as_null) << c.what;
    }
  }
}

TEST(CallbackTribes, EmptyWrappersElsewhereAreNotGivenEither) {
  vorel::Callbacks<double> c;
  c.fitness = sum_score;
  c.mutate_gene = nudge;
  c.random_gene = random_gene;
  vorel::PopulationMT<double> tribes(2, 4, 2, c);
  vorel::StopRules rules;
  // An empty observer must not count as a way to stop. The same rules are accepted once a
  // generation limit is added, and the run then ends for that reason.
  rules.observer = std::function<bool(const vorel::GenerationStats &)>{};
  EXPECT_THROW(tribes.run(rules), std::invalid_argument) << "an empty observer is no rule";
  rules.max_generations = 2;
  EXPECT_EQ(tribes.run(rules), vorel::StopReason::generations);
  // The tribes above were built before this change; the set is reused here with its fitness
  // emptied to test the constructor of a second object.
  c.fitness = std::function<float(double *)>{};
  EXPECT_THROW(vorel::PopulationMT<double>(2, 4, 2, c), std::invalid_argument);
  EXPECT_THROW(vorel::inline_callbacks(std::function<float(double *)>{}), std::invalid_argument);
  EXPECT_THROW(
      vorel::inline_callbacks(sum_score, nullptr, nullptr, std::function<double(double)>{}),
      std::invalid_argument);
  // The cast gives the null a function signature to work with. The refusal has to come when the
  // callbacks are put together, since there is no later check of this result here.
  EXPECT_THROW(vorel::inline_callbacks(static_cast<float (*)(double *)>(nullptr)),
               std::invalid_argument);
}

// --- problem data without globals --------------------------------------------

/// A problem whose data the callbacks capture: get close to `target`.
struct Problem {
  std::vector<double> target;

  // The lambdas capture `this`, not a copy of the data: the Problem must stay where it is and
  // outlive each tribe built from these callbacks.
  vorel::Callbacks<double> callbacks() const {
    vorel::Callbacks<double> c;
    // The sum of absolute distances, so lower is better and 0 is a perfect match: for a target of
    // {1, 2, 3} the genes {1.5, 2, 2} score 1.5. A tribe that uses it must be told to minimise.
    c.fitness = [this](double *x) {
      double d = 0.0;
      for (std::size_t i = 0; i < target.size(); ++i) {
        d += std::fabs(x[i] - target[i]);
      }
      return static_cast<float>(d);
    };
    // Needs the index because each gene starts around its own target value, from 5 below it to
    // about 5 above for draws from 0 to 32767.
    c.random_gene_at = [this](int i) {
      return target[static_cast<std::size_t>(i)] + vorel::rand() / 3276.7 - 5.0;
    };
    c.mutate_gene = nudge;
    return c;
  }
};

// Seeds the generator of the thread that calls it, so the result depends on the problem and the
// seed, not on which thread does the work.
std::vector<double> solve(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  vorel::Population<double> tribe(20, static_cast<int>(p.target.size()), p.callbacks());
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_selection(vorel::tournament(2));
  tribe.set_mutation_rate(0.3f);
  // Stops at a distance of 0 or after 200 cycles. The objective is set before this, since the
  // default direction would drive the genes away from the target.
  tribe.run(0.0f, 200);
  const double *best = tribe.get_all_time_best();
  // Copies the genes out: `best` points into the tribe, which is destroyed on return.
  return {best, best + p.target.size()};
}

TEST(CallbackData, TwoTribesInTwoThreadsEachSolveTheirOwnProblem) {
  const Problem near{{1.0, 2.0, 3.0}};
  const Problem far{{-40.0, 25.0, 7.5}};
  // Both answers are first computed on this thread alone; they are what the threaded runs must
  // reproduce exactly.
  const std::vector<double> alone_near = solve(near, 3);
  const std::vector<double> alone_far = solve(far, 3);
  std::vector<double> near_result;
  std::vector<double> far_result;
  // Each thread reads its own Problem and writes its own vector, and the results are read after
  // both joins. Problem data or draws shared between the tribes would make them differ from the
  // lone runs.
  std::thread a([&] { near_result = solve(near, 3); });
  std::thread b([&] { far_result = solve(far, 3); });
  a.join();
  b.join();
  EXPECT_EQ(near_result, alone_near);
  EXPECT_EQ(far_result, alone_far);
  // Equality alone would also hold for two runs that both went nowhere, so this shows that each
  // found its own target to within 1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(near_result[i], near.target[i], 1.0);
    EXPECT_NEAR(far_result[i], far.target[i], 1.0);
  }
}

TEST(CallbackData, TribesOfAMultiTribeObjectShareTheCapturedDataWhereverTheyRun) {
  const Problem p{{4.0, -2.0}};
  auto run = [&](vorel::PopulationMT<float>::thread_start_fn start) {
    vorel::srand(9);
    vorel::PopulationMT<double> tribes(4, 16, 2, p.callbacks());
    // A null start function means leaving the object's own way of starting workers in place.
    if (start != nullptr) {
      tribes.set_thread_start(start);
    }
    tribes.set_objective(vorel::Objective::minimise);
    tribes.set_selection(vorel::tournament(3));
    tribes.set_mutation_rate(0.3f);
    tribes.run(0.0f, 50);
    const double *best = tribes.get_all_time_best();
    return std::vector<double>(best, best + 2);
  };
  const std::vector<double> on_workers = run(nullptr);
  // With each worker start refused, the tribes run on the calling thread. The callbacks read the
  // same captured data there, so the best genes must be equal to the last bit.
  EXPECT_EQ(run(support::refuse_all), on_workers);
  EXPECT_NEAR(on_workers[0], 4.0, 1.0);
  EXPECT_NEAR(on_workers[1], -2.0, 1.0);
}

} // namespace
