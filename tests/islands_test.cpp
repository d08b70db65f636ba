/*
 * Exercises vorel::Islands through its public calls and checks it against figures worked out by
 * hand or against a second run. A typical test builds a small set of islands from a fixed seed,
 * lets a configure function plant known chromosomes or settings, then calls cycle, migrate or run
 * and compares what the islands show. Scores in the planted cases equal gene 0 and gene 1 carries
 * a tag, so a chromosome can be followed from island to island. The fitness functions that count
 * calls or throw on demand use file-level atomics, since workers may call them at the same time;
 * the tests set these before relying on them.
 */
#include "support/genes.hpp"
#include "support/injected.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using support::Genes;
using support::genes_of;
using Isles = vorel::Islands<float>;
using Tribe = vorel::Population<float>;

// Callbacks safe on several workers at once: they keep no state of their own.
float residual_score(float *c) {
  const double y = 3.0 * c[0] + 7.0 * c[1] + 11.0 * c[2] + 19.0 * c[3] + 5.0;
  // For finite genes the score lies above 0 and at most 1, reaching 1 only when y is 0. A target
  // of 2 can therefore never be met, which the run test at the end relies on.
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// The remainder runs from 0 to 399, so genes fall between -20.0 and 19.9 in steps of 0.1; a draw
// of 250 gives 5.0.
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
// An odd draw grows the gene by one percent and an even one shrinks it. The change is a factor, so
// the sign stays and a gene of 0 remains 0.
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }
float score_gene0(float *c) { return c[0]; }
float keep_gene(float g) { return g; }
// Draws no random numbers, so an island filled this way leaves its stream untouched for whatever
// runs next, such as configure.
void fill_blank(float *c) {
  for (int i = 0; i < support::length; ++i) {
    c[i] = -1.0f;
  }
}

// Different settings on every island, so that a run exercises each.
void vary_by_island(int island, Tribe &t) {
  // With six islands the rates run from 0.05 on island 0 to 0.30 on island 5.
  t.set_mutation_rate(0.05f * static_cast<float>(island + 1));
  // The remainders by 3 and by 2 together give six islands six different pairs of crossover and
  // select type: (0,0), (1,1), (2,0), (0,1), (1,0), (2,1).
  t.set_crossover_type(island % 3);
  t.set_select_type(island % 2);
}

// Seed, island count and sizes are fixed here, so two results from this function differ only
// through the thread count, the migration policy or the configure function.
Isles residual_islands(int threads, const vorel::Migration &m,
                       Isles::configure_fn configure = vary_by_island) {
  return Isles(20261222, 6, 40, support::length, residual_score, nudge_gene, random_gene, nullptr,
               nullptr, nullptr, m, std::move(configure), threads);
}

// Tournament choice and random replacement make the migration itself depend on random draws, so
// the determinism test covers those draws as well. An interval of 3 puts six migrations into a run
// of 20 cycles, after generations 3, 6, 9, 12, 15 and 18.
vorel::Migration busy_policy() {
  vorel::Migration m;
  m.topology = vorel::Topology::ring;
  m.interval = 3;
  m.migrants = 2;
  m.emigrants = vorel::Emigrants::tournament;
  m.tournament_size = 3;
  m.replacement = vorel::Replacement::random;
  return m;
}

// What a run shows after one cycle: every island's figures, and the genes
// that the best and all-time best name.
struct Snapshot {
  std::vector<vorel::GenerationStats> stats;
  int best_island;
  Genes best;
  int all_time_island;
  Genes all_time;
  float all_time_score;
  bool operator==(const Snapshot &o) const {
    // The sizes are compared first because the loop indexes both vectors with the same i.
    if (stats.size() != o.stats.size()) {
      return false;
    }
    for (std::size_t i = 0; i < stats.size(); ++i) {
      const auto &a = stats[i];
      const auto &b = o.stats[i];
      // Floats are compared exactly on purpose: a difference in the last bit already means that
      // the runs diverged. A NaN in any of these figures makes a snapshot unequal even to itself.
      if (a.generation != b.generation || a.best != b.best || a.mean != b.mean ||
          a.worst != b.worst || a.all_time_best != b.all_time_best) {
        return false;
      }
    }
    return best_island == o.best_island && best == o.best && all_time_island == o.all_time_island &&
           all_time == o.all_time && all_time_score == o.all_time_score;
  }
};

Snapshot snapshot(const Isles &isles) {
  // The initialisers follow the declaration order of the members, so a member added or moved in
  // Snapshot must be matched here. The stats start empty and the loop below adds one entry per
  // island, in index order.
  Snapshot s{{},
             isles.get_best_island(),
             genes_of(isles.get_best()),
             isles.get_all_time_best_island(),
             genes_of(isles.get_all_time_best()),
             isles.get_all_time_best_score()};
  for (int i = 0; i < isles.get_island_count(); ++i) {
    s.stats.push_back(isles.island_statistics(i));
  }
  return s;
}

