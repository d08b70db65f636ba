// Refusals speak the user's words: each message names the public parameter,
// setter or field and the value it was given. And the enums a program prints
// (why a run stopped, what a checkpoint lacked) have printable names.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Stands in for fitness wherever a score is needed but its value does not matter: it reads gene 0
// alone, so it works for a chromosome of one gene or more.
float first_gene(int *genes) { return static_cast<float>(genes[0]); }
float first_real(double *genes) { return static_cast<float>(genes[0]); }
int same(int g) { return g; }
int zero() { return 0; }

// Builds callbacks whose three whole-chromosome operators all carry the length made_for. The
// tribe's own length goes to its constructor separately, so a test can make the two agree (5 and
// 5) or differ (5 and 6).
vorel::Callbacks<int> tour_callbacks(int made_for) {
  vorel::Callbacks<int> c;
  c.fitness = first_gene;
  c.random = vorel::RandomPermutation<int>(made_for);
  c.crossover = vorel::OrderCrossover<int>(made_for);
  c.mutate = vorel::InversionMutation<int>(made_for);
  return c;
}

// One row of the table below. The offending call is stored, not made, so building the table throws
// nothing; the exception appears only when said() runs the call.
struct Refusal {
  const char *what;
  std::function<void()> call;
  const char *message; // the whole message, or a part that names parameter and value
};

// What a refused call's exception says, or "accepted".
std::string said(const std::function<void()> &call) {
  // Only exceptions derived from std::exception become text. Anything else passes through and
  // fails the calling test.
  try {
    call();
  } catch (const std::exception &e) {
    return e.what();
  }
  // Reached only when the call returns normally. A refusal that goes missing therefore yields a
  // text that contains none of the expected messages, and the test fails instead of passing
  // unnoticed.
  return "accepted";
}

