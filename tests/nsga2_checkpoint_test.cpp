// Checkpoints of NSGA runs: a run resumed from a file continues exactly as
// the run that never stopped, and each way a file can be wrong is refused
// by name with the run left as it was. Files are edited at the offsets of
// the layout table in docs/checkpoint.md, independently of the engine's
// reader.
#include "support/checkpoint_file.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Nsga = vorel::Nsga2<double>;

/// What a run is built with; each field a way the object loaded into may
/// differ from the saved one.
struct Shape {
  // The tests spell out counts that follow from this default: 12 evaluations for the first
  // population and 12 more per cycle, so 12 * 13 = 156 after 12 cycles. A change here must be
  // carried into those literals.
  int population = 12;
  int length = 3;
  int objectives = 2;
  int constraints = 0;
  bool archive = false;
  bool nsga3 = false;
  bool maximise_second = false;
  // The one field that may differ between the saved run and the object loaded into: a file from
  // one scoring thread is resumed on three. A difference in another field is expected to be
  // refused.
  int threads = 1;
  float crossover_rate = 0.9f;
  // Chooses which callback build() sets, mutate for the whole child or mutate_gene_at for one
  // gene. The file records the form, so the two do not load into each other.
  bool mutate_per_child = false;
  bool refined = false;
  bool shuffled = false;
};

/// Two or three objectives of the first genes, with constraints that cut
/// the box; objective 1 negated when maximised, so that the run is the same.
vorel::MultiObjective<double> objective(const Shape &s) {
  vorel::MultiObjective<double> f;
  // The shape is captured by value, because the run keeps calling this function after the caller's
  // Shape may have gone or been changed.
  f.fitness = [s](const double *x, double *obj, double *g) {
    double tail = 0;
    for (int i = 1; i < s.length; ++i) {
      tail += x[i] * x[i];
    }
    obj[0] = x[0] * x[0] + tail;
    obj[1] = (x[0] - 2) * (x[0] - 2) + tail;
    if (s.maximise_second) {
      obj[1] = -obj[1];
    }
    // Reads x[1], so a shape with three objectives needs at least two genes.
    if (s.objectives == 3) {
      obj[2] = (x[1] + 1) * (x[1] + 1) + x[0];
    }
    for (int k = 0; k < s.constraints; ++k) {
      // A value above zero is a violation. With k = 0 the bound is x[0] <= 0.75 and with k = 1 it
      // is x[0] + x[1] <= 2.5, both inside the box of -2 to 4. The modulo keeps the gene index in
      // range when there are more constraints than genes.
      g[k] = x[0] + x[k % s.length] - 1.5 - k; // each feasible for small genes
    }
  };
  return f;
}

// Turns a shape into a run with its first population already drawn and scored. The draws come from
// the calling thread's generator, so a test that needs a repeatable run calls vorel::srand just
// before this.
std::unique_ptr<Nsga> build(const Shape &s) {
  vorel::Nsga2Settings settings;
  settings.population = s.population;
  settings.length = s.length;
  settings.senses.assign(static_cast<std::size_t>(s.objectives), vorel::Objective::minimise);
  if (s.maximise_second) {
    // Goes with the negation in objective(): maximising -v ranks the members as minimising v does.
    // Changing only one of the two would make it a different problem.
    settings.senses[1] = vorel::Objective::maximise;
  }
  settings.constraints = s.constraints;
  settings.archive = s.archive;
  settings.scoring_threads = s.threads;
  settings.crossover_rate = s.crossover_rate;
  if (s.refined) {
    settings.survival = vorel::NsgaSurvival::refined;
  }
  if (s.shuffled) {
    settings.tournament = vorel::NsgaTournament::shuffled;
  }
  const vorel::Bounds<double> box(s.length, -2, 4);
  vorel::Callbacks<double> ops;
  ops.random_gene_at = vorel::UniformInBounds<double>(box);
  ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
  if (s.mutate_per_child) {
    // The shift is drawn with vorel::rand, whose state travels in the checkpoint. A generator
    // private to this callback would not be restored by a load, and the resumed run would part
    // from the whole one.
    ops.mutate = [](double *x) { x[0] += (vorel::rand() % 11 - 5) / 10.0; };
  } else {
    ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  }
  if (s.nsga3) {
    // The four divisions give 5 directions for two objectives and 15 for three. The first number
    // is relied on later, in the expected message and in the layout of an Nsga3's file. The result
    // is handed back as a pointer to the base, so the same helpers drive both kinds of run.
    return std::make_unique<vorel::Nsga3<double>>(
        settings, vorel::das_dennis_directions(static_cast<std::size_t>(s.objectives), 4),
        objective(s), ops);
  }
  return std::make_unique<Nsga>(settings, objective(s), ops);
}