// Returns cycles + 1 snapshots, the first taken before any cycle, so 20 cycles give 21. Comparing
// whole vectors catches a run that diverges midway, even if it ends with equal figures.
std::vector<Snapshot> seeded_run(int threads, int cycles,
                                 support::thread_start_fn start = &pthread_create) {
  Isles isles = residual_islands(threads, busy_policy());
  // The object is already built at this point, so the replacement start function comes into play
  // for the cycles and not for the construction.
  isles.set_thread_start(start);
  std::vector<Snapshot> seen{snapshot(isles)};
  for (int g = 0; g < cycles; ++g) {
    isles.cycle();
    seen.push_back(snapshot(isles));
  }
  return seen;
}

// The single-threaded run is the reference. Two threads are fewer than the six islands and seven
// are more, so both ways of sharing out the work are covered. The refusing start functions then
// check that a worker that cannot be started changes nothing in the results.
TEST(IslandsDeterminism, SameRunOnOneTwoOrSevenThreadsAndWhenWorkerStartsAreRefused) {
  const auto one_thread = seeded_run(1, 20);
  EXPECT_TRUE(one_thread == seeded_run(2, 20)) << "2 threads";
  EXPECT_TRUE(one_thread == seeded_run(7, 20)) << "7 threads";
  EXPECT_TRUE(one_thread == seeded_run(0, 20)) << "one thread per core";
  for (const auto &refusal : support::refusals) {
    EXPECT_TRUE(one_thread == seeded_run(7, 20, refusal.start)) << refusal.what;
  }
}

TEST(IslandsStreams, IslandIBuildsFromTheSeedsSequenceAdvancedByIJumps) {
  constexpr std::uint64_t seed = 99;
  vorel::Migration never;
  never.interval = 0;
  const Isles isles(seed, 3, 10, support::length, residual_score, nudge_gene, random_gene, nullptr,
                    nullptr, nullptr, never, nullptr, 1);
  for (int i = 0; i < 3; ++i) {
    // Rebuilds island i by hand: a generator with the same seed is jumped i times, so island 0
    // uses the plain sequence and island 2 the one after two jumps. A lone Population filled from
    // it must hold the same chromosomes.
    vorel::detail::Xoshiro256 stream(seed);
    for (int j = 0; j < i; ++j) {
      stream.jump();
    }
    // The lone Population draws from the current source, so its generator is swapped for the
    // island's stream during the construction and put back afterwards. The order matters: saving
    // after the swap would lose the original state.
    const vorel::detail::Xoshiro256 saved = vorel::detail::current_source.generator;
    vorel::detail::current_source.generator = stream;
    const Tribe alone(10, support::length, residual_score, nudge_gene, random_gene, nullptr,
                      nullptr, nullptr);
    vorel::detail::current_source.generator = saved;
    for (int c = 0; c < 10; ++c) {
      EXPECT_EQ(genes_of(isles.island(i).get_chromosome(c)), genes_of(alone.get_chromosome(c)))
          << "island " << i << ", chromosome " << c;
    }
  }
}

TEST(IslandsStreams, TheCallingThreadsGeneratorAndScriptAreLeftAlone) {
  vorel::srand(5);
  const int first = vorel::rand();
  const int second = vorel::rand();
  // Seeding again rewinds the sequence, so the two draws after the block can match first and
  // second only if the islands left this generator where it was.
  vorel::srand(5);
  {
    // The script lives only in this block, so the draws after it come from the generator again.
    // One thread is used so that the islands work on the very thread that holds the script.
    const vorel::DrawScript script({7, 8});
    Isles isles = residual_islands(1, busy_policy());
    for (int g = 0; g < 4; ++g) {
      isles.cycle();
    }
    EXPECT_EQ(script.remaining(), 2u) << "the islands took the caller's scripted draws";
  }
  EXPECT_EQ(vorel::rand(), first);
  EXPECT_EQ(vorel::rand(), second);
}

// configure runs once per island before its first cycle, with the island's
// stream in force: its draw is the stream's first, since the fill draws nothing.
std::atomic<int> configured[3];
void record_first_draw(int island, Tribe &t) {
  // The -1 marks a call made after a generation had passed. It cannot be mistaken for a draw,
  // because the expected draws below are never negative.
  configured[island] = t.get_generations() == 0 ? vorel::rand() : -1;
}

