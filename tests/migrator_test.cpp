// The migrator's two sets of rules, where they agree (a NaN ranks below every
// number, on both sides) and where they part (which of equal worst slots
// takes the migrant).
#include <vorel.hpp>
#include <vorel/detail/migrator.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using vorel::detail::MigrationRules;

// NaN is not equal even to itself, so the tests compare the genes that end up in each slot, which
// are ordinary numbers, and not the scores.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Two tribes of four one-gene chromosomes; slot i of tribe t holds the gene
// 10 (t + 1) + i, so the genes tell which chromosome went where.
struct Pair {
  // Index 0 is the sender and index 1 the receiver, in the order the constructor adds them.
  std::vector<std::unique_ptr<vorel::Population<float>>> tribes;
  vorel::detail::DrawSource source{};

  // Fills both tribes with known genes and scores. The scores are handed to replace() directly, so
  // the constant fitness plays no part in the ranking.
  Pair(vorel::Objective o, const std::vector<float> &sender, const std::vector<float> &receiver) {
    vorel::Callbacks<float> c;
    c.fitness = [](float *) { return 0.0f; };
    c.random_gene = [] { return 0.0f; };
    c.mutate_gene = [](float g) { return g; };
    for (const std::vector<float> *scores : {&sender, &receiver}) {
      tribes.push_back(std::make_unique<vorel::Population<float>>(4, 1, c));
      tribes.back()->set_objective(o);
      for (int i = 0; i < 4; ++i) {
        // Runs after push_back, so size() is already 1 for the sender and 2 for the receiver:
        // sender slot 1 gets 10 * 1 + 1 = 11, receiver slot 2 gets 10 * 2 + 2 = 22.
        const float gene = static_cast<float>(10 * static_cast<int>(tribes.size()) + i);
        tribes.back()->replace(i, &gene, (*scores)[static_cast<std::size_t>(i)]);
      }
    }
  }
  vorel::Population<float> &tribe(int g) { return *tribes[static_cast<std::size_t>(g)]; }
  // Gives the migrator the same source whatever tribe it asks for.
  vorel::detail::DrawSource &draws(int) { return source; }

  std::vector<float> receiver_genes() const {
    std::vector<float> genes(4);
    for (int i = 0; i < 4; ++i) {
      genes[static_cast<std::size_t>(i)] = tribes[1]->get_chromosome(i)[0];
    }
    return genes;
  }
};

TEST(Migrator, BothRulesPlaceNaNsLastAndEachBreaksTiesAmongTheWorstItsOwnWay) {
  struct Case {
    const char *what;
    MigrationRules rules;
    vorel::Objective objective;
    std::vector<float> sender;
    std::vector<float> receiver;
    std::vector<float> expected; // the receiver's genes afterwards
  };
  const auto max = vorel::Objective::maximise;
  const auto min = vorel::Objective::minimise;
  // In the first row the sender's best scores are the two -inf, at slots 1 and 2, and slot 1
  // leaves with gene 11. The receiver's worst score is 1, at slot 0, so the result is 11, 21, 22,
  // 23. With receiver scores 1, 0, 0, 2 the worst are slots 1 and 2: the islands' rules overwrite
  // slot 1, the tribes' rules slot 2.
  const Case cases[] = {
      {"islands: a worst number leaves before a NaN",
       MigrationRules::islands,
       max,
       {nan, -inf, -inf, nan},
       {1, 2, 3, 4},
       {11, 21, 22, 23}},
      {"tribes: a worst number leaves before a NaN",
       MigrationRules::tribes,
       max,
       {nan, -inf, -inf, nan},
       {1, 2, 3, 4},
       {11, 21, 22, 23}},
      {"islands, minimising: +inf leaves before a NaN",
       MigrationRules::islands,
       min,
       {nan, inf, inf, nan},
       {1, 2, 3, 4},
       {20, 21, 22, 11}},
      {"tribes, minimising: +inf leaves before a NaN",
       MigrationRules::tribes,
       min,
       {nan, inf, inf, nan},
       {1, 2, 3, 4},
       {20, 21, 22, 11}},
      {"islands: equal worst slots, the lower index yields",
       MigrationRules::islands,
       max,
       {5, 0, 0, 0},
       {1, 0, 0, 2},
       {20, 10, 22, 23}},
      {"tribes: equal worst slots, the higher index yields",
       MigrationRules::tribes,
       max,
       {5, 0, 0, 0},
       {1, 0, 0, 2},
       {20, 21, 10, 23}},
      {"islands: a NaN slot yields before -inf",
       MigrationRules::islands,
       max,
       {5, 0, 0, 0},
       {nan, -inf, 3, 4},
       {10, 21, 22, 23}},
      {"tribes: a NaN slot yields before -inf",
       MigrationRules::tribes,
       max,
       {5, 0, 0, 0},
       {nan, -inf, 3, 4},
       {10, 21, 22, 23}},
      {"islands: equal NaN slots, the lower index yields",
       MigrationRules::islands,
       max,
       {5, 0, 0, 0},
       {nan, 1, nan, 4},
       {10, 21, 22, 23}},
      {"tribes: equal NaN slots, the higher index yields",
       MigrationRules::tribes,
       max,
       {5, 0, 0, 0},
       {nan, 1, nan, 4},
       {20, 21, 10, 23}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair(c.objective, c.sender, c.receiver);
    // Apart from the single migrant the policy keeps its defaults. The expected genes depend on
    // those sending the best and replacing the worst.
    vorel::Migration ring;
    ring.migrants = 1;
    vorel::detail::Migrator<float> migrator(ring, 2, 4, 1, c.rules);
    // Emigrants are picked for both tribes before a slot is overwritten. Taking first could let a
    // tribe pass on a migrant it had just received.
    migrator.pick_emigrants(pair, 0, 2);
    migrator.take_migrants(pair, 0, 2);
    EXPECT_EQ(pair.receiver_genes(), c.expected);
  }
}

TEST(Migrator, TheTribesRulesReplaceTheWorstOnly) {
  // Under the tribes' rules these two policies must be refused when the migrator is built, before
  // any migration. The same settings are accepted under the islands' rules, so the refusal comes
  // from the rules and not from the settings.
  for (vorel::Replacement r : {vorel::Replacement::random, vorel::Replacement::if_better}) {
    vorel::Migration m;
    m.replacement = r;
    EXPECT_THROW(vorel::detail::Migrator<float>(m, 2, 4, 1, MigrationRules::tribes),
                 std::invalid_argument);
    EXPECT_NO_THROW(vorel::detail::Migrator<float>(m, 2, 4, 1, MigrationRules::islands));
  }
}

} // namespace