void cycles(Nsga &run, int count) {
  for (int g = 0; g < count; ++g) {
    run.cycle();
  }
}

/// Everything a caller sees of a run: its checkpoint (which holds the
/// calling thread's generator) and what loading works out again.
Bytes everything(const Nsga &run) {
  // Ranks, violations and the front are not fields of the file, so they are appended below from
  // the accessors. Comparing the encoding alone would miss a load that restored the genes but
  // worked these out wrongly.
  Bytes bytes = vorel::encode_checkpoint(run);
  for (int i = 0; i < run.size(); ++i) {
    support::put_u32(bytes, static_cast<std::uint32_t>(run.rank(i)));
    const double v = run.violation(i);
    std::uint64_t bits = 0;
    // The bit pattern is stored rather than a rounded number, so two violations count as equal
    // only when they are identical to the last bit.
    std::memcpy(&bits, &v, sizeof bits);
    support::put_u64(bytes, bits);
  }
  // No count is written before the members. Fronts of different sizes still show, because the byte
  // strings then differ in length.
  for (const int i : run.front()) {
    support::put_u32(bytes, static_cast<std::uint32_t>(i));
  }
  support::put_u64(bytes, static_cast<std::uint64_t>(run.evaluations()));
  support::put_u32(bytes, static_cast<std::uint32_t>(run.generations()));
  return bytes;
}

TEST(Nsga2Checkpoint, AResumedRunContinuesAsTheRunThatNeverStopped) {
  struct Case {
    const char *name;
    Shape shape;
  };
  // These shapes are filled in before they are copied further down: refined starts from
  // constrained, and refined_three from three. A field set here after its copy would not reach the
  // derived case.
  Shape constrained;
  constrained.constraints = 2;
  constrained.archive = true;
  constrained.maximise_second = true;
  Shape three;
  three.objectives = 3;
  three.nsga3 = true;
  three.population = 16;
  three.constraints = 1;
  Shape odd;
  odd.population = 7;
  odd.mutate_per_child = true;
  odd.archive = true;
  Shape refined = constrained;
  // Survival and tournament travel as tagged records in the extensions section, so this case takes
  // a file with such records through a save and a load.
  refined.refined = true;
  refined.shuffled = true;
  Shape refined_three = three;
  refined_three.refined = true;
  const std::vector<Case> cases = {
      {"NSGA-II", Shape{}},
      {"constraints, an archive and a maximised objective", constrained},
      {"NSGA-III with a constraint", three},
      {"an odd population mutated per child", odd},
      {"refined survival and shuffled tournaments", refined},
      {"NSGA-III with refined survival", refined_three}};
  const std::string path = ::testing::TempDir() + "nsga_resume.ckpt";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded before build(), since the constructor already draws the first population. The same
    // seed again below makes the first 6 generations of both runs identical.
    vorel::srand(41);
    const std::unique_ptr<Nsga> whole = build(c.shape);
    cycles(*whole, 14);

    vorel::srand(41);
    const std::unique_ptr<Nsga> first = build(c.shape);
    // 6 cycles before the save and 8 after the load add up to the 14 of the uninterrupted run.
    cycles(*first, 6);
    vorel::save_checkpoint(*first, path);

    // Another seed, and scoring on three threads: the file decides the run.
    Shape elsewhere = c.shape;
    elsewhere.threads = 3;
    vorel::srand(7);
    // This object starts with a population from seed 7. Anything the load failed to replace would
    // therefore differ from the whole run.
    const std::unique_ptr<Nsga> resumed = build(elsewhere);
    vorel::load_checkpoint(*resumed, path);
    EXPECT_EQ(resumed->generations(), 6);
    EXPECT_EQ(resumed->evaluations(), first->evaluations());
    cycles(*resumed, 8);
    // Both sides are encoded at this moment, with the calling thread's one generator, so its bytes
    // agree in both. That the load restored the generator shows in the genes, which the last 8
    // cycles drew from it.
    EXPECT_EQ(everything(*resumed), everything(*whole));
    if (c.shape.archive) {
      EXPECT_EQ(resumed->archive().points(), whole->archive().points());
    }
  }
  std::remove(path.c_str());
}