TEST(IslandsConfigure, CalledOncePerIslandWithItsIndexAndItsStream) {
  for (auto &c : configured) {
    // A value of -2 that survives the construction means that configure was never called for that
    // island.
    c = -2;
  }
  constexpr std::uint64_t seed = 31;
  const Isles isles(seed, 3, 4, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                    fill_blank, vorel::Migration{}, record_first_draw, 3);
  vorel::detail::Xoshiro256 stream(seed);
  for (int i = 0; i < 3; ++i) {
    // The draw is taken from a copy because next moves the generator on, and the jump to the
    // following island's stream has to start from the state before any draw.
    vorel::detail::Xoshiro256 copy = stream;
    // Shifting the 64-bit output right by 49 leaves its top 15 bits, a value from 0 to 32767.
    EXPECT_EQ(configured[i], static_cast<int>(copy.next() >> 49)) << "island " << i;
    stream.jump();
  }
}

// The scripted case: three islands of five chromosomes whose scores (gene 0)
// configure sets, and a tag in gene 1 naming where each came from (100 x
// island + slot). Two migrants per link. The expected rows were worked out
// from the rules that Migration documents, with the draws of each island's
// stream for seed 7; a row lists every island's slots as score:tag.
constexpr float scripted[3][5] = {{5, 1, 6, 3, 2}, {7, 3, 8, 3, 7}, {9, 5, 10, 7, 6}};
void set_scripted(int island, Tribe &t) {
  for (int j = 0; j < 5; ++j) {
    // Gene 0 is given the same value as the score passed to replace, so planted scores agree with
    // what score_gene0 would compute. Slot 3 of island 2 becomes score 7 with tag 203.
    const float genes[support::length] = {scripted[island][j], static_cast<float>(100 * island + j),
                                          0.0f, 0.0f};
    t.replace(j, genes, scripted[island][j]);
  }
}

// Whole floats of this size print without a fraction, so score 10 with tag 202 reads 10:202, the
// form used in the table of expected rows.
std::string contents(const Isles &isles) {
  std::ostringstream out;
  for (int i = 0; i < isles.get_island_count(); ++i) {
    const Tribe &t = isles.island(i);
    out << (i > 0 ? " | " : "");
    for (int j = 0; j < t.get_size(); ++j) {
      out << (j > 0 ? " " : "") << t.get_score(j) << ":" << t.get_chromosome(j)[1];
    }
  }
  return out.str();
}

struct MigrationCase {
  vorel::Topology topology;
  vorel::Emigrants emigrants;
  vorel::Replacement replacement;
  const char *after;
};

