// Checkpoints of an island run: resumed on another number of threads it
// continues as the run that never stopped; bad files are refused by name and
// change nothing.
#include "support/checkpoint_file.hpp"
#include "support/genes.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Isles = vorel::Islands<float>;
using Tribe = vorel::Population<float>;
using Bytes = std::vector<unsigned char>;
using F = vorel::CheckpointFault;

// Scores lie between 0 and 1 and reach 1 only where the linear sum is zero. Four genes are read,
// so a chromosome must hold at least four.
float residual_score(float *c) {
  const double y = 3.0 * c[0] + 7.0 * c[1] + 11.0 * c[2] + 19.0 * c[3] + 5.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// A remainder of 0 gives -20.0 and 399 gives 19.9, in steps of 0.1.
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }
// Shared by every run that scores with flaky_score, and atomic because an island run may score on
// several threads. A test that sets it must clear it again.
std::atomic<bool> refuse{false};
float flaky_score(float *c) {
  if (refuse) {
    throw std::runtime_error("fitness refused");
  }
  return residual_score(c);
}

// Gives the islands different settings, so state restored to the wrong island would show. Over six
// islands the pairs of crossover and selection type are (0,0), (1,1), (2,0), (0,1), (1,0) and
// (2,1), none twice, and the mutation rate climbs from 0.05 to 0.30.
void vary_by_island(int island, Tribe &t) {
  t.set_mutation_rate(0.05f * static_cast<float>(island + 1));
  t.set_crossover_type(island % 3);
  t.set_select_type(island % 2);
}

struct Policy {
  const char *name;
  vorel::Migration migration;
};

// GoogleTest finds this by argument-dependent lookup and prints the policy's name in place of its
// raw bytes.
void PrintTo(const Policy &p, std::ostream *os) { *os << p.name; }

// The order matters: tests below take the ring as policies()[0] and the graph as policies()[1].
std::vector<Policy> policies() {
  vorel::Migration ring;
  ring.interval = 3;
  ring.migrants = 2;
  ring.emigrants = vorel::Emigrants::tournament;
  ring.tournament_size = 3;
  ring.replacement = vorel::Replacement::random;
  vorel::Migration graph;
  graph.topology = vorel::Topology::graph;
  graph.interval = 2;
  graph.migrants = 3;
  graph.emigrants = vorel::Emigrants::random;
  graph.replacement = vorel::Replacement::if_better;
  // Each island sends along one link, but island 2 receives from both 0 and 4, and island 3 from
  // none. The ends run up to 5, so a run with this policy needs at least six islands.
  graph.links = {{0, 2}, {4, 2}, {2, 1}, {1, 5}, {5, 0}, {3, 4}};
  vorel::Migration full;
  full.topology = vorel::Topology::fully_connected;
  full.interval = 4;
  return {{"ring", ring}, {"graph", graph}, {"fully_connected", full}};
}

struct Shape {
  std::uint64_t seed = 20261222;
  int islands = 6;
  int nc = 30;
};

// Runs compared with each other must differ only in what is passed here; the gene functions and
// the per-island settings are the same for all.
Isles make(int threads, const vorel::Migration &m, const Shape &s = Shape{},
           Isles::fitness_fn f = residual_score) {
  return Isles(s.seed, s.islands, s.nc, support::length, f, nudge_gene, random_gene, nullptr,
               nullptr, nullptr, m, vary_by_island, threads);
}

void cycles(Isles &run, int n) {
  for (int i = 0; i < n; ++i) {
    run.cycle();
  }
}

class IslandCheckpoint : public ::testing::TestWithParam<Policy> {};

