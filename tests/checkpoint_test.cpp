// Checkpoints: a run stopped after generation g, saved, loaded into another
// object and continued gives exactly the bytes of a run that never stopped;
// the file is the documented layout; every kind of bad input is refused by
// name and leaves the object as it was.
#include "support/checkpoint_file.hpp"
#include "support/checkpoint_run.hpp"
#include "support/fixture.hpp"
#include "support/literal_roulette.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using support::Bytes;
using support::TribeFile;
namespace fs = std::filesystem;

/// The first byte where two records differ, for a readable failure.
void expect_same_bytes(const Bytes &expected, const Bytes &actual) {
  // The sizes come first so that indexing `actual` stays in range. A failed ASSERT returns from
  // this helper only; the calling test goes on.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i], actual[i]) << "first difference at byte " << i;
  }
}

/// g cycles, a checkpoint in memory, a new object built from another seed
/// and another scrambled generator, the checkpoint loaded into it, then the
/// same record as ckrun::straight gives.
template <class T>
ckrun::Record resumed(const ckrun::Settings &s, int before, int later,
                      support::thread_start_fn saving_start = &pthread_create,
                      support::thread_start_fn loading_start = &pthread_create) {
  // Nothing but these bytes passes from the saving run to the loading one: the saver is destroyed
  // at the end of the block, before the loader is built.
  Bytes saved;
  {
    ckrun::Run<T> run(s, ckrun::saved_seed);
    // population_mt() is null when the settings describe a single tribe, which has no workers to
    // start.
    if (run.population_mt() != nullptr) {
      run.population_mt()->set_thread_start(saving_start);
    }
    run.cycles(before);
    saved = run.encode();
  }
  ckrun::Run<T> run(s, ckrun::loading_seed);
  if (run.population_mt() != nullptr) {
    run.population_mt()->set_thread_start(loading_start);
  }
  // Gives the loader a history of its own, with other genes, scores and a generation count of 2.
  // Anything that decode fails to replace then shows up in the record.
  run.cycles(2);
  // Moves this thread's generator to an unrelated state after the loader was built, so the draws
  // can match the straight run only if decode restores the generator too.
  vorel::srand(31337);
  run.decode(saved);
  ckrun::Record record;
  // Recording starts after the load: the record covers the `later` generations and the end of the
  // run, the same span that ckrun::straight records after `before` cycles.
  run.cycles(later, record);
  run.finish(record);
  return record;
}

// Leaves the other settings at their defaults, which give a single Population rather than a
// PopulationMT.
ckrun::Settings tribe_of(int chromosomes) {
  ckrun::Settings s;
  s.chromosomes = chromosomes;
  return s;
}

struct Variant {
  const char *what;
  ckrun::Settings settings;
};

std::vector<Variant> tribe_variants() {
  std::vector<Variant> v;
  v.push_back({"two-point crossover, roulette", tribe_of(30)});
  // `s` is changed step by step, so a setting carries over into the variants that follow until it
  // is rebuilt with tribe_of.
  ckrun::Settings s = tribe_of(30);
  s.crossover_type = 0;
  v.push_back({"one-point crossover", s});
  s.crossover_type = 2;
  s.select_type = 1;
  v.push_back({"uniform crossover, uniform selection", s});
  s = tribe_of(31);
  // Crossover type 3 stands for the caller's own crossover and needs that callback, so both are
  // set together.
  s.custom_crossover = s.custom_mutation = s.custom_init = true;
  s.crossover_type = 3;
  s.mutation_rate = 0.5f;
  v.push_back({"the caller's operators, odd size", s});
  // The smallest tribe: there is no second chromosome to pair it with or to choose instead of it.
  s = tribe_of(1);
  v.push_back({"a single chromosome", s});
  s = tribe_of(12);
  // Comparisons with NaN are false, and a rate of 1.5 exceeds any probability. Such values and the
  // odd type codes must be stored as given; a load that tidied them could change the run.
  s.crossover_rate = std::numeric_limits<float>::quiet_NaN();
  s.mutation_rate = 1.5f;
  s.select_type = -7;
  s.crossover_type = 1000;
  v.push_back({"NaN crossover rate, mutation rate above 1, odd type codes", s});
  return v;
}

TEST(CheckpointResume, ATribeContinuesExactlyAsIfItHadNeverStopped) {
  for (const Variant &v : tribe_variants()) {
    // 0 saves straight after construction, before any cycle has recomputed the tribe's totals; 1
    // and 7 save after one cycle and after several.
    for (int before : {0, 1, 7}) {
      SCOPED_TRACE(std::string(v.what) + ", saved after " + std::to_string(before));
      expect_same_bytes(ckrun::straight<float>(v.settings, ckrun::saved_seed, before, 6).bytes(),
                        resumed<float>(v.settings, before, 6).bytes());
    }
  }
}

template <class T> class CheckpointGeneTypes : public ::testing::Test {};
using GeneTypes =
    ::testing::Types<float, double, int, std::int64_t, std::uint8_t, std::int16_t, bool>;
// float32, float64, int32, int64, uint8, int16, bool8.
struct GeneTypeName {
  // Turns the codec's tag and byte size into a readable test name: tag 3 with 4 bytes gives
  // "float32". The tags start at 1, so the first entry only fills the place of index 0.
  template <class T> static std::string GetName(int) {
    const char *const kinds[] = {"", "uint", "int", "float", "bool"};
    return kinds[vorel::GeneCodec<T>::tag] + std::to_string(8 * vorel::GeneCodec<T>::size);
  }
};
TYPED_TEST_SUITE(CheckpointGeneTypes, GeneTypes, GeneTypeName);

TYPED_TEST(CheckpointGeneTypes, EveryBuiltInGeneTypeContinuesExactly) {
  // 0 tribes selects the single Population, whose file has another layout than that of a
  // PopulationMT; each gene type has to pass through both.
  for (int tribes : {0, 3}) {
    ckrun::Settings s = tribe_of(20);
    s.tribes = tribes;
    SCOPED_TRACE(tribes == 0 ? "a Population" : "a PopulationMT of 3 tribes");
    expect_same_bytes(ckrun::straight<TypeParam>(s, ckrun::saved_seed, 4, 5).bytes(),
                      resumed<TypeParam>(s, 4, 5).bytes());
  }
}

TEST(CheckpointResume, TribesSavedOnEveryCoreContinueOnOneThreadAndTheOtherWayRound) {
  ckrun::Settings s = tribe_of(40);
  s.tribes = 9; // eight workers and the calling thread, where there are the cores
  s.custom_crossover = true;
  s.crossover_type = 2;
  for (int before : {0, 5}) {
    SCOPED_TRACE("saved after " + std::to_string(before));
    // One straight run serves both comparisons below. It is also the check that the way threads
    // start has no effect on the result, since saving and loading use opposite ways in each.
    const Bytes straight = ckrun::straight<float>(s, ckrun::saved_seed, before, 6).bytes();
    expect_same_bytes(straight,
                      resumed<float>(s, before, 6, &pthread_create, support::refuse_all).bytes());
    expect_same_bytes(straight,
                      resumed<float>(s, before, 6, support::refuse_all, &pthread_create).bytes());
  }
}

// The constructor adds its scores one by one in float and a cycle adds pairs
// in double; for these four scores the totals differ in the last bit, and
// roulette selection sees that bit.
TEST(CheckpointResume, TheConstructorsTotalScoreSurvivesToTheLastBit) {
  using fixture::scored_as;
  const std::vector<float> scores{0.1f, 0.1f, 0.1f, 0.4f};
  // Guards the choice of scores: if both ways of adding gave the same float, a load that
  // recomputed the total would pass unnoticed.
  ASSERT_NE(support::single_sum(scores), support::cycle_sum(scores)) << "the case needs both";
  // Resets the fixture's list of fills before the constructor runs, because the constructor calls
  // fixture::fill to make the first genes.
  const auto build = [](std::vector<fixture::Genes> fills) {
    fixture::reset(std::move(fills));
    return std::make_unique<vorel::Population<float>>(4, fixture::length, fixture::score_gene0,
                                                      nullptr, nullptr, fixture::mark_crossover,
                                                      fixture::mark_mutation, fixture::fill);
  };
  // The three equal scores of 0.1 carry different tags, so a change of pick between them can be
  // seen as well.
  auto saved =
      build({scored_as(0.1f, 0), scored_as(0.1f, 1), scored_as(0.1f, 2), scored_as(0.4f, 3)});
  const Bytes file = vorel::encode_checkpoint(*saved);
  // Built from another fill, so an agreement with `saved` can only come from the checkpoint.
  auto loaded = build({scored_as(0.4f, 0)});
  vorel::decode_checkpoint(*loaded, file.data(), file.size());

  // The mean is the stored total divided by 4, which makes it a direct view of the constructor's
  // sum: a load that added up the scores in the other way would miss it.
  const float mean = static_cast<float>(static_cast<double>(support::single_sum(scores)) / 4);
  EXPECT_EQ(loaded->statistics().mean, mean);
  // One entry for each draw from 0 to 32767. A total that is off by its last bit may move the
  // choice for a single draw, which a sample of draws could easily miss.
  std::vector<int> every_draw(32768);
  for (int d = 0; d < 32768; ++d) {
    every_draw[static_cast<std::size_t>(d)] = d;
  }
  const auto picks = [&](vorel::Population<float> &t) {
    std::vector<float> tags;
    tags.reserve(every_draw.size());
    // Replaces the random draws with the scripted list while it is in scope, so that both tribes
    // select with the same numbers in the same order.
    vorel::DrawScript draws(every_draw);
    for (int d = 0; d < 32768; ++d) {
      tags.push_back(t.select()[1]);
    }
    return tags;
  };
  EXPECT_EQ(picks(*loaded), picks(*saved)) << "roulette picks for some draw differ";
}