TEST(Nsga2Checkpoint, GenesOfOtherTypesAndTheBuiltInCrossovers) {
  vorel::Nsga2Settings s;
  s.population = 10;
  s.length = 6;
  s.senses = {vorel::Objective::maximise, vorel::Objective::maximise};
  s.crossover = vorel::Crossover::two_point;
  vorel::MultiObjective<int> f;
  f.fitness = [](const int *x, double *obj, double *) {
    // The two objectives conflict only over x[0]. The best points are (2, 6) with x[0] = 0 and (3,
    // 5) with x[0] = 1, neither dominating the other. Gene 3 counts in neither.
    obj[0] = x[0] + x[1] + x[2];
    obj[1] = 6 - x[0] - x[4] - x[5];
  };
  vorel::Callbacks<int> c;
  c.random_gene = [] { return vorel::rand() % 2; };
  // Flips the bit, so genes stay 0 or 1. This form takes and returns a gene by value, unlike the
  // mutate_gene_at used for the real-valued runs.
  c.mutate_gene = [](int bit) { return 1 - bit; };
  vorel::srand(5);
  vorel::Nsga2<int> whole(s, f, c);
  for (int g = 0; g < 9; ++g) {
    whole.cycle();
  }
  vorel::srand(5);
  vorel::Nsga2<int> first(s, f, c);
  for (int g = 0; g < 4; ++g) {
    first.cycle();
  }
  // Taken in memory straight after the fourth cycle, while the thread's generator still stands
  // where this run left it. A reseed or another run's cycle before this line would save the wrong
  // state.
  const Bytes saved = vorel::encode_checkpoint(first);
  vorel::srand(6);
  vorel::Nsga2<int> resumed(s, f, c);
  vorel::decode_checkpoint(resumed, saved.data(), saved.size());
  for (int g = 0; g < 5; ++g) {
    resumed.cycle();
  }
  EXPECT_EQ(vorel::encode_checkpoint(resumed), vorel::encode_checkpoint(whole));

  // A tribe's file is not an NSGA run's, nor the reverse.
  vorel::Population<int> tribe(
      4, 6, [](int *) { return 1.0f; }, [](int g) { return g; }, [] { return 0; }, nullptr, nullptr,
      nullptr);
  // The genes are int on both sides, so the refusal has to come from the kind of run and not from
  // the gene type.
  const Bytes tribe_file = vorel::encode_checkpoint(tribe);
  try {
    vorel::decode_checkpoint(resumed, tribe_file.data(), tribe_file.size());
    ADD_FAILURE() << "a tribe's file loaded into an NSGA run";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), vorel::CheckpointFault::wrong_kind);
    EXPECT_NE(std::string(e.what()).find("a Population"), std::string::npos) << e.what();
  }
  try {
    // The reverse direction goes through the tribe's own loading, which must also name what the
    // file holds.
    vorel::decode_checkpoint(tribe, saved.data(), saved.size());
    ADD_FAILURE() << "an NSGA run's file loaded into a tribe";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), vorel::CheckpointFault::wrong_kind);
    EXPECT_NE(std::string(e.what()).find("an NSGA run"), std::string::npos) << e.what();
  }
}