// g cycles on 4 threads, saved, loaded into islands on 1 thread and cycled g
// more, must be the straight run of 2g cycles: the same state of every island
// and stream (the checkpoint bytes hold all of it) and the same figures.
TEST_P(IslandCheckpoint, ResumedOnOtherThreadCountsContinuesTheStraightRun) {
  const vorel::Migration &m = GetParam().migration;
  // 7 is no multiple of the policies' intervals 3, 2 and 4, so the save falls between two
  // migrations and the resumed run must pick up the count part-way.
  constexpr int g = 7;
  Isles straight = make(4, m);
  cycles(straight, 2 * g);

  Isles first = make(4, m);
  cycles(first, g);
  const Bytes saved = vorel::encode_checkpoint(first);
  // A control that never loads anything: it reaches generation 7 on one thread, and its bytes must
  // equal those saved from four.
  Isles one_thread = make(1, m);
  cycles(one_thread, g);
  EXPECT_EQ(vorel::encode_checkpoint(one_thread), saved) << "the bytes depend on the threads";

  for (int threads : {1, 3}) {
    Isles resumed = make(threads, m);
    vorel::decode_checkpoint(resumed, saved.data(), saved.size());
    EXPECT_EQ(resumed.get_generations(), g);
    cycles(resumed, g);
    EXPECT_EQ(vorel::encode_checkpoint(resumed), vorel::encode_checkpoint(straight))
        << threads << " threads";
    EXPECT_EQ(resumed.get_all_time_best_island(), straight.get_all_time_best_island());
    EXPECT_EQ(resumed.get_all_time_best_score(), straight.get_all_time_best_score());
    EXPECT_EQ(support::genes_of(resumed.get_all_time_best()),
              support::genes_of(straight.get_all_time_best()));
    EXPECT_EQ(resumed.statistics().mean, straight.statistics().mean);
  }
}

// The generator's result becomes part of the test's name, so each Policy::name must be unique and
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Policies, IslandCheckpoint, ::testing::ValuesIn(policies()),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(IslandCheckpointFile, RunWithCheckpointsSavesAFileThatResumesTheRun) {
  const vorel::Migration m = policies()[0].migration;
  const std::string path = ::testing::TempDir() + "islands_checkpoint_test.ck";
  Isles straight = make(2, m);
  cycles(straight, 10);

  Isles first = make(2, m);
  vorel::CheckpointPolicy policy;
  policy.path = path;
  policy.every_generations = 5;
  // The target of 2.0 is out of reach, since residual_score never exceeds 1, so all 5 generations
  // run. The save interval is also 5, so the file holds generation 5, and 5 more cycles reach the
  // straight run's 10.
  vorel::run_with_checkpoints(first, 2.0f, 5, policy);
  Isles resumed = make(1, m);
  vorel::load_checkpoint(resumed, path);
  cycles(resumed, 5);
  EXPECT_EQ(vorel::encode_checkpoint(resumed), vorel::encode_checkpoint(straight));
  std::remove(path.c_str());
}

// A cycle that fails leaves the islands out of step: they cannot be saved,
// and loading a sound checkpoint puts them back in step.
TEST(IslandCheckpointFile, LoadingPutsIslandsOutOfStepBackInStep) {
  const vorel::Migration m = policies()[0].migration;
  Isles healthy = make(1, m);
  cycles(healthy, 2);
  const Bytes saved = vorel::encode_checkpoint(healthy);
  Isles failing = make(1, m, Shape{}, flaky_score);
  // Set only after the constructor has run, because construction scores the chromosomes too and
  // would throw here.
  refuse = true;
  EXPECT_THROW(failing.cycle(), std::runtime_error);
  refuse = false;
  EXPECT_THROW(vorel::encode_checkpoint(failing), std::logic_error);
  // The file comes from a run scored by residual_score. With refuse cleared, flaky_score returns
  // the same values, so both runs must stay equal afterwards.
  vorel::decode_checkpoint(failing, saved.data(), saved.size());
  cycles(failing, 3);
  cycles(healthy, 3);
  EXPECT_EQ(vorel::encode_checkpoint(failing), vorel::encode_checkpoint(healthy));
}