using T = vorel::Topology;
using E = vorel::Emigrants;
using R = vorel::Replacement;
// Holds one row for each of the 27 combinations of three rules with three values. In the first,
// island 0 takes the top two of island 2, 10:202 and 9:200, into its worst slots, 1 and 4. Island
// 1 receives 6:2 and 5:0, which island 0 held at the start, and not the newly arrived 10:202:
// emigrants are picked from the state before any replacement. Ties go to the lower slot, so island
// 1 sends 7:100 and not 7:104.
const MigrationCase migration_cases[] = {
    {T::ring, E::best, R::worst,
     "5:0 10:202 6:2 3:3 9:200 | 7:100 6:2 8:102 5:0 7:104 | 9:200 8:102 10:202 7:203 7:100"},
    {T::ring, E::best, R::random,
     "5:0 10:202 6:2 9:200 2:4 | 7:100 5:0 8:102 3:103 6:2 | 9:200 7:100 10:202 8:102 6:204"},
    {T::ring, E::best, R::if_better,
     "5:0 10:202 6:2 3:3 9:200 | 7:100 6:2 8:102 5:0 7:104 | 9:200 8:102 10:202 7:203 7:100"},
    {T::ring, E::random, R::worst,
     "5:0 7:203 6:2 3:3 5:201 | 7:100 1:1 8:102 3:3 7:104 | 9:200 7:104 10:202 7:203 3:101"},
    {T::ring, E::random, R::random,
     "5:201 1:1 7:203 3:3 2:4 | 1:1 3:101 3:3 3:103 7:104 | 9:200 3:101 10:202 7:203 7:104"},
    {T::ring, E::random, R::if_better,
     "5:0 7:203 6:2 3:3 5:201 | 7:100 3:101 8:102 3:103 7:104 | 9:200 7:104 10:202 7:203 6:204"},
    {T::ring, E::tournament, R::worst,
     "5:0 7:203 6:2 3:3 9:200 | 7:100 2:4 8:102 5:0 7:104 | 9:200 7:104 10:202 7:203 3:103"},
    {T::ring, E::tournament, R::random,
     "5:0 1:1 6:2 7:203 9:200 | 7:100 3:101 5:0 2:4 7:104 | 7:104 5:201 10:202 3:103 6:204"},
    {T::ring, E::tournament, R::if_better,
     "5:0 7:203 6:2 3:3 9:200 | 7:100 5:0 8:102 3:103 7:104 | 9:200 7:104 10:202 7:203 6:204"},
    {T::fully_connected, E::best, R::worst,
     "9:200 8:102 6:2 10:202 7:100 | 10:202 6:2 8:102 5:0 9:200 | 7:100 6:2 10:202 8:102 5:0"},
    {T::fully_connected, E::best, R::random,
     "9:200 8:102 6:2 7:100 10:202 | 7:100 5:0 10:202 9:200 6:2 | 9:200 5:0 8:102 6:2 7:100"},
    {T::fully_connected, E::best, R::if_better,
     "9:200 8:102 6:2 10:202 7:100 | 10:202 6:2 8:102 5:0 9:200 | 9:200 6:2 10:202 7:203 8:102"},
    {T::fully_connected, E::random, R::worst,
     "5:201 7:104 6:2 7:203 3:101 | 7:203 1:1 8:102 3:3 5:201 | 3:101 1:1 10:202 7:104 3:3"},
    {T::fully_connected, E::random, R::random,
     "3:101 1:1 7:104 5:201 7:203 | 1:1 7:203 3:3 5:201 7:104 | 3:101 3:3 7:104 7:203 1:1"},
    {T::fully_connected, E::random, R::if_better,
     "5:0 7:104 6:2 7:203 3:101 | 7:100 7:203 8:102 5:201 7:104 | 9:200 7:104 10:202 7:203 6:204"},
    {T::fully_connected, E::tournament, R::worst,
     "9:200 7:104 6:2 7:203 3:103 | 7:203 2:4 8:102 5:0 9:200 | 3:103 2:4 10:202 7:104 5:0"},
    {T::fully_connected, E::tournament, R::random,
     "9:200 7:203 6:2 7:104 3:103 | 7:100 7:203 5:0 2:4 9:200 | 2:4 5:201 7:104 5:0 3:103"},
    {T::fully_connected, E::tournament, R::if_better,
     "9:200 7:104 6:2 7:203 3:103 | 9:200 5:0 8:102 7:203 7:104 | 9:200 7:104 10:202 7:203 6:204"},
    {T::graph, E::best, R::worst,
     "5:0 8:102 6:2 3:3 7:100 | 6:2 10:202 8:102 9:200 5:0 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::best, R::random,
     "5:0 8:102 6:2 7:100 2:4 | 7:100 9:200 6:2 5:0 10:202 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::best, R::if_better,
     "5:0 8:102 6:2 3:3 7:100 | 7:100 10:202 8:102 9:200 7:104 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::random, R::worst,
     "5:0 7:104 6:2 3:3 3:101 | 1:1 7:203 8:102 5:201 3:3 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::random, R::random,
     "3:101 1:1 7:104 3:3 2:4 | 7:203 1:1 5:201 3:3 7:104 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::random, R::if_better,
     "5:0 7:104 6:2 3:3 3:101 | 7:100 7:203 8:102 5:201 7:104 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::tournament, R::worst,
     "5:0 7:104 6:2 3:3 3:103 | 2:4 7:203 8:102 9:200 5:0 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::tournament, R::random,
     "5:0 1:1 6:2 7:104 3:103 | 7:100 2:4 9:200 7:203 5:0 | 9:200 5:201 10:202 7:203 6:204"},
    {T::graph, E::tournament, R::if_better,
     "5:0 7:104 6:2 3:3 3:103 | 7:100 7:203 8:102 9:200 7:104 | 9:200 5:201 10:202 7:203 6:204"},
};