TEST(Messages, NameTheParameterOrSetterAndTheValue) {
  using Tribe = vorel::Population<int>;
  // Each row breaks one rule and leaves the other arguments valid, so that the message can only
  // come from the value under test. Many values sit just past the limit: 5 elites for 4
  // chromosomes, index 4 where 0 to 3 exist, tribe 2 where 0 and 1 exist. Keep this when adding a
  // row, or another check may answer first.
  const std::vector<Refusal> cases = {
      {"tribe of no chromosomes",
       [] { Tribe(0, 4, first_gene, same, zero, nullptr, nullptr, nullptr); },
       "vorel: nc (chromosomes per tribe) must be at least 1, not 0"},
      {"no tribes",
       [] { vorel::PopulationMT<int>(0, 4, 4, first_gene, same, zero, nullptr, nullptr, nullptr); },
       "vorel: nt (number of tribes) must be at least 1, not 0"},
      {"tribe too large for memory",
       [] {
         // The product is about 4.6e18 genes, far beyond any memory. The text must quote both
         // factors, which the what() of a plain std::bad_alloc would not do.
         Tribe(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), first_gene, same,
               zero, nullptr, nullptr, nullptr);
       },
       "vorel: nc * clength genes (2147483647 x 2147483647) do not fit in memory"},
      {"custom crossover without one",
       [] { Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr).set_crossover_type(3); },
       "vorel: set_crossover_type(3) (Crossover::custom) needs a crossover callback: the "
       "constructor's ccustom, or Callbacks::crossover"},
      {"elites beyond the tribe",
       [] { Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr).set_elites(5); },
       "vorel: set_elites (Settings::elites) needs 0 to the tribe's 4 chromosomes, not 5"},
      {"tournament of one",
       [] {
         Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr)
             .set_selection(vorel::tournament(1));
       },
       "tournament_size is for tournament(k), with k at least 2; got 1 for tournament"},
      {"rank pressure out of range",
       [] {
         Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr)
             .set_selection(vorel::linear_rank(2.5));
       },
       "rank_pressure is for linear_rank(pressure), from 1 to 2; got 2.5 for linear_rank"},
      {"linear scaling factor",
       [] {
         Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr)
             .set_selection(vorel::roulette(vorel::Scaling::linear, 0.5));
       },
       "Scaling::linear needs a factor above 1, not 0.5"},
      {"chromosome index",
       [] { Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr).get_chromosome(4); },
       "vorel: chromosome index 4 is outside 0 to 3"},
      {"tribe index",
       [] {
         vorel::PopulationMT<int>(2, 4, 4, first_gene, same, zero, nullptr, nullptr, nullptr)
             .get_tribe(2);
       },
       "vorel: tribe index 2 is outside 0 to 1"},
      {"threads",
       [] {
         vorel::PopulationMT<int>(2, 4, 4, first_gene, same, zero, nullptr, nullptr, nullptr)
             .set_threads(-1);
       },
       "vorel: set_threads needs 0 (one per core) or more, not -1"},
      {"negative generations",
       [] {
         // A rule is set here, though with a bad value, so the message must be about the value.
         // The next row sets no rule at all and must get the other message.
         vorel::StopRules r;
         r.max_generations = -2;
         Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr).run(r);
       },
       "vorel: StopRules::max_generations must be 0 or more, not -2"},
      {"no stop rule",
       [] {
         Tribe(4, 4, first_gene, same, zero, nullptr, nullptr, nullptr).run(vorel::StopRules{});
       },
       "vorel: run(StopRules) needs at least one rule"},
      {"scripted draw",
       [] {
         // The first value, 1, is in range, so the message has to pick out the second one.
         vorel::DrawScript script({1, 40000});
       },
       "vorel: DrawScript values must lie from 0 to 32767, not 40000"},
      {"permutation length", [] { vorel::OrderCrossover<int>(0); },
       "vorel: a permutation operator's length must be at least 1, not 0"},
      {"operator made for another length", [] { Tribe(4, 6, tour_callbacks(5)); },
       "vorel: Callbacks::random is an operator made for 5 genes, but the tribe's chromosomes "
       "have 6 (clength)"},
      {"operators made for another length, on threads",
       [] { vorel::PopulationMT<int>(2, 4, 3, tour_callbacks(5)); },
       "made for 5 genes, but the tribe's chromosomes have 3 (clength)"},
      {"migration interval",
       [] {
         // Only the interval is changed; the other fields keep their defaults, so the interval is
         // the one thing to refuse.
         vorel::Migration m;
         m.interval = -1;
         vorel::Islands<int>(1, 2, 4, 4, first_gene, same, zero, nullptr, nullptr, nullptr, m);
       },
       "vorel: migration interval must be 0 (never) or more, not -1"},
      {"bounds",
       [] {
         // Gene 0 has the valid range 0 to 1. Gene 1 has lower 1 above upper 0.5, and the message
         // must name that gene and both its limits.
         vorel::Bounds<double>({0.0, 1.0}, {1.0, 0.5});
       },
       "vorel: Bounds of gene 1 must be finite with lower <= upper, not 1 to 0.5"},
      {"blend alpha",
       [] { vorel::BlendCrossover<double>(vorel::Bounds<double>(2, -1.0, 1.0), -0.25); },
       "vorel: BlendCrossover needs an alpha of 0 or more, not -0.25"},
  };
  for (const Refusal &c : cases) {
    const std::string message = said(c.call);
    // Looks for the expected text anywhere in the message, so a row may give just a part, as the
    // threaded one does, which starts at "made for 5 genes". The row's label and the full message
    // are printed on failure.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

TEST(Messages, APermutationCrossoverNamesTheGeneThatIsOutOfItsFamily) {
  const vorel::OrderCrossover<int> ox(4);
  const vorel::PartiallyMappedCrossover<int> pmx(4);
  struct Case {
    std::vector<int> bad;
    const char *message;
  };
  // Covers a value above the range, a repeated value and a negative one. In 3, 1, 3, 0 the value 3
  // stands at genes 0 and 2, and the later gene is the one named.
  const std::vector<Case> cases = {
      {{0, 1, 7, 2},
       "(made for 4 genes) was given a chromosome that is not a permutation of 0 to "
       "3: gene 2 holds 7, outside 0 to 3"},
      {{3, 1, 3, 0}, "gene 2 holds 3, a value an earlier gene holds"},
      {{0, 1, 2, -1}, "gene 3 holds -1, outside 0 to 3"},
  };
  for (const Case &c : cases) {
    // Puts each bad chromosome through both operators, order crossover first, since both must give
    // the same explanation.
    for (const bool order : {true, false}) {
      // Copied afresh for each operator, because the call gets a pointer to the genes themselves
      // and could change them. The untouched c.bad is what the copy is compared with afterwards.
      std::vector<int> a = c.bad;
      // A valid permutation, so that only the first parent can be the cause of the refusal.
      std::vector<int> b{0, 1, 2, 3};
      const std::string message = said([&] {
        if (order) {
          ox(a.data(), b.data());
        } else {
          pmx(a.data(), b.data());
        }
      });
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      // The check must come before any write: a crossover that failed halfway would leave the
      // caller with a damaged parent.
      EXPECT_EQ(a, c.bad) << "refused before changing anything";
    }
  }
}

TEST(Messages, ABoundedOperatorMadeForOtherBoundsIsRefusedNamingIt) {
  const vorel::Bounds<double> three(3, -1.0, 1.0);
  // Pairs a field's public name with a function that installs a bounded operator in that field.
  // The lambdas capture nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char *field;
    void (*give)(vorel::Callbacks<double> &, const vorel::Bounds<double> &);
  };
  const Case cases[] = {
      {"random_gene_at",
       [](vorel::Callbacks<double> &c, const vorel::Bounds<double> &b) {
         c.random_gene_at = vorel::UniformInBounds<double>(b);
       }},
      {"mutate_gene_at",
       [](vorel::Callbacks<double> &c, const vorel::Bounds<double> &b) {
         c.mutate_gene_at = vorel::PolynomialMutation<double>(b, 2.0);
       }},
      {"crossover",
       [](vorel::Callbacks<double> &c, const vorel::Bounds<double> &b) {
         c.crossover = vorel::SimulatedBinaryCrossover<double>(b, 5.0);
       }},
  };
  for (const Case &k : cases) {
    // Starts from new callbacks for each case, so only one operator made for 3 genes is present
    // and the message can name only that field.
    vorel::Callbacks<double> c;
    c.fitness = first_real;
    c.random_gene = [] { return 0.5; };
    c.mutate_gene = [](double g) { return g; };
    k.give(c, three);
    // With random_gene_at given, the plain random_gene is taken away, leaving the bounded operator
    // as the one source of random genes. The same is done below for mutate_gene; the crossover
    // case keeps both plain callbacks.
    if (std::string(k.field) == "random_gene_at") {
      c.random_gene = nullptr;
    }
    if (std::string(k.field) == "mutate_gene_at") {
      c.mutate_gene = nullptr;
    }
    // Compares the whole message, not a part: the operator was made for 3 genes and the tribe asks
    // for 5.
    EXPECT_EQ(said([&] { vorel::Population<double>(4, 5, c); }),
              std::string("vorel: Callbacks::") + k.field +
                  " is an operator made for 3 genes, but the tribe's chromosomes have 5 (clength)");
    // The same callbacks pass when the tribe has 3 genes, which shows that the length alone caused
    // the refusal above.
    EXPECT_EQ(said([&] { vorel::Population<double>(4, 3, c); }), "accepted") << k.field;
  }
}