// Small islands, so that every truncation and every bit flip can be tried.
struct IslandCheckpointBadInput : ::testing::Test {
  const vorel::Migration m = policies()[1].migration;
  const Shape shape{7, 6, 8};
  Isles source = make(1, m, shape);
  Isles target = make(1, m, shape);
  Bytes saved;
  Bytes before;

  void SetUp() override {
    cycles(source, 3);
    saved = vorel::encode_checkpoint(source);
    cycles(target, 1);
    before = vorel::encode_checkpoint(target);
  }

  // Loading `file` must throw `fault` and leave the target as it was.
  void expect_refused(const Bytes &file, F fault, const std::string &why) {
    try {
      vorel::decode_checkpoint(target, file.data(), file.size());
      ADD_FAILURE() << "loaded: " << why;
    } catch (const vorel::CheckpointError &e) {
      EXPECT_EQ(e.fault(), fault) << why << ": " << e.what();
    }
    ASSERT_EQ(vorel::encode_checkpoint(target), before) << why;
  }
};

TEST_F(IslandCheckpointBadInput, EveryTruncationIsRefusedAndChangesNothing) {
  // Starts at the empty file and stops one byte short of the whole, which would load.
  for (std::size_t n = 0; n < saved.size(); ++n) {
    const Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
    expect_refused(cut, F::truncated, "cut at " + std::to_string(n));
  }
}

TEST_F(IslandCheckpointBadInput, EveryFlippedBitIsRefusedAndChangesNothing) {
  for (std::size_t at = 0; at < saved.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes flipped = saved;
      flipped[at] = static_cast<unsigned char>(flipped[at] ^ (1u << bit));
      // The kind of fault is left open, as it depends on which field the flipped bit falls in.
      try {
        vorel::decode_checkpoint(target, flipped.data(), flipped.size());
        ADD_FAILURE() << "loaded with byte " << at << " bit " << bit << " flipped";
      } catch (const vorel::CheckpointError &) {
      }
      ASSERT_EQ(vorel::encode_checkpoint(target), before) << "byte " << at << " bit " << bit;
    }
  }
}

// Content that passes the frame checks: what it says of the run is refused.
TEST_F(IslandCheckpointBadInput, ARunOfOtherSettingsIsRefusedByName) {
  struct Case {
    const char *what;
    Shape shape;
    vorel::Migration migration;
    F fault;
  };
  vorel::Migration other_interval = m;
  other_interval.interval = 5;
  vorel::Migration other_links = m;
  // Replaces {3, 4}. Both ends are still valid islands and the count stays at six, so only the
  // comparison with the target's own links can refuse it.
  other_links.links.back() = {3, 0};
  vorel::Migration ring = m;
  ring.topology = vorel::Topology::ring;
  const Case cases[] = {
      {"another island count", {7, 7, 8}, m, F::shape},
      {"other chromosomes per island", {7, 6, 9}, m, F::shape},
      {"another seed", {8, 6, 8}, m, F::run_settings},
      {"another interval", shape, other_interval, F::run_settings},
      {"another graph", shape, other_links, F::run_settings},
      {"another topology", shape, ring, F::run_settings},
  };
  for (const Case &c : cases) {
    Isles other = make(1, c.migration, c.shape);
    const Bytes file = vorel::encode_checkpoint(other);
    expect_refused(file, c.fault, c.what);
  }
  Tribe tribe(4, support::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
              nullptr);
  expect_refused(vorel::encode_checkpoint(tribe), F::wrong_kind, "a tribe's checkpoint");
  // Seed, island count and chromosomes per island match the target's. Two doubles fill the same 16
  // bytes as four floats, so the gene type itself has to be checked.
  vorel::Islands<double> doubles(
      7, 6, 8, 2, [](double *c) { return static_cast<float>(c[0]); }, [](double x) { return x; },
      [] { return 1.0; }, nullptr, nullptr, nullptr, m);
  const Bytes of_doubles = vorel::encode_checkpoint(doubles);
  expect_refused(of_doubles, F::gene_type, "double genes");
}