// In the graph rows a link reads source first, then target. No link leads to island 2, so it ends
// unchanged in all of them. With best and worst, island 1 puts 10:202 and 9:200 into its 3s in
// slots 1 and 3, and then 6:2 and 5:0 over the 7s in slots 0 and 4.
TEST(IslandsMigration, EachTopologyEmigrantAndReplacementRuleMovesTheExpectedChromosomes) {
  for (const auto &c : migration_cases) {
    vorel::Migration m;
    m.topology = c.topology;
    // Interval 0 switches off scheduled migration, leaving the explicit migrate call as the only
    // one.
    m.interval = 0;
    m.migrants = 2;
    m.emigrants = c.emigrants;
    m.tournament_size = 2;
    // For if_better, follow island 2 in the fully connected row with best emigrants: 6:2 beats
    // 5:201 and takes slot 1, 5:0 does not beat 6:204 and is dropped, 8:102 then takes slot 4, and
    // 7:100 only equals 7:203 and is dropped too. A refused migrant does not use up the slot, and
    // slot 1, already refilled, is not offered again.
    m.replacement = c.replacement;
    // Island 1 takes from island 2 before island 0: the listed order, not the index order.
    m.links = {{2, 1}, {0, 1}, {1, 0}};
    Isles isles(7, 3, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                fill_blank, m, set_scripted, 1);
    // The expected rows hold only for this starting state, so a mismatch ends the test here
    // instead of producing 27 misleading failures.
    ASSERT_EQ(contents(isles), "5:0 1:1 6:2 3:3 2:4 | 7:100 3:101 8:102 3:103 7:104 | "
                               "9:200 5:201 10:202 7:203 6:204");
    isles.migrate();
    EXPECT_EQ(contents(isles), c.after)
        << "topology " << static_cast<int>(c.topology) << ", emigrants "
        << static_cast<int>(c.emigrants) << ", replacement " << static_cast<int>(c.replacement);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 5; ++j) {
        // The printed contents show score and tag but not gene 0, so this is what ties each score
        // to the genes it came with.
        EXPECT_EQ(isles.island(i).get_score(j), isles.island(i).get_chromosome(j)[0])
            << "a migrant's score left its genes behind";
      }
    }
    // Some rows leave no 10 on any island, as fully connected with random emigrants and random
    // replacement does, yet the all-time figure has to keep it.
    EXPECT_EQ(isles.get_all_time_best_score(), 10.0f) << "a replacement lowered the all-time best";
  }
}

// Three equal sets run side by side: one migrates on its schedule, one by explicit calls, one not
// at all. The first two must agree after every generation, not just those with a migration. The
// third is the control, showing that migration does make a visible difference.
TEST(IslandsMigration, HappensAfterEachIntervalthGenerationAndOnlyThen) {
  vorel::Migration every_third = busy_policy();
  vorel::Migration by_hand = busy_policy();
  by_hand.interval = 0;
  Isles scheduled = residual_islands(2, every_third);
  Isles driven = residual_islands(2, by_hand);
  Isles never = residual_islands(2, by_hand);
  for (int g = 1; g <= 9; ++g) {
    scheduled.cycle();
    driven.cycle();
    never.cycle();
    // The 3 here has to equal the interval in busy_policy, which gives migrations after
    // generations 3, 6 and 9.
    if (g % 3 == 0) {
      driven.migrate();
    }
    EXPECT_TRUE(snapshot(scheduled) == snapshot(driven)) << "generation " << g;
  }
  EXPECT_FALSE(snapshot(scheduled) == snapshot(never)) << "migration changed nothing";
}

TEST(IslandsMigration, AMigrantKeepsItsGenesAndScoreAndRaisesTheAllTimeBest) {
  vorel::Migration m;
  m.interval = 0;
  m.migrants = 1;
  Isles isles(7, 3, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
              fill_blank, m, set_scripted, 1);
  EXPECT_EQ(isles.island(0).get_all_time_best_score(), 6.0f);
  isles.migrate();
  // Ring: island 0 took island 2's best, 10 tagged 202, in place of its worst (slot 1).
  EXPECT_EQ(genes_of(isles.island(0).get_chromosome(1)), (Genes{10, 202, 0, 0}));
  EXPECT_EQ(isles.island(0).get_all_time_best_score(), 10.0f);
  EXPECT_EQ(genes_of(isles.island(0).get_all_time_best()), (Genes{10, 202, 0, 0}));
  EXPECT_EQ(isles.get_all_time_best_island(), 0) << "lowest index among equal all-time bests";
  // Island 2 still holds its 10, since a migrant is a copy, so islands 0 and 2 tie and the lower
  // index wins here as well.
  EXPECT_EQ(isles.get_best_island(), 0);
}

// Bool genes travel as bytes: each migrant arrives with its own genes, as
// for any other gene type.
TEST(IslandsMigration, BoolMigrantsArriveWithTheirGenes) {
  vorel::Callbacks<bool> c;
  // Reads the three genes as a binary number, so each of the eight patterns has its own score from
  // 0 to 7; true, false, true gives 5. Equal scores therefore mean equal genes.
  c.fitness = [](bool *x) { return static_cast<float>(x[0] + 2 * x[1] + 4 * x[2]); };
  c.random_gene = [] { return vorel::rand() % 2 == 0; };
  c.mutate_gene = [](bool g) { return !g; };
  vorel::Migration m;
  m.interval = 0;
  m.migrants = 2;
  vorel::Islands<bool> isles(5, 3, 6, 3, c, m, nullptr, 1);
  // In the ring, island 0 receives from the last island, which is island 2 of three.
  const vorel::Population<bool> &source = isles.island(2);
  std::vector<std::vector<bool>> sent;
  for (int i = 0; i < source.get_size(); ++i) {
    // The candidates are copied before migrate, because island 2 receives migrants of its own and
    // may lose some of these slots. As a score determines the genes, all entries of sent are alike
    // and looking at the first is enough.
    if (source.get_score(i) == source.get_best_score()) {
      sent.emplace_back(source.get_chromosome(i), source.get_chromosome(i) + 3);
    }
  }
  isles.migrate();
  const vorel::Population<bool> &target = isles.island(0);
  bool arrived = false;
  for (int i = 0; i < target.get_size(); ++i) {
    const std::vector<bool> genes(target.get_chromosome(i), target.get_chromosome(i) + 3);
    EXPECT_EQ(target.get_score(i), static_cast<float>(genes[0] + 2 * genes[1] + 4 * genes[2]));
    arrived = arrived || genes == sent.front();
  }
  EXPECT_TRUE(arrived);
}