TEST(Messages, AnOperatorOfTheTribesLengthIsTakenAndOneWithoutALengthIsNotChecked) {
  EXPECT_NO_THROW(vorel::Population<int>(4, 5, tour_callbacks(5)));
  vorel::Callbacks<double> c;
  c.fitness = first_real;
  c.random_gene = [] { return 0.5; };
  // Made for 3 genes while the tribe below has 2, so the constructor must throw.
  c.mutate = vorel::SwapMutation<double>(3);
  EXPECT_THROW(vorel::Population<double>(4, 2, c), std::invalid_argument);
  // A plain lambda carries no length to compare, so the same tribe of 2 genes is now accepted.
  c.mutate = [](double *) {};
  EXPECT_NO_THROW(vorel::Population<double>(4, 2, c));
}

// Goes through the stream operator, so the tests that use it cover printing as well as to_string.
template <class E> std::string printed(E value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(EnumNames, EveryEnumeratorHasItsNameAndAnUnknownValueSaysSo) {
  using vorel::to_string;
  EXPECT_STREQ(to_string(vorel::StopReason::target), "target");
  EXPECT_STREQ(to_string(vorel::StopReason::observer), "observer");
  EXPECT_EQ(printed(vorel::StopReason::time_limit), "time_limit");
  EXPECT_EQ(printed(vorel::Objective::minimise), "minimise");
  EXPECT_EQ(printed(vorel::Selection::stochastic_universal), "stochastic_universal");
  EXPECT_EQ(printed(vorel::Selection::tournament), "tournament");
  EXPECT_EQ(printed(vorel::Crossover::two_point), "two_point");
  EXPECT_EQ(printed(vorel::Scaling::rank), "rank");
  EXPECT_EQ(printed(vorel::CheckpointFault::run_settings), "run_settings");
  EXPECT_EQ(printed(vorel::CheckpointFault::io), "io");
  // Values that match no enumerator, one above and one below the range, must still print something
  // readable.
  EXPECT_EQ(printed(static_cast<vorel::StopReason>(42)), "unknown");
  EXPECT_EQ(printed(static_cast<vorel::Crossover>(-1)), "unknown");
  // The string_view makes this a comparison of characters; comparing two const char pointers would
  // compare addresses.
  static_assert(std::string_view(to_string(vorel::Objective::maximise)) == "maximise",
                "usable at compile time");
}

} // namespace