/// Where the fields of an NSGA run's checkpoint begin (docs/checkpoint.md).
struct Layout {
  // For archived_shape(), with 12 members, 3 genes, 2 objectives, 2 constraints and no directions,
  // the offsets are: archive_flag 72, direction_count 76, extensions 84, generator 88, generations
  // 120, evaluations 124, genes 132, scores 420, constraints 612, crowding 804 and archive 900.
  Layout(const Shape &s, std::size_t directions) {
    const auto n = static_cast<std::size_t>(s.population);
    const auto g = static_cast<std::size_t>(s.length);
    const auto m = static_cast<std::size_t>(s.objectives);
    const auto k = static_cast<std::size_t>(s.constraints);
    senses = 64;
    archive_flag = senses + 4 * m;
    direction_count = archive_flag + 4;
    // An 8-byte count comes first, then one double per objective for each direction. An Nsga2 has
    // no directions and leaves just the count.
    extensions = direction_count + 8 + 8 * m * directions;
    // Assumes an empty extensions section, only its 4-byte length. In a file with refined survival
    // or shuffled tournaments, this offset and the later ones would be too small.
    generator = extensions + 4;
    generations = generator + 32;
    evaluations = generations + 4;
    genes = evaluations + 8;
    scores = genes + 8 * n * g;
    constraints = scores + 8 * n * m;
    crowding = constraints + 8 * n * k;
    archive = crowding + 8 * n;
    // The size of one point, not an offset: its genes and then its objectives, 24 + 16 = 40 bytes
    // for 3 genes and 2 objectives. The points follow an 8-byte count.
    archived_point = 8 * g + 8 * m;
  }
  std::size_t senses, archive_flag, direction_count, extensions, generator, generations,
      evaluations, genes, scores, constraints, crowding, archive, archived_point;
};

void put_u32_at(Bytes &b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Lowest byte first whatever the machine's own order, so 12 becomes 0C 00 00 00. The caller
    // keeps at + 4 within the buffer, as the index is not checked.
    b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
void put_u64_at(Bytes &b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) {
    b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
void put_f64_at(Bytes &b, std::size_t at, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64_at(b, at, bits);
}
std::uint64_t u64_at(const Bytes &b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Widened before the shift: an unsigned char would be promoted to int, and shifting that by 32
    // or more is undefined.
    v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  }
  return v;
}

/// Loads `file` into `target`, expecting the refusal `fault` with
/// `message_part` in its text, and the run and the generator unchanged.
void expect_refused(Nsga &target, const Bytes &file, vorel::CheckpointFault fault,
                    const std::string &message_part) {
  // The snapshot includes the calling thread's generator, so a refused load that reseeded or drew
  // from it fails the last comparison too.
  const Bytes before = everything(target);
  try {
    vorel::decode_checkpoint(target, file.data(), file.size());
    ADD_FAILURE() << "loaded";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), fault) << e.what();
    EXPECT_NE(std::string(e.what()).find(message_part), std::string::npos) << e.what();
  }
  EXPECT_EQ(everything(target), before);
}

Shape archived_shape() {
  Shape s;
  s.constraints = 2;
  s.archive = true;
  return s;
}