TEST(IslandsFigures, StatisticsReduceTheIslandsInIslandOrder) {
  vorel::Migration m;
  m.interval = 0;
  const Isles isles(7, 3, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                    fill_blank, m, set_scripted, 3);
  const vorel::GenerationStats all = isles.statistics();
  EXPECT_EQ(all.generation, 0);
  EXPECT_EQ(all.best, 10.0f);
  EXPECT_EQ(all.worst, 1.0f);
  EXPECT_EQ(all.all_time_best, 10.0f);
  // The islands' scores add up to 17, 28 and 37, so the means are 3.4, 5.6 and 7.4, and their mean
  // is about 5.467. The islands are of equal size, so this is also the mean over all 15
  // chromosomes. The additions run in island order, as the reduction should.
  const double means = (17.0 / 5 + 28.0 / 5) + 37.0 / 5;
  EXPECT_FLOAT_EQ(all.mean, static_cast<float>(means / 3));
  EXPECT_EQ(isles.get_best_island(), 2);
  EXPECT_EQ(genes_of(isles.get_best()), (Genes{10, 202, 0, 0}));
  EXPECT_EQ(isles.island_statistics(1).best, 8.0f);
  // With three islands the valid indices are 0 to 2, so this and the next line probe just past
  // each end.
  EXPECT_THROW(isles.island_statistics(3), std::out_of_range);
  EXPECT_THROW(isles.island(-1), std::out_of_range);
}

// Island 0 scores NaN everywhere, islands 1 and 2 score numbers: as within
// a tribe, a NaN never counts as the best island, the all-time best island
// or the worst while a number exists.
void nan_on_island_0(int island, Tribe &t) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int j = 0; j < 5; ++j) {
    // Island 1 gets scores 10 to 14 and island 2 gets 20 to 24, which makes 24 the all-time best
    // expected below.
    const float score = island == 0 ? nan : static_cast<float>(island * 10 + j);
    const float genes[support::length] = {score, static_cast<float>(100 * island + j), 0.0f, 0.0f};
    t.replace(j, genes, score);
  }
}

TEST(IslandsFigures, AnIslandOfNaNNeverCountsAsBestWhileAnIslandHasANumber) {
  vorel::Migration m;
  // Without migration no number can travel to island 0, so its own best is still NaN when the
  // second pass checks it.
  m.interval = 0;
  Isles isles(7, 3, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
              fill_blank, m, nan_on_island_0, 3);
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "built" : "after a cycle");
    // Comparisons with NaN are false, so a search that started from island 0 and moved on only for
    // a greater score would stay stuck there. Putting the NaN on the first island is what exposes
    // that.
    EXPECT_NE(isles.get_best_island(), 0);
    EXPECT_FALSE(std::isnan(isles.get_best_score()));
    EXPECT_FALSE(std::isnan(isles.statistics().best));
    EXPECT_EQ(isles.get_all_time_best_island(), 2);
    EXPECT_EQ(isles.get_all_time_best_score(), 24.0f);
    EXPECT_FALSE(std::isnan(isles.statistics().worst));
    EXPECT_TRUE(std::isnan(isles.island_statistics(0).best));
    isles.cycle();
  }
}

// Bad arguments are refused before any island is built: fitness is never called.
std::atomic<int> fitness_calls{0};
float counted_score(float *c) {
  ++fitness_calls;
  return c[0];
}

struct BadSettings {
  const char *what;
  int islands;
  int nc;
  int threads;
  vorel::Migration migration;
};

// Each bad case starts from the default Migration and changes only what it needs, so the refusal
// comes from that setting. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture anything.
vorel::Migration with(void (*change)(vorel::Migration &)) {
  vorel::Migration m;
  change(m);
  return m;
}