TEST(CheckpointLoad, PointersIntoTheTribeStayValidAndSeeTheLoadedGenes) {
  ckrun::Run<float> saved(tribe_of(10), ckrun::saved_seed);
  saved.cycles(3);
  const Bytes file = saved.encode();
  ckrun::Run<float> loaded(tribe_of(10), ckrun::loading_seed);
  vorel::Population<float> &t = *loaded.population();
  // Both pointers are taken before the load. Callers may hold such pointers across it, so decode
  // has to write into the storage the tribe already has instead of allocating anew.
  const float *slot = t.get_chromosome(4);
  const float *all_time = t.get_all_time_best();
  loaded.decode(file);
  EXPECT_EQ(t.get_chromosome(4), slot);
  EXPECT_EQ(t.get_all_time_best(), all_time);
  // The unchanged address must now show the saver's genes; equal pointers alone would also hold
  // for a load that copied nothing.
  EXPECT_EQ(support::genes_of(slot), support::genes_of(saved.population()->get_chromosome(4)));
}

TEST(CheckpointSave, DrawsNothingAndChangesNothing) {
  ckrun::Settings s = tribe_of(10);
  for (int tribes : {0, 2}) {
    s.tribes = tribes;
    ckrun::Run<float> run(s, 5);
    run.cycles(2);
    const Bytes first = run.encode();
    // A second encoding straight after the first must be identical. If encoding drew a number, the
    // generator state in the second file would already differ.
    const Bytes again = run.encode();
    EXPECT_EQ(first, again);
    ckrun::Record with_saves;
    run.cycles(3, with_saves);
    run.finish(with_saves);

    // Goes through the same 2 + 3 cycles from the same seed without a save in between. It is built
    // after `run` has finished because both use this thread's generator.
    ckrun::Run<float> twin(s, 5);
    twin.cycles(2);
    ckrun::Record without;
    twin.cycles(3, without);
    twin.finish(without);
    EXPECT_EQ(with_saves.bytes(), without.bytes());
  }
}

// --- The layout ---------------------------------------------------------------

TEST(CheckpointFormat, TheChecksumIsZlibsCrc32) {
  // The ASCII digits 1 to 9 are the customary check input of CRC-32, with the known result
  // 0xCBF43926. The next check fixes the result for no bytes at all at 0.
  const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(vorel::detail::crc32(check, sizeof check), 0xCBF43926u);
  EXPECT_EQ(vorel::detail::crc32(check, 0), 0u);
  Bytes long_run(1000);
  for (std::size_t i = 0; i < long_run.size(); ++i) {
    // Wraps at 256 to give a varied but fixed pattern: index 36 holds 255 and index 37 holds 6.
    long_run[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  // Lengths on both sides of 8 and 16 catch an implementation that handles whole blocks and the
  // remaining bytes differently; 999 and 1000 do so after a long run of blocks.
  for (std::size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 999u, 1000u}) {
    EXPECT_EQ(vorel::detail::crc32(long_run.data(), size),
              support::reference_crc32(long_run.data(), size))
        << size << " bytes";
  }
}

TEST(CheckpointFormat, ATribesFileIsLaidOutAsDocumented) {
  // Each setting has its own value, and 0.25 and 0.125 are exact in binary, so two fields swapped
  // in the file would not go unnoticed.
  ckrun::Settings s = tribe_of(5);
  s.crossover_rate = 0.25f;
  s.mutation_rate = 0.125f;
  s.crossover_type = 2;
  s.select_type = 1;
  ckrun::Run<float> run(s, 3);
  const vorel::Population<float> &t = *run.population();
  // A fresh tribe's total was added one score at a time in float, hence single_sum. After the
  // cycles below the same field is filled by the other method, hence cycle_sum.
  TribeFile expected = TribeFile::of(t, support::single_sum(support::scores_of(t)));
  // The arguments are the crossover rate, mutation rate, crossover type, selection type and
  // mutation form, the last 0 because this tribe has no mutation callback of its own.
  expected.set_settings(0.25f, 0.125f, 2, 1, 0);
  expect_same_bytes(expected.bytes(), run.encode());

  run.cycles(2);
  expected = TribeFile::of(t, support::cycle_sum(support::scores_of(t)));
  expected.set_settings(0.25f, 0.125f, 2, 1, 0);
  expect_same_bytes(expected.bytes(), run.encode());
}

TEST(CheckpointFormat, SettingsThatAFileLeavesOutTakeTheirDefaults) {
  for (bool custom : {false, true}) {
    ckrun::Settings s = tribe_of(6);
    // The settings below are all different from the defaults, in the saved object as well as in
    // the one that loads, so a value left over from either would show.
    s.custom_crossover = s.custom_mutation = custom;
    s.crossover_type = custom ? 1 : 2;
    s.select_type = 1;
    s.crossover_rate = 0.3f;
    s.mutation_rate = 0.9f;
    ckrun::Run<float> saved(s, 3);
    // The total of 0.5 need not agree with the scores. It is part of the expected file too, which
    // shows that a load keeps the total as it stands and does not recompute it.
    TribeFile file = TribeFile::of(*saved.population(), 0.5f);
    file.settings.clear();
    ckrun::Run<float> loaded(s, 4);
    loaded.decode(file.bytes());
    // What a new tribe with these callbacks starts with.
    TribeFile expected = file;
    // The defaults depend on the callbacks: with the caller's operators crossover type 3 and
    // mutation form 1, without them 0 and 0. The rates are 0.7 and 0.001 and the selection type is
    // 0 in both cases.
    expected.set_settings(0.7f, 0.001f, custom ? 3 : 0, 0, custom ? 1 : 0);
    expect_same_bytes(expected.bytes(), loaded.encode());
  }
}

// --- Bad input ----------------------------------------------------------------

/// A small tribe to load into, used before. Its checkpoint holds all of its
/// state and the calling thread's generator, so a load that fails must leave
/// the checkpoint as it was.
struct Target {
  explicit Target(const ckrun::Settings &s) : run(s, ckrun::loading_seed) { run.cycles(1); }
  ckrun::Run<float> run;
};

/// Loads `file` into `target` and expects a CheckpointError of `fault`
/// whose message contains `named`, and the target unchanged.
void expect_refused(Target &target, const Bytes &file, vorel::CheckpointFault fault,
                    const std::string &named) {
  // Encoding the target before and after compares its whole state byte by byte, so a load that
  // fails halfway through its copying is caught.
  const Bytes before = target.run.encode();
  try {
    target.run.decode(file);
    // Reached only if decode returned. An exception of another type is not caught below and fails
    // the test by itself.
    ADD_FAILURE() << "loaded without complaint";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), fault) << e.what();
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos)
        << "\"" << e.what() << "\" does not name \"" << named << "\"";
  }
  EXPECT_EQ(target.run.encode(), before) << "the object changed";
}

struct Corruption {
  const char *what;
  // Edits the fields, not the bytes. The bytes are written afterwards with a length and checksum
  // that fit the edit, unless the change sets those itself, so the reader gets as far as the check
  // that is meant.
  std::function<void(TribeFile &)> change;
  vorel::CheckpointFault fault;
  const char *named;
};