TEST(Nsga2Checkpoint, EachWayAFileCanBeWrongIsRefusedAndChangesNothing) {
  const Shape shape = archived_shape();
  const Layout at(shape, 0);
  vorel::srand(3);
  const std::unique_ptr<Nsga> saved = build(shape);
  cycles(*saved, 12);
  const Bytes good = vorel::encode_checkpoint(*saved);
  // Checks the layout as well as the run: were an offset before this one wrong, the test would
  // stop here rather than edit the wrong bytes.
  ASSERT_EQ(u64_at(good, at.evaluations), 12u * 13u);
  ASSERT_GE(u64_at(good, at.archive), 2u) << "the archive cases need two points";
  using Fault = vorel::CheckpointFault;
  struct Case {
    const char *name;
    std::function<void(Bytes &)> edit;
    Fault fault;
    const char *message_part;
    bool reseal;
  };
  // Skips the 8-byte count and the first point: 900 + 8 + 40 = 948. Adding 8 * 3 passes the genes
  // and reaches that point's first objective.
  const std::size_t second_point = at.archive + 8 + at.archived_point;
  const std::vector<Case> cases = {
      {"truncated", [](Bytes &b) { b.resize(b.size() - 9); }, Fault::truncated, "truncated", false},
      {"another kind", [](Bytes &b) { put_u32_at(b, 12, 2); }, Fault::wrong_kind, "a PopulationMT",
       true},
      {"another gene type", [](Bytes &b) { put_u32_at(b, 24, 2); }, Fault::gene_type,
       "signed integers", true},
      {"the checksum", [](Bytes &b) { b[40] ^= 1; }, Fault::checksum, "CRC-32", false},
      {"a mutation form past 2", [](Bytes &b) { put_u32_at(b, 56, 7); }, Fault::bad_value,
       "mutation form 7", true},
      {"an unknown setting",
       [&](Bytes &b) {
         // The section's length is set before its bytes are inserted. The record is a 4-byte tag,
         // a 4-byte size and the value, here tag 9, size 4 and value 1, 12 bytes in all. After the
         // insertion the offsets beyond the section no longer fit this buffer.
         put_u32_at(b, at.extensions, 12);
         const Bytes record = {9, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(at.extensions + 4), record.begin(),
                  record.end());
       },
       Fault::unknown_setting, "unknown setting tag 9", true},
      {"a survival record of 8 bytes",
       [&](Bytes &b) {
         // 8 bytes of tag and size plus 8 of value make 16. The section is well formed, so the
         // fault lies in the record's own size.
         put_u32_at(b, at.extensions, 16);
         const Bytes record = {1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(at.extensions + 4), record.begin(),
                  record.end());
       },
       Fault::bad_setting, "the survival has 8 bytes instead of 4", true},
      {"a tournament no run has",
       [&](Bytes &b) {
         // Tag and size are right, so the value 7 is compared with the object's setting and
         // refused as a difference between runs.
         put_u32_at(b, at.extensions, 12);
         const Bytes record = {2, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(at.extensions + 4), record.begin(),
                  record.end());
       },
       Fault::run_settings, "its tournament is 7, and this object's 0", true},
      {"a survival record twice",
       [&](Bytes &b) {
         // Two records of 12 bytes. They are identical, and the repetition alone is refused,
         // before the survival is compared with the object's.
         put_u32_at(b, at.extensions, 24);
         const Bytes record = {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
         for (int twice = 0; twice < 2; ++twice) {
           b.insert(b.begin() + static_cast<std::ptrdiff_t>(at.extensions + 4), record.begin(),
                    record.end());
         }
       },
       Fault::bad_setting, "tag 1 given twice", true},
      {"a generator of zeros",
       [&](Bytes &b) {
         for (std::size_t i = 0; i < 32; ++i) {
           b[at.generator + i] = 0;
         }
       },
       Fault::bad_value, "all zeros", true},
      {"a negative generation count", [&](Bytes &b) { put_u32_at(b, at.generations, 0xFFFFFFFFu); },
       Fault::bad_value, "negative generation count", true},
      {"an evaluation count no run makes",
       [&](Bytes &b) { put_u64_at(b, at.evaluations, 12 * 13 + 1); }, Fault::bad_value,
       "evaluations after 12 generations", true},
      {"a crowding distance of NaN",
       [&](Bytes &b) { put_f64_at(b, at.crowding + std::size_t{8} * 5, std::nan("")); },
       Fault::bad_value, "crowding distance of chromosome 5", true},
      {"a negative crowding distance", [&](Bytes &b) { put_f64_at(b, at.crowding, -0.5); },
       Fault::bad_value, "crowding distance of chromosome 0", true},
      {"an archive of more points than the file holds",
       [&](Bytes &b) { put_u64_at(b, at.archive, 1u << 30); }, Fault::malformed,
       "inside the archive", true},
      {"an archived point of NaN",
       [&](Bytes &b) { put_f64_at(b, second_point + std::size_t{8} * 3, std::nan("")); },
       Fault::bad_value, "archived point 1", true},
      {"an archived point twice",
       [&](Bytes &b) {
         // Copies bytes 908 to 947 over 948 to 987, so the count stays right and each point is
         // valid by itself.
         std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at.archive + 8), at.archived_point,
                     b.begin() + static_cast<std::ptrdiff_t>(second_point));
       },
       Fault::bad_value, "archived point 1", true},
      {"bytes past the archive", [](Bytes &b) { b.insert(b.end() - 4, 3, 0); }, Fault::malformed,
       "left over after the archive", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each edit gets a fresh copy, so no case builds on the damage of an earlier one.
    Bytes file = good;
    c.edit(file);
    // Without a new checksum an edited file would be refused for that first and never reach the
    // check under test. The truncated and checksum cases go in unsealed because that is what they
    // exercise.
    if (c.reseal) {
      support::reseal(file);
    }
    vorel::srand(900);
    const std::unique_ptr<Nsga> target = build(shape);
    // Leaves the target at generation 2 with genes from another seed, while the file is at 12, so
    // even a partial load would be visible.
    cycles(*target, 2);
    expect_refused(*target, file, c.fault, c.message_part);
  }
}