TEST(IslandsSettings, RefusedBeforeAnyIslandIsBuilt) {
  const BadSettings cases[] = {
      {"no islands", 0, 5, 1, {}},
      {"negative threads", 2, 5, -1, {}},
      {"no chromosomes", 2, 0, 1, {}},
      {"negative interval", 2, 5, 1, with([](vorel::Migration &m) { m.interval = -1; })},
      {"no migrants", 2, 5, 1, with([](vorel::Migration &m) { m.migrants = 0; })},
      {"more migrants than chromosomes", 2, 5, 1,
       with([](vorel::Migration &m) { m.migrants = 6; })},
      {"empty tournament", 2, 5, 1, with([](vorel::Migration &m) {
         // The tournament rule is selected along with the bad size, so that the size is one the
         // migration would actually use.
         m.emigrants = vorel::Emigrants::tournament;
         m.tournament_size = 0;
       })},
      {"tournament larger than an island", 2, 5, 1, with([](vorel::Migration &m) {
         m.emigrants = vorel::Emigrants::tournament;
         m.tournament_size = 6;
       })},
      {"unknown topology", 2, 5, 1,
       with([](vorel::Migration &m) { m.topology = static_cast<vorel::Topology>(3); })},
      {"unknown emigrants", 2, 5, 1,
       with([](vorel::Migration &m) { m.emigrants = static_cast<vorel::Emigrants>(-1); })},
      {"unknown replacement", 2, 5, 1,
       with([](vorel::Migration &m) { m.replacement = static_cast<vorel::Replacement>(3); })},
      {"link to an island that is not there", 2, 5, 1, with([](vorel::Migration &m) {
         m.topology = vorel::Topology::graph;
         // Two islands have the indices 0 and 1, so 2 is the first one out of range.
         m.links = {{0, 2}};
       })},
      {"link from a negative island", 2, 5, 1, with([](vorel::Migration &m) {
         m.topology = vorel::Topology::graph;
         m.links = {{-1, 0}};
       })},
      {"link to itself", 2, 5, 1, with([](vorel::Migration &m) {
         m.topology = vorel::Topology::graph;
         m.links = {{1, 1}};
       })},
      {"link listed twice", 2, 5, 1, with([](vorel::Migration &m) {
         m.topology = vorel::Topology::graph;
         // The reverse link in the middle is a different link and is allowed; the fault lies in
         // {0, 1} appearing twice, even though the two are not adjacent.
         m.links = {{0, 1}, {1, 0}, {0, 1}};
       })},
      {"more arrivals than chromosomes", 4, 5, 1, with([](vorel::Migration &m) {
         m.topology = vorel::Topology::fully_connected;
         // With four islands each one has three sources, and three times two migrants makes 6
         // arrivals for 5 chromosomes. Two migrants alone would pass the check against the island
         // size.
         m.migrants = 2;
       })},
  };
  for (const auto &c : cases) {
    fitness_calls = 0;
    EXPECT_THROW(Isles(1, c.islands, c.nc, support::length, counted_score, keep_gene, nullptr,
                       nullptr, nullptr, fill_blank, c.migration, nullptr, c.threads),
                 std::invalid_argument)
        << c.what;
    EXPECT_EQ(fitness_calls, 0) << c.what;
  }
  fitness_calls = 0;
  EXPECT_THROW(Isles(1, 2, 5, support::length, counted_score, nullptr, nullptr, nullptr, nullptr,
                     fill_blank),
               std::invalid_argument)
      << "no mutation callback";
  EXPECT_EQ(fitness_calls, 0);
}

TEST(IslandsSettings, ALinkedGraphAndAFullyConnectedPairAreAccepted) {
  vorel::Migration m;
  m.topology = vorel::Topology::fully_connected;
  // A pair has one source per island, so 5 arrivals meet 5 chromosomes exactly: the limit is
  // inclusive.
  m.migrants = 5;
  EXPECT_NO_THROW(Isles(1, 2, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                        fill_blank, m))
      << "one source bringing as many migrants as there are chromosomes";
  m.topology = vorel::Topology::graph;
  m.migrants = 1;
  // Island 1 has two sources and island 2 has none, so a graph need not give every island an
  // incoming link.
  m.links = {{0, 1}, {2, 1}, {1, 0}};
  EXPECT_NO_THROW(Isles(1, 3, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                        fill_blank, m));
}

// Every chromosome of island k carries k in gene 1: no crossover and no
// mutation change it, so a fitness can tell the islands apart.
std::atomic<bool> armed{false};
void tag_island(int island, Tribe &t) {
  t.set_crossover_rate(0.0f);
  t.set_mutation_rate(0.0f);
  for (int j = 0; j < t.get_size(); ++j) {
    const float genes[support::length] = {1.0f, static_cast<float>(island), 0.0f, 0.0f};
    t.replace(j, genes, 1.0f);
  }
}
float fail_on_islands_1_and_3(float *c) {
  // The switch stays off through construction and the first cycle, so the failure comes at a
  // chosen moment. Gene 1 is the tag planted by tag_island, and it becomes the number carried by
  // the exception.
  if (armed && (c[1] == 1.0f || c[1] == 3.0f)) {
    throw support::Injected(static_cast<int>(c[1]));
  }
  return c[0];
}