using F = vorel::CheckpointFault;
// The good file holds 6 chromosomes of 4 float genes, which explains counts such as 7 and 3 in the
// messages. Outside its content a file has 28 bytes, 24 before it and a 4-byte checksum after it:
// an announced length of size - 29 is therefore one short and size - 27 one long.
const Corruption corruptions[] = {
    {"wrong magic", [](TribeFile &f) { f.magic[1] = 'W'; }, F::not_a_checkpoint, "magic"},
    {"line ends converted", [](TribeFile &f) { f.magic[4] = '\n'; }, F::not_a_checkpoint, "magic"},
    {"a future version", [](TribeFile &f) { f.version = 2; }, F::unsupported_version, "version 2"},
    {"version 0", [](TribeFile &f) { f.version = 0; }, F::unsupported_version, "version 0"},
    {"a PopulationMT's kind", [](TribeFile &f) { f.kind = 2; }, F::wrong_kind, "PopulationMT"},
    {"an unknown kind", [](TribeFile &f) { f.kind = 77; }, F::wrong_kind, "unknown kind"},
    {"signed integer genes", [](TribeFile &f) { f.gene_tag = 2; }, F::gene_type,
     "4-byte signed integers"},
    {"8-byte genes", [](TribeFile &f) { f.gene_size = 8; }, F::gene_type, "8-byte IEEE"},
    {"another chromosome count", [](TribeFile &f) { ++f.chromosomes; }, F::shape,
     "has 7 chromosomes of 4 genes"},
    {"another gene count", [](TribeFile &f) { --f.genes; }, F::shape, "6 chromosomes of 3"},
    {"an absurd chromosome count", [](TribeFile &f) { f.chromosomes = 0xFFFFFFFFu; }, F::shape,
     "4294967295 chromosomes"},
    {"an unknown setting",
     [](TribeFile &f) {
       // An unknown tag is refused, not skipped: going on without a setting that the run depended
       // on would give a different run without any sign of it.
       f.settings.push_back({100, support::u32_bytes(1)});
     },
     F::unknown_setting, "unknown setting tag 100"},
    {"an unknown setting of a large tag",
     [](TribeFile &f) {
       // Placed first and without a value. The tag is above INT_MAX, so the message must print it
       // as an unsigned number.
       f.settings.insert(f.settings.begin(), {4000000000u, {}});
     },
     F::unknown_setting, "tag 4000000000"},
    {"a setting given twice",
     [](TribeFile &f) {
       // The value itself is a valid rate; the fault is the second record with a tag that the file
       // already has.
       f.settings.push_back({2, support::f32_bytes(0.5f)});
     },
     F::bad_setting, "tag 2 given twice"},
    {"a rate of 8 bytes", [](TribeFile &f) { f.settings[0].value.resize(8); }, F::bad_setting,
     "crossover rate has 8 bytes"},
    {"a settings section past the content", [](TribeFile &f) { f.settings_length = 100000; },
     F::malformed, "settings"},
    {"an absurd settings length", [](TribeFile &f) { f.settings_length = 0xFFFFFFFFu; },
     F::malformed, "settings"},
    {"a settings section that cuts a record", [](TribeFile &f) { f.settings_length = 14; },
     F::malformed, "settings"},
    {"crossover type 3 without a crossover callback",
     [](TribeFile &f) { f.settings[2].value = support::u32_bytes(3); }, F::callbacks,
     "crossover callback"},
    {"the caller's mutation into a tribe without one",
     [](TribeFile &f) { f.settings[4].value = support::u32_bytes(1); }, F::callbacks,
     "mutation callback"},
    {"an unknown mutation form", [](TribeFile &f) { f.settings[4].value = support::u32_bytes(7); },
     F::bad_value, "mutation form 7"},
    {"a tournament of more entrants than the tribe has chromosomes",
     [](TribeFile &f) {
       // The second record carries the number of entrants: 7 is one more than the 6 chromosomes of
       // the tribe, the smallest number that must be refused.
       f.settings.push_back({6, support::u32_bytes(16)});
       f.settings.push_back({7, support::u32_bytes(7)});
     },
     F::bad_value, "tournament_size (7) must be at most the tribe's size (6)"},
    {"a tournament of INT_MAX entrants",
     [](TribeFile &f) {
       // The largest int has to be compared with the tribe's size as it stands; a check that first
       // added to it would overflow.
       f.settings.push_back({6, support::u32_bytes(16)});
       f.settings.push_back({7, support::u32_bytes(0x7FFFFFFFu)});
     },
     F::bad_value, "tournament_size (2147483647)"},
    {"a re-scoring flag of 2",
     [](TribeFile &f) {
       f.settings.push_back({13, support::u32_bytes(2)});
     },
     F::bad_value, "unchanged children is 2 (0 or 1)"},
    {"a re-scoring flag of -1",
     [](TribeFile &f) {
       // The field is read as a signed number, so four bytes of 0xFF are reported as -1.
       f.settings.push_back({13, support::u32_bytes(0xFFFFFFFFu)});
     },
     F::bad_value, "unchanged children is -1"},
    {"a negative generation count", [](TribeFile &f) { f.generations = -1; }, F::bad_value,
     "negative generation count"},
    {"a generator state of zeros",
     [](TribeFile &f) {
       // A xoshiro generator whose state is all zeros stays there and gives the same number for
       // ever, so such a state cannot come from a working run.
       for (auto &w : f.generator) {
         w = 0;
       }
     },
     F::bad_value, "all zeros"},
    {"a chromosome's genes missing", [](TribeFile &f) { f.all_time_best.resize(1); }, F::malformed,
     "all-time best"},
    {"the genes cut short",
     [](TribeFile &f) {
       // The all-time best genes are removed as well. Had they stayed, the reader could take some
       // of the bytes behind the 5 remaining values for genes of the tribe.
       f.chromosome_genes.resize(5);
       f.all_time_best.clear();
     },
     F::malformed, "genes of the tribe"},
    {"bytes after the tribe",
     [](TribeFile &f) {
       // These bytes lie inside the announced and checksummed content, so they are found when the
       // tribe has been read and content remains, not by the check of the length.
       f.after_tribe = {1, 2, 3};
     },
     F::malformed, "3 bytes left over"},
    {"a content length one short", [](TribeFile &f) { f.announced = f.bytes().size() - 29; },
     F::trailing_bytes, "1 more bytes"},
    {"a content length one long", [](TribeFile &f) { f.announced = f.bytes().size() - 27; },
     F::truncated, "truncated"},
    {"an absurd content length", [](TribeFile &f) { f.announced = std::uint64_t{1} << 62; },
     F::truncated, "announces 4611686018427387904 bytes"},
    {"a wrong checksum", [](TribeFile &f) { f.wrong_checksum = true; }, F::checksum, "CRC-32"},
};

// Builds the same file from the tribe's public state. It uses cycle_sum, so `run` must have
// completed a cycle, and it writes the rates and types that tribe_of leaves in place; callers
// check the result against encode().
TribeFile tribe_file_of(const ckrun::Run<float> &run) {
  const vorel::Population<float> &t = *run.population();
  TribeFile f = TribeFile::of(t, support::cycle_sum(support::scores_of(t)));
  f.set_settings(0.7f, 0.2f, 1, 0, 0);
  return f;
}

TEST(CheckpointBadInput, EachWayAFileCanBeWrongIsRefusedByNameAndChangesNothing) {
  ckrun::Run<float> saved(tribe_of(6), ckrun::saved_seed);
  saved.cycles(2);
  const TribeFile good = tribe_file_of(saved);
  // Without this equality a corruption might be refused because the test's own layout is off, and
  // the cases would prove nothing.
  ASSERT_EQ(good.bytes(), saved.encode()) << "the test's file is not the engine's";
  // One target serves the whole list. That works because expect_refused checks after each load
  // that the target is unchanged.
  Target target(tribe_of(6));
  for (const Corruption &c : corruptions) {
    SCOPED_TRACE(c.what);
    TribeFile bad = good;
    c.change(bad);
    expect_refused(target, bad.bytes(), c.fault, c.named);
  }
}

TEST(CheckpointBadInput, AFileCutAtEveryLengthIsRefusedAsTruncated) {
  for (int tribes : {0, 2}) {
    ckrun::Settings s = tribe_of(3);
    s.tribes = tribes;
    ckrun::Run<float> saved(s, ckrun::saved_seed);
    saved.cycles(2);
    const Bytes file = saved.encode();
    Target target(s);
    // Starts with the empty file and ends one byte short of the whole. Each cut must be named as
    // truncation, so the length has to be checked before the checksum, which would fail too.
    for (std::size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " bytes of " + std::to_string(file.size()));
      expect_refused(target, Bytes(file.begin(), file.begin() + static_cast<long>(length)),
                     F::truncated, "truncated");
    }
  }
}

TEST(CheckpointBadInput, EverySingleFlippedBitIsRefusedAndChangesNothing) {
  for (int tribes : {0, 2}) {
    ckrun::Settings s = tribe_of(3);
    s.tribes = tribes;
    ckrun::Run<float> saved(s, ckrun::saved_seed);
    saved.cycles(2);
    const Bytes file = saved.encode();
    Target target(s);
    const Bytes before = target.run.encode();
    // Counted so that the total can be compared with the number of bits at the end: a load that
    // succeeded would leave it short.
    int refused = 0;
    for (std::size_t bit = 0; bit < file.size() * 8; ++bit) {
      Bytes bad = file;
      // Bits are numbered from the lowest of each byte: bit 130 is in byte 16, where 130 % 8 = 2
      // gives the mask 4.
      bad[bit / 8] = static_cast<unsigned char>(bad[bit / 8] ^ (1u << (bit % 8)));
      try {
        target.run.decode(bad);
        ADD_FAILURE() << "bit " << bit << " flipped, and the file loaded";
      } catch (const vorel::CheckpointError &e) {
        ++refused;
        // The magic is checked first, the length next, then the checksum,
        // which covers everything else before it, and itself.
        const std::size_t at = bit / 8;
        // The first 8 bytes are the magic. Damage there means that the file is no checkpoint at
        // all, whatever else it holds.
        if (at < 8) {
          EXPECT_EQ(e.fault(), F::not_a_checkpoint) << "bit " << bit << ": " << e.what();
        } else if (at >= 16 && at < 24) {
          // Bytes 16 to 23 hold the content length. A flip from 0 to 1 announces more than there
          // is, which is truncation; one from 1 to 0 announces less and leaves bytes over.
          EXPECT_TRUE(e.fault() == F::truncated || e.fault() == F::trailing_bytes)
              << "bit " << bit << " of the length: " << e.what();
        } else {
          // Bytes 8 to 15 belong here too: whatever a flip there makes of those fields, the damage
          // is reported as a checksum fault before they are interpreted.
          EXPECT_EQ(e.fault(), F::checksum) << "bit " << bit << ": " << e.what();
        }
      }
    }
    EXPECT_EQ(refused, static_cast<int>(file.size() * 8));
    // Compared once after all the flips and not after each; a change made by any of them would
    // still show, as nothing in the loop restores the target.
    EXPECT_EQ(target.run.encode(), before) << "the object changed";
  }
}