TEST(Nsga2Checkpoint, AnObjectBuiltForAnotherRunRefusesTheFile) {
  using Fault = vorel::CheckpointFault;
  struct Case {
    const char *name;
    // Applied to the object loaded into. The file stays the same throughout, so a message names
    // the changed value where it speaks of this object.
    std::function<void(Shape &)> change;
    Fault fault;
    const char *message_part;
  };
  const std::vector<Case> cases = {
      {"more chromosomes", [](Shape &s) { s.population = 14; }, Fault::shape, "14 chromosomes"},
      {"more genes", [](Shape &s) { s.length = 4; }, Fault::shape, "4 genes"},
      {"another number of objectives", [](Shape &s) { s.objectives = 3; }, Fault::shape,
       "3 objectives"},
      {"another number of constraints", [](Shape &s) { s.constraints = 1; }, Fault::shape,
       "1 constraints"},
      {"an objective of the other sense", [](Shape &s) { s.maximise_second = true; },
       Fault::run_settings, "sense of objective 1"},
      {"another crossover rate", [](Shape &s) { s.crossover_rate = 0.8f; }, Fault::run_settings,
       "crossover rate"},
      {"another mutation callback", [](Shape &s) { s.mutate_per_child = true; }, Fault::callbacks,
       "mutate_gene_at, and this object with mutate"},
      {"no archive", [](Shape &s) { s.archive = false; }, Fault::run_settings, "archive flag"},
      {"an Nsga3", [](Shape &s) { s.nsga3 = true; }, Fault::run_settings,
       "saved by an Nsga2, and this object is an Nsga3 with 5 reference directions"},
      {"refined survival", [](Shape &s) { s.refined = true; }, Fault::run_settings,
       "its survival is 0, and this object's 1"},
      {"shuffled tournaments", [](Shape &s) { s.shuffled = true; }, Fault::run_settings,
       "its tournament is 0, and this object's 1"},
  };
  const Shape shape = archived_shape();
  vorel::srand(3);
  const std::unique_ptr<Nsga> saved = build(shape);
  cycles(*saved, 3);
  const Bytes file = vorel::encode_checkpoint(*saved);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Shape other = shape;
    c.change(other);
    const std::unique_ptr<Nsga> target = build(other);
    expect_refused(*target, file, c.fault, c.message_part);
  }
  // An Nsga3's file into an Nsga3 of other directions.
  Shape three = shape;
  three.nsga3 = true;
  const std::unique_ptr<Nsga> nsga3 = build(three);
  const Bytes three_file = vorel::encode_checkpoint(*nsga3);
  Bytes other_directions = three_file;
  // Overwrites the first coordinate of the first direction, at byte 84, past the count at 76. The
  // count remains 5, so only the values can give the difference away.
  put_f64_at(other_directions, Layout(three, 5).direction_count + 8, 0.5);
  support::reseal(other_directions);
  expect_refused(*build(three), other_directions, Fault::run_settings,
                 "reference directions differ");
}