/// An island run's file cut into its parts (docs/checkpoint.md), to change
/// one and frame the whole again.
struct IslandFile {
  Bytes front;     // the frame's header up to the migration section
  Bytes migration; // the migration section's records
  std::int32_t generations = 0;
  std::vector<Bytes> islands; // each island's stream and tribe record

  // Walks the file by offsets without checking them, so it needs a whole file with n chromosomes
  // per island and genes floats in each. The island count is read at byte 40 and the migration
  // section's size at byte 52.
  IslandFile(const Bytes &file, std::size_t n, std::size_t genes) {
    const std::size_t gene_bytes = genes * 4;
    front.assign(file.begin(), file.begin() + 52);
    const std::size_t records = u32_at(file, 52);
    migration.assign(file.begin() + 56, file.begin() + static_cast<long>(56 + records));
    std::size_t at = 56 + records;
    generations = static_cast<std::int32_t>(u32_at(file, at));
    at += 4;
    for (std::size_t i = 0; i < u32_at(file, 40); ++i) {
      const std::size_t start = at;
      at += 32 + 8;
      // The word at this point is the length L of a variable block. With n = 8 and genes = 4 an
      // island takes 40 + 4 + L + 8 + 32 + 128 + 20 = 232 + L bytes.
      at += 4 + u32_at(file, at) + 4 + 4 + 4 * n + n * gene_bytes + 4 + gene_bytes;
      islands.emplace_back(file.begin() + static_cast<long>(start),
                           file.begin() + static_cast<long>(at));
    }
  }
  // Low byte first: 2, 1, 0, 0 reads as 258. Each byte is widened before its shift so that the top
  // one cannot run into an int's sign bit.
  static std::size_t u32_at(const Bytes &b, std::size_t at) {
    return static_cast<std::size_t>(b[at]) | static_cast<std::size_t>(b[at + 1]) << 8 |
           static_cast<std::size_t>(b[at + 2]) << 16 | static_cast<std::size_t>(b[at + 3]) << 24;
  }
  static void put_u32(Bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
  }
  /// Every island's generation count and the run's.
  void set_generations(std::int32_t g) {
    generations = g;
    for (Bytes &island : islands) {
      // Skips the island's first 40 bytes, the length word at byte 40 and the block it measures;
      // the count comes next and is overwritten in place.
      const std::size_t at = 32 + 8 + 4 + u32_at(island, 40);
      Bytes count;
      put_u32(count, static_cast<std::uint32_t>(g));
      std::copy(count.begin(), count.end(), island.begin() + static_cast<long>(at));
    }
  }
  // Appends a record of tag, payload size and 8 bytes per link: 56 bytes for six links, 8 for
  // none. A links record already present must be cut off first.
  void add_links(const std::vector<vorel::Link> &links) {
    put_u32(migration, 7);
    put_u32(migration, static_cast<std::uint32_t>(links.size() * 8));
    for (const vorel::Link &l : links) {
      put_u32(migration, static_cast<std::uint32_t>(l.from));
      put_u32(migration, static_cast<std::uint32_t>(l.to));
    }
  }
  Bytes bytes() const {
    Bytes file = front;
    // The size is taken from the edited records, so adding or cutting one keeps the rest of the
    // file readable.
    put_u32(file, static_cast<std::uint32_t>(migration.size()));
    file.insert(file.end(), migration.begin(), migration.end());
    put_u32(file, static_cast<std::uint32_t>(generations));
    for (const Bytes &island : islands) {
      file.insert(file.end(), island.begin(), island.end());
    }
    file.resize(file.size() + 4);
    // Must come last, once every other byte is in place and the four closing bytes exist.
    support::reseal(file);
    return file;
  }
};