TEST(CheckpointBadInput, ATribesFileMustMatchTheObjectInEveryTribe) {
  ckrun::Settings s = tribe_of(3);
  s.tribes = 2;
  ckrun::Run<float> saved(s, ckrun::saved_seed);
  const Bytes file = saved.encode();
  // Offsets from the layout table: the shape follows the gene type.
  struct Patch {
    const char *what;
    std::size_t offset;
    std::uint32_t value;
    F fault;
    const char *named;
  };
  // Adds up to 132: the 24 bytes before the content, 8 for the gene type, 12 for the shape, 4 for
  // the settings length, 32 for a generator, 4 and 16 for the all-time best score and its 4 genes,
  // and 32 for tribe 0's stream. Tribe 0's chromosome count stands there.
  const std::size_t first_tribe = 24 + 8 + 12 + 4 + 32 + 4 + 16 + 32;
  const Patch patches[] = {
      {"three tribes", 32, 3, F::shape, "holds 3 tribes"},
      {"four chromosomes", 36, 4, F::shape, "of 4 chromosomes"},
      {"five genes", 40, 5, F::shape, "of 5 genes"},
      {"a setting of the tribes", 44, 12, F::malformed, "settings of the tribes"},
      {"tribe 0 with other chromosomes", first_tribe, 9, F::shape, "tribe 0 has 9"},
  };
  Target target(s);
  for (const Patch &p : patches) {
    SCOPED_TRACE(p.what);
    Bytes bad = file;
    for (int i = 0; i < 4; ++i) {
      // Numbers are stored with the low byte first, so 9 becomes 09 00 00 00.
      bad[p.offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>(p.value >> (8 * i));
    }
    // Makes the length and checksum fit the patched bytes; otherwise each case would end as a
    // checksum fault before the patched field is looked at.
    support::reseal(bad);
    expect_refused(target, bad, p.fault, p.named);
  }
  // A record in the tribes' own section, which this version defines none of.
  Bytes with_setting(file.begin(), file.begin() + 44);
  // Replaces the 4-byte settings length at offset 44 by one of 12 and adds the 12 bytes it
  // announces: the tag 9, the value's length 4 and the value 1. The original file is taken up
  // again at offset 48.
  support::put_u32(with_setting, 12);
  support::put_u32(with_setting, 9);
  support::put_u32(with_setting, 4);
  support::put_u32(with_setting, 1);
  with_setting.insert(with_setting.end(), file.begin() + 48, file.end());
  support::reseal(with_setting);
  expect_refused(target, with_setting, F::unknown_setting, "unknown setting tag 9");

  // The content of this file is in order, but it describes a single tribe and cannot be poured
  // into an object of two.
  ckrun::Run<float> single(tribe_of(3), ckrun::saved_seed);
  expect_refused(target, single.encode(), F::wrong_kind, "the state of a Population (kind 1)");
}

TEST(CheckpointBadInput, AnotherGeneTypeIsRefused) {
  ckrun::Run<float> saved(tribe_of(4), ckrun::saved_seed);
  const Bytes file = saved.encode();
  // Takes the object by forwarding reference so that the temporaries below can be passed. If
  // nothing is thrown it returns "loaded", which contains none of the texts searched for, so the
  // expectation fails.
  const auto refused_by = [&](auto &&run) {
    try {
      run.decode(file);
    } catch (const vorel::CheckpointError &e) {
      EXPECT_EQ(e.fault(), F::gene_type) << e.what();
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_NE(refused_by(ckrun::Run<double>(tribe_of(4), 1)).find("this object's are 8-byte IEEE"),
            std::string::npos);
  // An int gene has the same 4 bytes as a float gene. Comparing sizes would not be enough; the
  // kind of number has to be compared as well.
  EXPECT_NE(refused_by(ckrun::Run<int>(tribe_of(4), 1)).find("4-byte signed integers"),
            std::string::npos);
  EXPECT_NE(refused_by(ckrun::Run<unsigned>(tribe_of(4), 1)).find("4-byte unsigned integers"),
            std::string::npos);
}

TEST(CheckpointBadInput, ABoolGeneThatIsNeitherZeroNorOneIsRefused) {
  ckrun::Run<bool> saved(tribe_of(3), ckrun::saved_seed);
  Bytes file = saved.encode();
  // The genes follow the 3 scores after the total: see the layout table.
  const std::size_t first_gene = 24 + 8 + 32 + 8 + 4 + 60 + 4 + 4 + 12;
  // Shows that the computed offset points at a bool, one byte that is 0 or 1, before the test
  // overwrites it.
  ASSERT_LE(file[first_gene + 5], 1);
  // A byte of 2 is no valid bool, and copying it into one would make later reads undefined
  // behaviour in C++, so the load must refuse it. It is value 5 counted from the first gene, the
  // number that the message has to give.
  file[first_gene + 5] = 2;
  support::reseal(file);
  ckrun::Run<bool> target(tribe_of(3), ckrun::loading_seed);
  const Bytes before = target.encode();
  try {
    target.decode(file);
    ADD_FAILURE() << "loaded";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), F::bad_value);
    EXPECT_NE(std::string(e.what()).find("genes of the tribe, value 5"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(target.encode(), before);
}

TEST(CheckpointBadInput, CallbacksThatCannotContinueTheRunAreRefused) {
  ckrun::Settings with = tribe_of(4);
  with.custom_crossover = with.custom_mutation = true;
  with.crossover_type = 3;
  ckrun::Run<float> saved(with, ckrun::saved_seed);
  ckrun::Settings without_crossover = with;
  // The crossover type is changed along with the callback, since type 3 cannot stand without one.
  // The mutation callback stays, which leaves the crossover as the sole reason for the refusal.
  without_crossover.custom_crossover = false;
  without_crossover.crossover_type = 1;
  Target no_crossover(without_crossover);
  expect_refused(no_crossover, saved.encode(), F::callbacks, "no crossover callback");
  Target no_mutation(tribe_of(4));
  // The other way round: with type 1 the saved run no longer uses the crossover callback, so the
  // missing mutation callback is what the target is refused for.
  with.crossover_type = 1;
  ckrun::Run<float> mutating(with, ckrun::saved_seed);
  expect_refused(no_mutation, mutating.encode(), F::callbacks, "this object has none");
}

// The all-time best is the best score the tribe has held: a number whenever
// a current score is one, and never worse than the current best in the
// direction of the objective. A file that breaks this is refused, and every
// state that a run can reach loads.
TEST(CheckpointBadInput, AnAllTimeBestThatTheTribeCannotHaveHeldIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The best of the current scores under the default direction, where higher is better; the next
  // helper gives the best when minimising.
  const auto highest = [](const TribeFile &f) {
    return *std::max_element(f.scores.begin(), f.scores.end());
  };
  const auto lowest = [](const TribeFile &f) {
    return *std::min_element(f.scores.begin(), f.scores.end());
  };
  // Setting 11 with the value 1 makes lower scores the better ones. The good file has no such
  // record, so appending one does not give the tag twice.
  const auto minimise = [](TribeFile &f) { f.settings.push_back({11, support::u32_bytes(1)}); };
  // Sets the total as well, so that the stored sum is the NaN or infinity which such scores add up
  // to.
  const auto all_scores = [](TribeFile &f, float score) {
    for (float &x : f.scores) {
      x = score;
    }
    f.total = score;
  };
  struct Case {
    // Works on a copy of the good file, so cases do not build on one another.
    const char *what;
    std::function<void(TribeFile &)> change;
    bool loads;
  };
  const Case cases[] = {
      {"NaN beside scores that are numbers", [&](TribeFile &f) { f.all_time_best_score = nan; },
       false},
      {"-inf beside scores that are numbers", [&](TribeFile &f) { f.all_time_best_score = -inf; },
       false},
      {"just below the current best",
       [&](TribeFile &f) { f.all_time_best_score = std::nextafter(highest(f), -inf); }, false},
      {"NaN beside a single number among NaN",
       [&](TribeFile &f) {
         all_scores(f, nan);
         // A single number among NaN scores is enough: the tribe holds a score that is a number,
         // so its all-time best must be one too, however low that number is.
         f.scores[3] = -5.0f;
         f.all_time_best_score = nan;
       },
       false},
      {"minimising, above the lowest score",
       [&](TribeFile &f) {
         minimise(f);
         // The highest score would pass when maximising. When minimising it is worse than the
         // lowest current score, which the tribe is holding at this moment.
         f.all_time_best_score = highest(f);
       },
       false},
      {"minimising, NaN beside numbers",
       [&](TribeFile &f) {
         minimise(f);
         f.all_time_best_score = nan;
       },
       false},
      {"the current best itself", [](TribeFile &) {}, true},
      {"above the current best", [&](TribeFile &f) { f.all_time_best_score = highest(f) + 1; },
       true},
      {"+inf", [&](TribeFile &f) { f.all_time_best_score = inf; }, true},
      {"NaN while every score is NaN",
       [&](TribeFile &f) {
         all_scores(f, nan);
         f.all_time_best_score = nan;
       },
       true},
      {"a number while every score is NaN",
       [&](TribeFile &f) {
         all_scores(f, nan);
         // A number from an earlier generation may outlive the scores of today: the tribe can have
         // held 0.25 and since come to hold nothing but NaN.
         f.all_time_best_score = 0.25f;
       },
       true},
      {"-inf while every score is -inf",
       [&](TribeFile &f) {
         all_scores(f, -inf);
         // Equal to the current best and therefore allowed; infinities take part in the comparison
         // like other numbers.
         f.all_time_best_score = -inf;
       },
       true},
      {"minimising, below the lowest score",
       [&](TribeFile &f) {
         minimise(f);
         f.all_time_best_score = lowest(f) - 1;
       },
       true},
      {"minimising, -inf",
       [&](TribeFile &f) {
         minimise(f);
         f.all_time_best_score = -inf;
       },
       true},
  };
  ckrun::Run<float> saved(tribe_of(6), ckrun::saved_seed);
  saved.cycles(2);
  const TribeFile good = tribe_file_of(saved);
  // If all the scores were equal, the highest would also be the lowest, and the minimising case
  // that must be refused would be a valid file.
  ASSERT_LT(lowest(good), highest(good)) << "the cases need scores that differ";
  Target target(tribe_of(6));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TribeFile file = good;
    c.change(file);
    if (!c.loads) {
      expect_refused(target, file.bytes(), F::bad_value, "all-time best score of the tribe");
      continue;
    }
    // A fresh object for each file that loads, because loading changes it, while `target` keeps
    // its state for the refusals.
    Target loading(tribe_of(6));
    loading.run.decode(file.bytes());
    const float held = loading.run.population()->get_all_time_best_score();
    // NaN is not equal to itself, so a NaN that was loaded correctly needs the second half of the
    // condition.
    EXPECT_TRUE(held == file.all_time_best_score ||
                (std::isnan(held) && std::isnan(file.all_time_best_score)));
  }
}

// Per-gene callbacks told the gene's index, the bounded operators' form.
vorel::Callbacks<double> indexed_callbacks() {
  // Each gene has an interval of its own, so an operator told the wrong index would work with
  // bounds that do not belong to the gene.
  const vorel::Bounds<double> box({-5.0, -1.0, 0.0, 2.0}, {5.0, 1.0, 10.0, 3.0});
  vorel::Callbacks<double> c;
  // Highest, at 0, for the genes {0, 0, 0, 2.5}: x[2] counts as it is and its interval starts at
  // 0, and x[3] is best in the middle of 2 to 3.
  c.fitness = [](double *x) {
    return static_cast<float>(-(x[0] * x[0] + x[1] * x[1] + x[2] + (x[3] - 2.5) * (x[3] - 2.5)));
  };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box);
  return c;
}

TEST(CheckpointResume, GeneCallbacksToldTheIndexSaveAndContinueExactly) {
  for (int tribes : {0, 3}) {
    SCOPED_TRACE(tribes == 0 ? "a Population" : "a PopulationMT of 3 tribes");
    // `make` decides which kind of object is tested and is called twice, so both objects have the
    // same shape and callbacks. The saved bytes are returned for the refusals further down.
    const auto straight_and_resumed = [&](auto make) {
      vorel::srand(61);
      auto first = make();
      first->set_mutation_rate(0.3f);
      for (int g = 0; g < 4; ++g) {
        first->cycle();
      }
      // The state after 4 generations. The same object then runs on for 5 more, so `straight` is a
      // run in which saving was the only interruption.
      Bytes saved = vorel::encode_checkpoint(*first);
      for (int g = 0; g < 5; ++g) {
        first->cycle();
      }
      const Bytes straight = vorel::encode_checkpoint(*first);
      vorel::srand(62);
      // No mutation rate is set on this one: the 0.3 of the first has to come from the file, or
      // the 5 cycles that follow would differ.
      auto second = make();
      vorel::decode_checkpoint(*second, saved.data(), saved.size());
      // Encoding straight after the load must give the file back, which tells a faulty load from a
      // fault in the later cycles.
      EXPECT_EQ(vorel::encode_checkpoint(*second), saved);
      for (int g = 0; g < 5; ++g) {
        second->cycle();
      }
      expect_same_bytes(straight, vorel::encode_checkpoint(*second));
      return saved;
    };
    Bytes saved;
    if (tribes == 0) {
      saved = straight_and_resumed(
          [] { return std::make_unique<vorel::Population<double>>(12, 4, indexed_callbacks()); });
    } else {
      saved = straight_and_resumed([] {
        auto mt = std::make_unique<vorel::PopulationMT<double>>(3, 12, 4, indexed_callbacks());
        mt->set_thread_start(support::refuse_all);
        return mt;
      });
    }
    // A tribe that mutates by mutate_gene cannot continue it, nor the other way round.
    vorel::Callbacks<double> plain = indexed_callbacks();
    // Removed before mutate_gene is set below, because an object refuses to be built with both
    // forms of gene mutation.
    plain.mutate_gene_at = {};
    plain.mutate_gene = [](double g) { return g + 0.5; };
    const auto refusal = [&](auto &&object, const Bytes &file) {
      try {
        // A refusal returns the message and a success returns "loaded", so a file accepted by
        // mistake fails the search for the expected text.
        vorel::decode_checkpoint(object, file.data(), file.size());
      } catch (const vorel::CheckpointError &e) {
        EXPECT_EQ(e.fault(), F::callbacks) << e.what();
        return std::string(e.what());
      }
      return std::string("loaded");
    };
    if (tribes == 0) {
      vorel::Population<double> other(12, 4, plain);
      EXPECT_NE(refusal(other, saved).find("has no mutate_gene_at callback"), std::string::npos);
      // The opposite direction: a file saved with mutate_gene meets an object that has the indexed
      // form. The two use different callbacks, so neither can take over the other's run.
      vorel::Population<double> indexed(12, 4, indexed_callbacks());
      EXPECT_NE(refusal(indexed, vorel::encode_checkpoint(other)).find("has a mutate_gene_at"),
                std::string::npos);
    } else {
      vorel::PopulationMT<double> other(3, 12, 4, plain);
      EXPECT_NE(refusal(other, saved).find("has no mutate_gene_at callback"), std::string::npos);
    }
  }
}

/// A PopulationMT's file cut where its tribes begin: what comes before them,
/// and each tribe's stream and record (docs/checkpoint.md), for files that
/// mix the tribes of two objects.
struct TribesParts {
  // Everything up to tribe 0's stream, including the content length and the object's own all-time
  // best.
  Bytes head;
  std::vector<Bytes> tribes;

  TribesParts(const Bytes &file, std::size_t count, std::size_t n, std::size_t genes) {
    const std::size_t gene_bytes = genes * 4;
    // The same sum as the offset of the first tribe, without its stream: 100 for 4 genes. Genes
    // are counted as 4 bytes, so this works for float files and not for double ones.
    std::size_t at = 24 + 8 + 12 + 4 + 32 + 4 + gene_bytes;
    head.assign(file.begin(), file.begin() + static_cast<long>(at));
    for (std::size_t t = 0; t < count; ++t) {
      const std::size_t start = at;
      // Passes the 32-byte stream and the 8 bytes of the tribe's shape, which leaves `at` on the
      // settings length. That has to be read for each tribe because the number of records can
      // vary.
      at += 32 + 8;
      const std::size_t settings = settings_length(file, at);
      // In order: the settings with their length, the generation count, the total, the n scores,
      // the genes, the all-time best score and its genes. For 3 chromosomes of 4 genes and 60
      // bytes of settings a part has 192 bytes.
      at += 4 + settings + 4 + 4 + 4 * n + n * gene_bytes + 4 + gene_bytes;
      tribes.emplace_back(file.begin() + static_cast<long>(start),
                          file.begin() + static_cast<long>(at));
    }
  }
  // Puts the number together from its low byte up. The caller has to pass an offset with four
  // bytes behind it.
  static std::size_t settings_length(const Bytes &file, std::size_t at) {
    return static_cast<std::size_t>(file[at]) | static_cast<std::size_t>(file[at + 1]) << 8 |
           static_cast<std::size_t>(file[at + 2]) << 16 |
           static_cast<std::size_t>(file[at + 3]) << 24;
  }
  /// Where tribe `t`'s generation count stands in its part.
  std::size_t generations_at(std::size_t t) const {
    // The stream and shape take 40 bytes, the length field 4, and the count follows the records:
    // with 60 bytes of settings it stands at 104 of the part.
    return 32 + 8 + 4 + settings_length(tribes[t], 40);
  }
  Bytes file() const {
    Bytes joined = head;
    for (const Bytes &t : tribes) {
      joined.insert(joined.end(), t.begin(), t.end());
    }
    // The parts were cut without the file's checksum, so four bytes are added for it and reseal
    // fills them in.
    joined.resize(joined.size() + 4);
    support::reseal(joined);
    return joined;
  }
};

// Overwrites four existing bytes, low byte first, and does not make the vector longer. The file's
// checksum no longer fits afterwards and has to be renewed before loading.
void put_u32_at(Bytes &bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
  }
}
void put_i32_at(Bytes &bytes, std::size_t at, std::int32_t value) {
  // The conversion to unsigned keeps the bit pattern, so negative numbers are written in two's
  // complement.
  put_u32_at(bytes, at, static_cast<std::uint32_t>(value));
}

// The shape of 2 tribes of 3 chromosomes, of 4 genes each, is repeated as 2, 3, 4 wherever a file
// is cut into TribesParts; the two have to be changed together.
ckrun::Settings two_tribes() {
  ckrun::Settings s = tribe_of(3);
  s.tribes = 2;
  return s;
}

// A PopulationMT sets every tribe alike and reads the objective, elites and
// migration from tribe 0: a file whose tribes disagree is not one it wrote.
TEST(CheckpointBadInput, TribesThatDisagreeOnTheirSettingsAreRefused) {
  using MT = vorel::PopulationMT<float>;
  const struct {
    const char *what;
    std::function<void(MT &)> change;
  } cases[] = {
      {"the objective", [](MT &t) { t.set_objective(vorel::Objective::minimise); }},
      {"the elites", [](MT &t) { t.set_elites(1); }},
      {"the migration interval", [](MT &t) { t.set_migration(2, 1); }},
      {"the migrants", [](MT &t) { t.set_migration(0, 2); }},
      {"the selection", [](MT &t) { t.set_selection(vorel::tournament(3)); }},
      {"the re-scoring", [](MT &t) { t.set_rescore_unchanged(false); }},
      {"the mutation rate", [](MT &t) { t.set_mutation_rate(0.3f); }},
      {"the crossover rate", [](MT &t) { t.set_crossover_rate(0.5f); }},
      {"the crossover type", [](MT &t) { t.set_crossover_type(2); }},
      {"the selection type", [](MT &t) { t.set_select_type(1); }},
  };
  ckrun::Run<float> saved(two_tribes(), ckrun::saved_seed);
  saved.cycles(2);
  const TribesParts parts(saved.encode(), 2, 3, 4);
  // Cutting and joining without a change must give the original bytes, or the mixed files below
  // would be wrong for another reason than the one tested.
  ASSERT_EQ(parts.file(), saved.encode()) << "the test's cut is not the layout";
  Target target(two_tribes());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Same seed and same cycles as `saved`, and the setting is changed after them, so the two
    // objects differ in that setting and not in their genes or scores.
    ckrun::Run<float> other(two_tribes(), ckrun::saved_seed);
    other.cycles(2);
    c.change(*other.population_mt());
    TribesParts mixed = parts;
    // Only tribe 1 comes from the changed object; the head and tribe 0 remain those of `saved`.
    // Each tribe by itself is valid, so the refusal has to come from comparing them.
    mixed.tribes[1] = TribesParts(other.encode(), 2, 3, 4).tribes[1];
    expect_refused(target, mixed.file(), F::bad_value, "settings of tribe 1 differ from tribe 0's");
  }
}