TEST(Nsga2Checkpoint, ARunAtTheLargestGenerationCountLoadsAndRefusesToCycle) {
  const Shape shape;
  const Layout at(shape, 0);
  vorel::srand(8);
  const std::unique_ptr<Nsga> saved = build(shape);
  Bytes file = vorel::encode_checkpoint(*saved);
  put_u32_at(file, at.generations, INT_MAX);
  // The evaluation count must agree with the generation count or the load is refused: 12 *
  // 2147483648 = 25769803776. The 1 is added in 64 bits, since INT_MAX + 1 overflows an int.
  put_u64_at(file, at.evaluations, 12 * (std::uint64_t{INT_MAX} + 1));
  support::reseal(file);
  const std::unique_ptr<Nsga> target = build(shape);
  vorel::decode_checkpoint(*target, file.data(), file.size());
  EXPECT_EQ(target->generations(), INT_MAX);
  const Bytes loaded = everything(*target);
  EXPECT_THROW(target->cycle(), std::overflow_error);
  // The overflow must be noticed before the cycle draws a random number or touches a member, or
  // this comparison fails.
  EXPECT_EQ(everything(*target), loaded);
}

TEST(Nsga2Checkpoint, ALoadFromTheRunsOwnCallbackIsRefused) {
  vorel::srand(2);
  const std::unique_ptr<Nsga> donor = build(Shape{});
  const Bytes file = vorel::encode_checkpoint(*donor);
  Nsga *self = nullptr;
  bool refused = false;
  vorel::Nsga2Settings s;
  // These settings repeat those of Shape{}, from which the donor is built. A difference would make
  // the load at the end fail for its settings.
  s.population = 12;
  s.length = 3;
  s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
  vorel::MultiObjective<double> f = objective(Shape{});
  // Copied out before f.fitness is replaced. Calling f.fitness from inside the new function would
  // be endless recursion.
  const auto plain = f.fitness;
  f.fitness = [&](const double *x, double *obj, double *g) {
    // While the constructor scores the first population, self is still null and no load is tried.
    // Once one has been refused, later calls only score.
    if (self != nullptr && !refused) {
      try {
        vorel::decode_checkpoint(*self, file.data(), file.size());
      } catch (const std::logic_error &) {
        refused = true;
      }
    }
    plain(x, obj, g);
  };
  const vorel::Bounds<double> box(3, -2, 4);
  vorel::Callbacks<double> ops;
  ops.random_gene_at = vorel::UniformInBounds<double>(box);
  ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
  ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  Nsga run(s, f, ops);
  // Set only after construction, so the load is tried from within cycle(). The callback holds
  // references to locals declared before run, which therefore outlive it.
  self = &run;
  run.cycle();
  EXPECT_TRUE(refused);
  EXPECT_EQ(run.generations(), 1);
  // Between cycles the same load goes through.
  vorel::decode_checkpoint(run, file.data(), file.size());
  // The donor was encoded before its first cycle, so a successful load takes the count back from 1
  // to 0.
  EXPECT_EQ(run.generations(), 0);
}

} // namespace