// A run at INT_MAX generations could not cycle again: every island would
// refuse to count further and the run would fall out of step.
TEST_F(IslandCheckpointBadInput, ARunAtTheMostGenerationsACountHoldsIsRefused) {
  IslandFile file(saved, 8, support::length);
  ASSERT_EQ(file.bytes(), saved) << "the test's cut is not the layout";
  file.set_generations(std::numeric_limits<std::int32_t>::max());
  expect_refused(file.bytes(), F::bad_value, "a run at INT_MAX generations");

  file.set_generations(std::numeric_limits<std::int32_t>::max() - 1);
  // The two temporaries hold equal bytes and both live until the call returns. Loading changes the
  // target, so expect_refused can no longer be used after this.
  vorel::decode_checkpoint(target, file.bytes().data(), file.bytes().size());
  EXPECT_EQ(target.get_generations(), std::numeric_limits<std::int32_t>::max() - 1);
  target.cycle();
  EXPECT_EQ(target.get_generations(), std::numeric_limits<std::int32_t>::max());
}

// Links are a graph's, and each names two of the run's islands.
TEST_F(IslandCheckpointBadInput, LinksThatNameNoIslandOrBelongToNoGraphAreRefused) {
  const struct {
    const char *what;
    vorel::Link changed_last;
  } graph_cases[] = {{"a link to island 6 of 6", {0, 6}},
                     {"a link from island -1", {-1, 2}},
                     {"a link to INT_MIN", {3, std::numeric_limits<int>::min()}}};
  for (const auto &c : graph_cases) {
    IslandFile file(saved, 8, support::length);
    // Cuts the graph's own links record, 8 x 6 + 8 = 56 bytes, which relies on its being the last
    // in the section.
    file.migration.resize(file.migration.size() - 8 * m.links.size() - 8);
    std::vector<vorel::Link> links = m.links;
    links.back() = c.changed_last;
    file.add_links(links);
    // The links also differ from the target's, yet bad_value is expected and not run_settings: the
    // range check has to come before the comparison of settings.
    expect_refused(file.bytes(), F::bad_value, c.what);
  }

  vorel::Migration ring = policies()[0].migration;
  Isles ring_source = make(1, ring, shape);
  cycles(ring_source, 2);
  Isles ring_target = make(1, ring, shape);
  const Bytes ring_before = vorel::encode_checkpoint(ring_target);
  const struct {
    const char *what;
    std::vector<vorel::Link> links;
  } ring_cases[] = {{"a ring's file with links out of range", {{0, 9}, {9, 0}}},
                    {"a ring's file with links between its islands", {{0, 1}}},
                    {"a ring's file with an empty graph's links", {}}};
  // The empty case must stay last: it loads, and from then on ring_target no longer matches
  // ring_before.
  for (const auto &c : ring_cases) {
    SCOPED_TRACE(c.what);
    IslandFile file(vorel::encode_checkpoint(ring_source), 8, support::length);
    file.add_links(c.links);
    const Bytes bytes = file.bytes();
    if (c.links.empty()) {
      // No link at all says nothing a ring does not: it loads.
      vorel::decode_checkpoint(ring_target, bytes.data(), bytes.size());
      EXPECT_EQ(vorel::encode_checkpoint(ring_target), vorel::encode_checkpoint(ring_source));
      continue;
    }
    try {
      vorel::decode_checkpoint(ring_target, bytes.data(), bytes.size());
      ADD_FAILURE() << "loaded";
    } catch (const vorel::CheckpointError &e) {
      EXPECT_EQ(e.fault(), F::bad_value) << e.what();
      // Other bad content shares this fault, so the message must show that the links were the
      // reason.
      EXPECT_NE(std::string(e.what()).find("links"), std::string::npos) << e.what();
    }
    EXPECT_EQ(vorel::encode_checkpoint(ring_target), ring_before);
  }
}

} // namespace