// A cycle in which a tribe throws leaves it a generation behind: tribes may
// disagree on their counts, but no tribe may be at INT_MAX beside one behind
// it, which could never catch up.
TEST(CheckpointLoad, TribesMayBeBehindOthersButNotATribeThatCanCountNoFurther) {
  constexpr int most = std::numeric_limits<int>::max();
  const struct {
    const char *what;
    // The generation counts written into tribe 0 and tribe 1. The rest of the file stays that of a
    // run of 2 generations.
    int first;
    int second;
    bool loads;
  } cases[] = {
      {"tribe 1 five generations ahead", 2, 7, true},
      {"tribe 0 a thousand ahead", 1002, 2, true},
      {"both at INT_MAX - 1", most - 1, most - 1, true},
      {"tribe 1 at INT_MAX - 1, tribe 0 at INT_MAX", most, most - 1, false},
      {"tribe 0 at INT_MAX, tribe 1 at 2", most, 2, false},
      {"both at INT_MAX", most, most, true},
  };
  ckrun::Run<float> saved(two_tribes(), ckrun::saved_seed);
  saved.cycles(2);
  const TribesParts parts(saved.encode(), 2, 3, 4);
  Target target(two_tribes());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TribesParts changed = parts;
    put_i32_at(changed.tribes[0], changed.generations_at(0), c.first);
    put_i32_at(changed.tribes[1], changed.generations_at(1), c.second);
    if (!c.loads) {
      expect_refused(target, changed.file(), F::bad_value, "INT_MAX generations");
      continue;
    }
    Target loading(two_tribes());
    loading.run.decode(changed.file());
    vorel::PopulationMT<float> &loaded = *loading.run.population_mt();
    // The object counts as far as its slowest tribe: with tribes at 2 and 7 it has completed 2
    // generations.
    EXPECT_EQ(loaded.get_generations(), std::min(c.first, c.second));
    // Among the files that load this is the case of both tribes at INT_MAX. The next cycle would
    // overflow the count, so it must throw before any tribe has changed, which the encodings
    // before and after show.
    if (std::max(c.first, c.second) == most) {
      const Bytes before = loading.run.encode();
      EXPECT_THROW(loaded.cycle(), std::overflow_error);
      EXPECT_EQ(loading.run.encode(), before);
    } else {
      loaded.cycle();
      // Each tribe goes on from its own count, 2 to 3 and 7 to 8, and keeps its distance; a cycle
      // does not bring the one behind level.
      EXPECT_EQ(loaded.get_tribe(0).get_generations(), c.first + 1);
      EXPECT_EQ(loaded.get_tribe(1).get_generations(), c.second + 1);
    }
  }
}