TEST(IslandsFailure, AFailingCycleIsReportedForTheLowestIslandAndStopsFurtherSteps) {
  armed = false;
  vorel::Migration m;
  m.interval = 2; // the failing cycle would end with a migration
  Isles isles(3, 5, 6, support::length, fail_on_islands_1_and_3, keep_gene, nullptr, nullptr,
              nullptr, fill_blank, m, tag_island, 5);
  isles.cycle();
  armed = true;
  try {
    // Islands 1 and 3 both throw, on workers whose timing is not fixed, yet the exception that
    // arrives must be the one from island 1.
    isles.cycle();
    FAIL() << "the cycle did not throw";
  } catch (const support::Injected &e) {
    EXPECT_STREQ(e.what(), "injected in tribe 1");
  }
  armed = false;
  for (int i = 0; i < 5; ++i) {
    // The failing islands stay at generation 1, while the other three complete their step and
    // reach 2.
    EXPECT_EQ(isles.island(i).get_generations(), i == 1 || i == 3 ? 1 : 2) << "island " << i;
    for (int j = 0; j < 6; ++j) {
      // Each tag still matching its island shows that the migration due after this cycle did not
      // take place.
      EXPECT_EQ(isles.island(i).get_chromosome(j)[1], static_cast<float>(i))
          << "a migrant reached island " << i;
    }
  }
  // The count for the whole set stays at 1 although three islands have moved on, because the cycle
  // did not complete. From then on both cycle and migrate are refused with a logic_error.
  EXPECT_EQ(isles.get_generations(), 1);
  EXPECT_EQ(isles.statistics().generation, 1);
  EXPECT_THROW(isles.cycle(), std::logic_error);
  EXPECT_THROW(isles.migrate(), std::logic_error);
}

// With one thread the islands are built in order on the calling thread, so
// the fitness calls of island k's build are 5k + 1 to 5k + 5.
std::atomic<int> build_calls{0};
float fail_in_builds_of_islands_2_and_3(float *c) {
  const int call = ++build_calls;
  // Call 11 is the first for island 2 and ends its build there, so island 3 begins at call 12 and
  // fails on its second chromosome, call 13.
  if (call == 11 || call == 13) {
    throw support::Injected(call == 11 ? 2 : 3);
  }
  return c[0];
}

TEST(IslandsFailure, AFailingBuildOrConfigurePassesTheLowestIslandsException) {
  armed = false;
  // Islands 1 and 3 fail, possibly at the same time on different workers, and the lower one has to
  // be reported.
  auto configure_fails_on_odd = [](int island, Tribe &) {
    if (island % 2 == 1) {
      throw support::Injected(island);
    }
  };
  try {
    const Isles isles(3, 4, 5, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                      fill_blank, vorel::Migration{}, configure_fails_on_odd, 4);
    FAIL() << "the constructor did not throw";
  } catch (const support::Injected &e) {
    EXPECT_STREQ(e.what(), "injected in tribe 1");
  }
  // The expected total below counts from zero: five calls each for islands 0 and 1, one for island
  // 2 and two for island 3, 13 in all.
  build_calls = 0;
  try {
    const Isles isles(3, 4, 5, support::length, fail_in_builds_of_islands_2_and_3, keep_gene,
                      nullptr, nullptr, nullptr, fill_blank, vorel::Migration{}, nullptr, 1);
    FAIL() << "the constructor did not throw";
  } catch (const support::Injected &e) {
    EXPECT_STREQ(e.what(), "injected in tribe 2");
  }
  EXPECT_EQ(build_calls, 5 + 5 + 1 + 2) << "island 3 was built too, up to its own failure";
}

TEST(IslandsRun, StopsAtTheTargetOrTheGenerationLimit) {
  Isles isles = residual_islands(2, busy_policy());
  // No score can exceed 1, so the run uses up its generations and reports that the target was not
  // met.
  EXPECT_FALSE(isles.run(2.0f, 5));
  EXPECT_EQ(isles.get_generations(), 5);
  const float reached = isles.get_all_time_best_score();
  // The target equals the best score so far, so merely reaching it is enough, and the check comes
  // before any further cycle.
  EXPECT_TRUE(isles.run(reached, 5));
  EXPECT_EQ(isles.get_generations(), 5) << "the target was already reached";
  // A limit of 0 with an unreachable target returns false at once.
  EXPECT_FALSE(isles.run(2.0f, 0));
}

} // namespace