TEST(CheckpointBadInput, AnObjectsAllTimeBestThatItCannotHaveHeldIsRefused) {
  ckrun::Run<float> saved(two_tribes(), ckrun::saved_seed);
  saved.cycles(2);
  const Bytes file = saved.encode();
  // The object's all-time best may not be worse than this. The last refused value is the nearest
  // float below it, the smallest error that can be made.
  const float best = saved.population_mt()->get_best_score();
  const float refused[] = {std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::infinity(), std::nextafter(best, -1.0f)};
  // Adds up to 80, where the object's all-time best score stands; its genes follow.
  constexpr std::size_t all_time_at = 24 + 8 + 12 + 4 + 32;
  Target target(two_tribes());
  for (float score : refused) {
    SCOPED_TRACE(score);
    Bytes bad = file;
    std::uint32_t bits = 0;
    // Copies the bits of the float unchanged, so that NaN and the infinity reach the file exactly
    // as they are.
    std::memcpy(&bits, &score, sizeof bits);
    put_u32_at(bad, all_time_at, bits);
    support::reseal(bad);
    expect_refused(target, bad, F::bad_value, "all-time best score of the object");
  }
}

// The checks above refuse only what no run writes: states that runs of
// every kind reach (changes of objective, NaN scores, replaced slots and
// immigrants, search settings and migration, a tribe left behind by a failed
// cycle, a window run stopped at its target, islands of their own settings)
// save and load back byte for byte.
std::atomic<int> reach_calls{0};
// Set to -1 the failure is off, as the count of calls starts at 0 and goes up.
std::atomic<int> reach_throw_at{-1};
float reach_score(float *c) {
  // Counts before it compares: after a reset to 0, call number `reach_throw_at` throws, and later
  // calls go on counting past it.
  if (++reach_calls == reach_throw_at) {
    throw std::runtime_error("scripted fitness failure");
  }
  // NaN for a part of the gene space, so that scores mix NaN and numbers.
  return c[0] > 15.0f ? std::numeric_limits<float>::quiet_NaN() : ckrun::residual(c);
}
float reach_gene() { return ckrun::random_gene<float>(); }
float reach_nudge(float g) { return ckrun::nudge_gene(g); }

template <class Engine, class Make> void expect_loads_back(Engine &saved, Make make) {
  // Encoded before make() is called: building an object draws from this thread's generator, whose
  // state is part of the file. The load puts that state back, so the second encoding can be equal.
  const Bytes file = vorel::encode_checkpoint(saved);
  // The new object has the same shape and callbacks but not the settings made on `saved` later;
  // those have to come from the file.
  auto loaded = make();
  vorel::decode_checkpoint(*loaded, file.data(), file.size());
  EXPECT_EQ(vorel::encode_checkpoint(*loaded), file);
}

TEST(CheckpointLoad, EveryStateThatRunsReachLoadsBack) {
  using Tribe = vorel::Population<float>;
  using Tribes = vorel::PopulationMT<float>;
  reach_throw_at = -1;
  const auto tribe = [] {
    return std::make_unique<Tribe>(12, 4, reach_score, reach_nudge, reach_gene, nullptr, nullptr,
                                   nullptr);
  };
  const auto tribes = [] {
    auto t = std::make_unique<Tribes>(3, 12, 4, reach_score, reach_nudge, reach_gene, nullptr,
                                      nullptr, nullptr);
    t->set_thread_start(support::refuse_all);
    // Every tribe on the calling thread, in order, so that the scripted
    // failure lands in the tribe it names on any number of processors.
    t->set_threads(1);
    return t;
  };
  vorel::srand(77);
  {
    SCOPED_TRACE("a tribe that changes direction, replaces its best and takes immigrants");
    auto t = tribe();
    t->set_mutation_rate(0.3f);
    for (int g = 0; g < 6; ++g) {
      t->cycle();
      if (g == 1) {
        // From here on lower scores are better, until two cycles later the direction is turned
        // back. A score that was the best under one direction need not be so under the other.
        t->set_objective(vorel::Objective::minimise);
      }
      if (g == 3) {
        t->set_objective(vorel::Objective::maximise);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        int best = 0;
        // get_best() points into the tribe, so the slot is found by comparing addresses; the
        // search ends because the best is one of the chromosomes.
        while (t->get_chromosome(best) != t->get_best()) {
          ++best;
        }
        // The slot of the current best gets the genes of chromosome 0 and a score of NaN, so the
        // all-time best may now be held by no chromosome of the tribe.
        t->replace(best, t->get_chromosome(0), nan);
      }
      expect_loads_back(*t, tribe);
    }
    // Two immigrants of 4 genes each. One has an ordinary score, the other +infinity, which the
    // load must accept as an all-time best.
    std::vector<float> genes(8, 1.0f);
    const float scores[] = {0.5f, std::numeric_limits<float>::infinity()};
    t->immigrate(genes.data(), scores, 2);
    expect_loads_back(*t, tribe);
  }
  {
    SCOPED_TRACE("tribes that minimise with elites, tournaments and migration");
    auto t = tribes();
    vorel::Settings s;
    // As many entrants as the tribe has chromosomes, the largest tournament that a file may carry.
    s.selection = vorel::tournament(12);
    s.objective = vorel::Objective::minimise;
    s.elites = 2;
    s.rescore_unchanged = false;
    s.migration_interval = 2;
    s.migrants = 3;
    t->set_settings(s);
    // Seven cycles span several migration intervals of 2, so files are taken both where tribes
    // have just exchanged chromosomes and where they have not.
    for (int g = 0; g < 7; ++g) {
      t->cycle();
      expect_loads_back(*t, tribes);
    }
  }
  {
    SCOPED_TRACE("tribes of which one failed a cycle, and a window run stopped at its target");
    auto t = tribes();
    t->set_mutation_rate(0.2f);
    t->cycle();
    reach_calls = 0;
    // With 12 chromosomes scored in each tribe, calls 1 to 12 belong to tribe 0 and 13 to 24 to
    // tribe 1. Call 20 therefore fails tribe 1 after tribe 0 has completed its cycle.
    reach_throw_at = 20; // in tribe 1's cycle, the second of three
    EXPECT_THROW(t->cycle(), std::runtime_error);
    // Switched off before anything else is scored, so the later cycles and the loads run without a
    // planned failure.
    reach_throw_at = -1;
    ASSERT_NE(t->get_tribe(0).get_generations(), t->get_tribe(1).get_generations());
    expect_loads_back(*t, tribes);
    t->cycle();
    expect_loads_back(*t, tribes);
    // The target lies just 0.01 above the best so far, so that the run can meet it before its 40
    // generations are used up.
    t->run_chunked(t->get_all_time_best_score() + 0.01f, 40, 8);
    expect_loads_back(*t, tribes);
  }
  {
    SCOPED_TRACE("islands of their own settings");
    vorel::Migration m;
    m.topology = vorel::Topology::graph;
    m.interval = 2;
    // A ring from 0 to 1 to 2 and back to 0, with one more link from 0 to 2, so island 0 sends to
    // two islands and island 2 receives from two.
    m.links = {{0, 1}, {1, 2}, {2, 0}, {0, 2}};
    // Island 0 gets no elites and a mutation rate of 0.1, island 1 one elite and 0.2, island 2 two
    // and 0.3. Unlike the tribes of a PopulationMT, islands may differ in this, and their files
    // have to load all the same.
    const auto configure = [](int island, Tribe &t) {
      vorel::Settings s;
      s.objective = vorel::Objective::minimise; // islands share one objective
      s.elites = island;
      s.rescore_unchanged = island != 1;
      t.set_settings(s);
      t.set_mutation_rate(0.1f * static_cast<float>(island + 1));
    };
    const auto islands = [&] {
      return std::make_unique<vorel::Islands<float>>(5, 3, 12, 4, reach_score, reach_nudge,
                                                     reach_gene, nullptr, nullptr, nullptr, m,
                                                     configure, 1);
    };
    auto run = islands();
    for (int g = 0; g < 5; ++g) {
      run->cycle();
      expect_loads_back(*run, islands);
    }
  }
}

// --- Files --------------------------------------------------------------------

/// A folder of the test's own, removed with everything in it.
class Scratch {
public:
  Scratch() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test's name and the process id keep apart tests that run at the same time. An id can be
    // used again, so whatever an earlier process left under this name is removed first.
    folder = fs::temp_directory_path() /
             ("vorel-checkpoint-" + test + "-" + std::to_string(vorel::detail::process_id()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~Scratch() {
    // The form with an error code does not throw on failure; an exception from a destructor would
    // end the whole test program.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the other object is still in
  // use.
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  std::string path(const std::string &name) const { return (folder / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // The order of a directory's entries is unspecified, so tests that expect more than one name
    // sort the result.
    for (const auto &entry : fs::directory_iterator(folder)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

private:
  fs::path folder;
};

Bytes contents(const std::string &path) {
  // Binary mode keeps line ends as they are on each platform. A file that cannot be opened gives
  // no bytes, so a missing checkpoint shows as a difference in the comparison.
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CheckpointFile, ASaveReplacesTheFileWithTheCheckpointAndLeavesNothingElse) {
  const Scratch scratch;
  const std::string path = scratch.path("run.ckpt");
  ckrun::Run<float> run(tribe_of(8), 2);
  run.save(path);
  EXPECT_EQ(contents(path), run.encode());
  // One more cycle makes the second checkpoint differ from the first, so the next comparison shows
  // that the existing file was replaced.
  run.cycles(1);
  run.save(path);
  EXPECT_EQ(contents(path), run.encode());
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"run.ckpt"});

  ckrun::Run<float> loaded(tribe_of(8), 3);
  loaded.load(path);
  EXPECT_EQ(loaded.encode(), run.encode());
}

// A process killed while it saves leaves its temporary file behind; a later
// process of the same id (PID 1 in a container, restarted) must still save.
std::string last_created;
int recording_create(const char *path, int *fd) {
  // Notes the name chosen for the temporary file and then creates it as usual, so the save itself
  // is not disturbed.
  last_created = path;
  return vorel::detail::system_file_ops().create(path, fd);
}

/// The temporary name that the save after the one which used `last` tries
/// first, where nothing else saves meanwhile: the same with the count one up.
std::string next_temporary_name(const std::string &last) {
  // Takes the number between the last dash and the ".tmp" and adds one: "x-7-12.tmp" becomes
  // "x-7-13.tmp". The search runs backwards from the ending, since the path before it may contain
  // dashes as well.
  const std::size_t end = last.size() - 4; // ".tmp"
  const std::size_t dash = last.rfind('-', end);
  const unsigned long count = std::stoul(last.substr(dash + 1, end - dash - 1));
  return last.substr(0, dash + 1) + std::to_string(count + 1) + ".tmp";
}

TEST(CheckpointFile, AStaleTemporaryFileWhereASaveWouldWriteNeverBlocksIt) {
  const Scratch scratch;
  const std::string path = scratch.path("run.ckpt");
  ckrun::Run<float> run(tribe_of(8), 2);
  vorel::detail::FileOps recording = vorel::detail::system_file_ops();
  recording.create = recording_create;
  // This save is made for its side effect: it reveals the current temporary name, from which the
  // one the next save tries first is worked out. No other save may come in between.
  vorel::detail::save_checkpoint(*run.population(), path, recording);
  const std::string stale = next_temporary_name(last_created);
  const std::string left = "half a checkpoint, left by a process killed while it saved";
  // The unnamed stream is destroyed at the end of the statement, so the text is written and the
  // file closed before the next save starts.
  std::ofstream(stale, std::ios::binary) << left;

  vorel::CheckpointPolicy policy;
  policy.path = path;
  // A save after each of the three generations, so the first of them meets the stale name and the
  // others follow it.
  policy.every_generations = 1;
  EXPECT_NO_THROW(vorel::run_with_checkpoints(*run.population(), 2.0f, 3, policy));
  EXPECT_EQ(run.population()->get_generations(), 3);
  EXPECT_EQ(contents(path), run.encode());
  // The saves have to step aside to another name. Overwriting or removing the stale file would
  // also let them succeed, but it could belong to a process that is still running.
  const Bytes kept = contents(stale);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), left) << "the stale file was touched";
  std::vector<std::string> names = scratch.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"run.ckpt", fs::path(stale).filename().string()}));
}

TEST(CheckpointFile, FailuresNameThePathAndTheSystemsReason) {
  const Scratch scratch;
  ckrun::Run<float> run(tribe_of(4), 2);
  // Each path fails for another reason: no such file, no such folder, a regular file where a
  // folder is needed, or a folder where a file is needed.
  const std::string absent = scratch.path("absent.ckpt");
  const std::string in_missing_folder = scratch.path("missing/run.ckpt");
  std::ofstream(scratch.path("a-file")) << "x";
  const std::string under_a_file = scratch.path("a-file/run.ckpt");
  fs::create_directory(scratch.path("a-folder"));
  const std::string over_a_folder = scratch.path("a-folder");

  struct Case {
    const char *what;
    std::function<void()> act;
    std::string path;
  };
  const Case cases[] = {
      {"loading a file that does not exist", [&] { run.load(absent); }, absent},
      {"saving into a folder that does not exist", [&] { run.save(in_missing_folder); },
       in_missing_folder},
      {"saving under a regular file", [&] { run.save(under_a_file); }, under_a_file},
      {"saving over a folder", [&] { run.save(over_a_folder); }, over_a_folder},
      {"loading a folder", [&] { run.load(over_a_folder); }, over_a_folder},
  };
  const Bytes before = run.encode();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.act();
      ADD_FAILURE() << "no error";
    } catch (const vorel::CheckpointError &e) {
      EXPECT_EQ(e.fault(), F::io) << e.what();
      // Errors of the system carry its error number besides the fault, so a caller can tell a full
      // disk from a missing folder.
      EXPECT_NE(e.system_error(), 0);
      EXPECT_NE(std::string(e.what()).find("'" + c.path + "'"), std::string::npos) << e.what();
    }
    // A failed load must leave the object unchanged just as a failed save must; the one encoding
    // taken before the loop serves all the cases.
    EXPECT_EQ(run.encode(), before);
  }
  // Saving over a folder must not have removed or replaced it, even though a save normally
  // replaces what stands at its path.
  EXPECT_TRUE(fs::is_directory(over_a_folder));
  const std::vector<std::string> left{"a-file", "a-folder"};
  std::vector<std::string> names = scratch.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, left) << "a temporary file was left behind";
}

TEST(CheckpointFile, AnEmptyOrForeignFileIsRefusedByName) {
  const Scratch scratch;
  ckrun::Run<float> run(tribe_of(4), 2);
  { std::ofstream empty(scratch.path("empty")); }
  std::ofstream(scratch.path("text")) << "generation 12, best 0.99\n";
  // The empty file ends before any field and counts as cut short. The text is long enough to be
  // read but does not begin with the magic.
  const struct {
    const char *name;
    F fault;
  } files[] = {{"empty", F::truncated}, {"text", F::not_a_checkpoint}};
  for (const auto &f : files) {
    try {
      run.load(scratch.path(f.name));
      ADD_FAILURE() << f.name << " loaded";
    } catch (const vorel::CheckpointError &e) {
      EXPECT_EQ(e.fault(), f.fault) << e.what();
      EXPECT_NE(std::string(e.what()).find(scratch.path(f.name)), std::string::npos);
    }
  }
}

// --- Resuming in a new process ------------------------------------------------

#if !defined(_WIN32)
/// Runs the resume program with `arguments` and returns what it printed.
std::string resume_program(const std::string &arguments) {
  // The program's path is quoted for the shell but `arguments` go in as they are, so callers have
  // to quote paths inside them.
  const std::string command = std::string("'") + VOREL_CHECKPOINT_RESUME + "' " + arguments;
  std::FILE *out = popen(command.c_str(), "r");
  if (out == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    return {};
  }
  std::string printed;
  char buffer[256];
  // Collects the output in pieces of up to 255 characters until the program closes its end;
  // waiting for its exit first could block if it still had output to write.
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
    printed += buffer;
  }
  // An exit status other than 0, for wrong arguments or an exception, is reported here even when
  // the caller ignores the text.
  EXPECT_EQ(pclose(out), 0) << command;
  return printed;
}
#endif

TEST(CheckpointResume, ARunSavedByOneProcessContinuesExactlyInAnother) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows build is compared with the Linux one by .ci/windows.sh";
#else
  const Scratch scratch;
  for (const char *workload : {"tribe-float", "tribe-double", "tribes-float", "tribes-double"}) {
    ckrun::Settings s;
    bool doubles = false;
    ASSERT_TRUE(ckrun::workload(workload, s, doubles));
    // The expected line is computed in this process: 7 generations, then a record of 9 more. The
    // program prints its digest with a line end, so one is added here.
    const std::string straight = (doubles ? ckrun::straight<double>(s, ckrun::saved_seed, 7, 9)
                                          : ckrun::straight<float>(s, ckrun::saved_seed, 7, 9))
                                     .digest() +
                                 "\n";
    // Exactly one of the two processes is kept to a single thread, first the resuming and then the
    // saving one. For the workloads of a single tribe the word changes nothing, as there are no
    // workers.
    for (const char *saving : {"", " one-thread"}) {
      const char *resuming = *saving == '\0' ? " one-thread" : "";
      SCOPED_TRACE(std::string(workload) +
                   (*saving ? ", saved on one thread" : ", resumed on one"));
      const std::string path = scratch.path(std::string(workload) + ".ckpt");
      // Saving prints nothing; the call still checks the exit status. The second round writes over
      // the checkpoint of the first.
      resume_program(std::string("save ") + workload + " 7 '" + path + "'" + saving);
      EXPECT_EQ(resume_program(std::string("resume ") + workload + " '" + path + "' 9" + resuming),
                straight);
    }
  }
#endif
}

// --- Periodic checkpoints -----------------------------------------------------

/// The system's file operations, with every rename over the checkpoint
/// counted and a failure to create a file when asked.
std::atomic<int> replaced{0};
// Global because the file operations are plain function pointers and cannot carry data. A test
// that sets it has to clear it again for the tests that follow.
std::atomic<bool> refuse_create{false};
int counted_replace(const char *from, const char *to) {
  ++replaced;
  return vorel::detail::system_file_ops().replace(from, to);
}
int refusing_create(const char *path, int *fd) {
  // Returns the error number for a full disk without touching the file system, so a failed save
  // can be tested on any machine.
  return refuse_create ? ENOSPC : vorel::detail::system_file_ops().create(path, fd);
}
vorel::detail::FileOps counting_ops() {
  vorel::detail::FileOps ops = vorel::detail::system_file_ops();
  ops.replace = counted_replace;
  ops.create = refusing_create;
  return ops;
}

template <class Engine>
bool run_counted(Engine &engine, float target, int most, const vorel::CheckpointPolicy &policy) {
  // The count starts afresh, so after the call `replaced` is the number of checkpoints that this
  // one run put in place.
  replaced = 0;
  return vorel::detail::run_with_checkpoints(engine, target, most, policy, counting_ops());
}

// Loads the file into an object of its own, so `s` has to describe the run that saved it. This
// also overwrites the calling thread's generator, which callers must allow for.
int saved_generations(const std::string &path, const ckrun::Settings &s) {
  ckrun::Run<float> loaded(s, 1);
  loaded.load(path);
  return loaded.population() ? loaded.population()->get_generations()
                             : loaded.population_mt()->get_generations();
}

TEST(CheckpointPolicy, SavesEveryGGenerationsAndAtTheEndOfTheRunWhichIsRunsOwn) {
  const Scratch scratch;
  for (int tribes : {0, 3}) {
    ckrun::Settings s = tribe_of(20);
    s.tribes = tribes;
    SCOPED_TRACE(tribes == 0 ? "Population" : "PopulationMT");
    vorel::CheckpointPolicy policy;
    policy.path = scratch.path("every5.ckpt");
    policy.every_generations = 5;

    ckrun::Run<float> checkpointed(s, 8);
    ckrun::Run<float> plain(s, 8);
    // A tribe draws from the calling thread's generator: both runs start
    // from the same state of it.
    auto &generator = vorel::detail::current_source.generator;
    const auto run_both = [&](float target, int most) {
      // Copied at each call, because loading a checkpoint between two calls leaves the generator
      // in another state.
      const vorel::detail::Xoshiro256 start = generator;
      bool reached = false;
      if (tribes == 0) {
        reached = run_counted(*checkpointed.population(), target, most, policy);
        // Puts the generator back to where the first run found it, so the plain run sees the same
        // draws. Without this the two would differ even if checkpoints had no influence.
        generator = start;
        EXPECT_EQ(plain.population()->run(target, most), reached);
      } else {
        reached = run_counted(*checkpointed.population_mt(), target, most, policy);
        generator = start;
        EXPECT_EQ(plain.population_mt()->run(target, most), reached);
      }
      // The encodings cover the generator too, so a save that used up a draw would show here.
      EXPECT_EQ(checkpointed.encode(), plain.encode()) << "the runs differ";
      return reached;
    };
    EXPECT_FALSE(run_both(2.0f, 23));
    EXPECT_EQ(replaced, 5) << "at 5, 10, 15, 20 and the end, 23";
    EXPECT_EQ(saved_generations(policy.path, s), 23);

    // Takes the count from 23 to 25, a multiple of 5 and the end of the run at once, which must
    // give one save and not two.
    EXPECT_FALSE(run_both(2.0f, 2));
    EXPECT_EQ(replaced, 1) << "at 25, which is the end as well";
    // The best score already meets a target of 0, so no cycle runs. With nothing new to keep, the
    // file is left alone; the same holds for a run of 0 generations.
    EXPECT_TRUE(run_both(0.0f, 10));
    EXPECT_EQ(replaced, 0) << "the target was met before any cycle";
    EXPECT_FALSE(run_both(2.0f, 0));
    EXPECT_EQ(replaced, 0);
  }
}

TEST(CheckpointPolicy, SavesEachCycleWhenTheTimeIsShorterThanACycle) {
  const Scratch scratch;
  ckrun::Run<float> run(tribe_of(20), 8);
  vorel::CheckpointPolicy policy;
  policy.path = scratch.path("often.ckpt");
  // Less time than any cycle takes, so a save is due after each. The sixth falls together with the
  // end of the run, hence 6 replacements and not 7.
  policy.every_seconds = 1e-12;
  run_counted(*run.population(), 2.0f, 6, policy);
  EXPECT_EQ(replaced, 6);
  EXPECT_EQ(saved_generations(policy.path, tribe_of(20)), 6);
}

// Set by fitness on its 30th call since the run began, in the middle of the
// second cycle, as a signal handler would set it.
std::atomic<bool> stop{false};
std::atomic<int> scored{0};
float stopping_score(float *c) {
  // A cycle scores 20 chromosomes, so call 30 comes halfway through the second one. The equality
  // sets the flag once and leaves it to the test to clear it.
  if (++scored == 30) {
    stop = true;
  }
  return ckrun::residual(c);
}

TEST(CheckpointPolicy, AStopFlagEndsTheRunAfterTheCycleInProgressWithASave) {
  const Scratch scratch;
  vorel::srand(4);
  vorel::Population<float> tribe(20, 4, stopping_score, ckrun::nudge_gene<float>,
                                 ckrun::random_gene<float>, nullptr, nullptr, nullptr);
  vorel::CheckpointPolicy policy;
  policy.path = scratch.path("stopped.ckpt");
  policy.stop = &stop;
  // Reset after the tribe is built, since the constructor has already scored its chromosomes and
  // those calls must not count.
  scored = 0;
  stop = false;
  EXPECT_FALSE(run_counted(tribe, 2.0f, 100, policy));
  EXPECT_EQ(tribe.get_generations(), 2) << "the cycle in progress completes";
  // The only save is that of the stop: no interval is given in this policy, so the flag by itself
  // has to lead to one.
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(saved_generations(policy.path, tribe_of(20)), 2);

  // The flag is still set from the run before. The run ends before its first cycle, so there is
  // nothing new to save.
  EXPECT_FALSE(run_counted(tribe, 2.0f, 100, policy));
  EXPECT_EQ(tribe.get_generations(), 2) << "a run that starts stopped runs nothing";
  EXPECT_EQ(replaced, 0);
}

TEST(CheckpointPolicy, AFailedSaveEndsTheRunKeepingTheCyclesAndTheLastCheckpoint) {
  const Scratch scratch;
  ckrun::Run<float> run(tribe_of(20), 8);
  vorel::CheckpointPolicy policy;
  policy.path = scratch.path("full.ckpt");
  policy.every_generations = 2;
  // Leaves a good checkpoint of generation 4, whose bytes are kept to be compared after the
  // failure.
  run_counted(*run.population(), 2.0f, 4, policy);
  const Bytes kept = contents(policy.path);
  // The next save is due at generation 6 and fails there, which ends the run two cycles before its
  // limit.
  refuse_create = true;
  try {
    run_counted(*run.population(), 2.0f, 4, policy);
    ADD_FAILURE() << "the save did not fail";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.system_error(), ENOSPC) << e.what();
  }
  refuse_create = false;
  // The two cycles that ran before the failed save stay in memory, so a caller can free some space
  // and save or go on from generation 6.
  EXPECT_EQ(run.population()->get_generations(), 6);
  // The file on disk is still the one of generation 4: the failure came while creating the
  // temporary file, before anything replaced the checkpoint.
  EXPECT_EQ(contents(policy.path), kept);
}

} // namespace

namespace {

// The search settings travel in the file: a tribe built anew, with none of
// them set, continues from the checkpoint exactly as the one that saved it.
float search_cost(float *c) { return c[0] * c[0] + c[1] * c[1]; }
// Hundredths from -10 to 10: the remainder runs from 0 to 2000.
float search_gene() { return static_cast<float>(vorel::rand() % 2001 - 1000) / 100.0f; }
// A step of at most 0.1 either way, in thousandths.
float search_step(float g) { return g + static_cast<float>(vorel::rand() % 201 - 100) / 1000.0f; }

// Runs the cycles and writes down the scores after each, so two runs are compared along the way
// and not just at their end.
std::vector<float> search_trace(vorel::Population<float> &tribe, int cycles) {
  std::vector<float> trace;
  for (int g = 0; g < cycles; ++g) {
    tribe.cycle();
    for (int i = 0; i < tribe.get_size(); ++i) {
      trace.push_back(tribe.get_score(i));
    }
    trace.push_back(tribe.get_best_score());
    trace.push_back(tribe.get_all_time_best_score());
  }
  // A last draw shows whether both runs left the generator in the same place. It costs a number
  // itself, so both sides of a comparison have to go through this function.
  trace.push_back(static_cast<float>(vorel::rand()));
  return trace;
}

TEST(CheckpointResume, SearchSettingsAreSavedAndContinueExactly) {
  struct Case {
    const char *what;
    vorel::Settings settings;
  };
  // Between them the two cases use both selection methods, with and without elites and with and
  // without re-scoring; settings that are not named keep their defaults.
  vorel::Settings tournament_elite_min;
  tournament_elite_min.selection = vorel::tournament(3);
  tournament_elite_min.objective = vorel::Objective::minimise;
  tournament_elite_min.elites = 2;
  vorel::Settings ranked;
  ranked.selection = vorel::linear_rank(1.5);
  ranked.objective = vorel::Objective::minimise;
  ranked.rescore_unchanged = false;
  const Case cases[] = {{"tournament, elites, minimise", tournament_elite_min},
                        {"linear rank, minimise, no re-scoring", ranked}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vorel::srand(404);
    vorel::Population<float> saved(20, 2, search_cost, search_step, search_gene, nullptr, nullptr,
                                   nullptr);
    saved.set_settings(c.settings);
    saved.set_mutation_rate(0.3f);
    // Called to move the tribe on by 4 cycles; the trace is not needed. The draw at its end comes
    // before the save and is therefore part of the saved state.
    search_trace(saved, 4);
    const std::vector<unsigned char> bytes = vorel::encode_checkpoint(saved);
    const std::vector<float> straight = search_trace(saved, 6);

    vorel::srand(9);
    // None of the settings, nor the mutation rate of 0.3, is given to this tribe. It starts from
    // another seed as well, so what agrees below was carried by the file.
    vorel::Population<float> resumed(20, 2, search_cost, search_step, search_gene, nullptr, nullptr,
                                     nullptr);
    vorel::decode_checkpoint(resumed, bytes.data(), bytes.size());
    // Checked directly too, so that a setting which was lost is named here and not merely seen as
    // a trace that drifts apart.
    EXPECT_EQ(resumed.get_settings().objective, c.settings.objective);
    EXPECT_EQ(resumed.get_settings().elites, c.settings.elites);
    EXPECT_EQ(search_trace(resumed, 6), straight);
  }
}

} // namespace
