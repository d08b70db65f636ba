// Prints the digest of each island run of digest_run.hpp on one process:
// islands_digest THREADS [--save-at G PREFIX | --resume PREFIX | --mirror].
// The MPI program prints the same lines for the same runs on any number of
// ranks. --mirror runs the composed runs instead: per run and side, the
// digest of every island's chromosomes after every generation (with the
// checkpoint options too), then the side run by its stop rules.
#include "digest_run.hpp"

#include <vorel/checkpoint.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

// Runs the bit genes with the islands and migration of the first run in the list, here the ring.
// Genes are added as bool, one byte each; Digest hashes the bytes of the type it is given, so
// another type would change the printed value.
void run_bits(int threads, const digest::Checkpointing &ck) {
  const digest::Run run = digest::runs().front();
  vorel::Islands<bool> isles(digest::seed, run.islands, digest::chromosomes, digest::bits,
                             digest::ones, digest::flip, digest::any_bit, nullptr, nullptr, nullptr,
                             run.migration, nullptr, threads);
  if (!ck.resume_prefix.empty()) {
    vorel::load_checkpoint(isles, ck.resume_prefix + ".bits");
  }
  digest::Digest d;
  d.add_step(isles);
  // Starts at the generation the islands are in, so a resumed run does only the cycles left and
  // ends at the same generation as an unbroken one.
  for (int g = isles.get_generations(); g < digest::generations; ++g) {
    isles.cycle();
    // After cycle(), g + 1 is the number of generations done. The default save_at of -1 never
    // matches.
    if (g + 1 == ck.save_at) {
      vorel::save_checkpoint(isles, ck.save_prefix + ".bits");
      // Restarting the digest here, before add_step, makes the saved state its first entry, just
      // as a resumed run begins with the state it loaded. With --save-at 10 both cover the states
      // after generations 10 to 40.
      d = digest::Digest{};
    }
    d.add_step(isles);
  }
  for (int i = 0; i < digest::bits; ++i) {
    d.add(isles.get_all_time_best()[i]);
  }
  // Nine significant digits are enough to tell any two float values apart.
  std::printf("bits %s best %.9g\n", d.hex().c_str(),
              static_cast<double>(isles.get_all_time_best_score()));
}

void run_all(int threads, const digest::Checkpointing &ck) {
  for (const digest::Run &run : digest::runs()) {
    vorel::Islands<float> isles(digest::seed, run.islands, digest::chromosomes, digest::genes,
                                digest::score, digest::nudge, digest::any_gene, nullptr, nullptr,
                                nullptr, run.migration, digest::vary, threads);
    const std::string suffix = std::string(".") + run.name;
    // Loading has to precede the first add_step, or the digest would begin with the fresh islands
    // and differ from the saving run's.
    if (!ck.resume_prefix.empty()) {
      vorel::load_checkpoint(isles, ck.resume_prefix + suffix);
    }
    digest::Digest d;
    d.add_step(isles);
    for (int g = isles.get_generations(); g < digest::generations; ++g) {
      isles.cycle();
      if (g + 1 == ck.save_at) {
        vorel::save_checkpoint(isles, ck.save_prefix + suffix);
        d = digest::Digest{};
      }
      d.add_step(isles);
    }
    // The steps add only scores and island numbers, so the best chromosome's genes are added at
    // the end.
    const float *best = isles.get_all_time_best();
    for (int i = 0; i < digest::genes; ++i) {
      d.add(best[i]);
    }
    std::printf("%s %s best %.9g\n", run.name, d.hex().c_str(),
                static_cast<double>(isles.get_all_time_best_score()));
  }
  run_bits(threads, ck);
}

void run_mirror(int threads, const digest::Checkpointing &ck) {
  for (const digest::Run &run : digest::runs()) {
    for (const digest::Side &side : digest::sides()) {
      // Called twice per side, so the run by stop rules starts from the same seed and settings,
      // untouched by the cycles of the stepped one.
      const auto build = [&] {
        return vorel::Islands<float>(digest::seed, run.islands, digest::chromosomes, digest::genes,
                                     digest::composed_callbacks(side), run.migration,
                                     digest::composed_configure(side), threads);
      };
      vorel::Islands<float> stepped = build();
      const std::string suffix = std::string(".") + run.name + "." + side.name;
      if (!ck.resume_prefix.empty()) {
        vorel::load_checkpoint(stepped, ck.resume_prefix + suffix);
      }
      digest::Digest d;
      // Holds d by reference, so after the reset at a checkpoint it goes on with the new digest.
      // Multiplying by the side's sign turns negated scores back into costs, which lets the two
      // sides' digests match.
      const auto add_step = [&] {
        for (int i = 0; i < run.islands; ++i) {
          d.add(digest::island_digest(stepped.island(i), side.sign));
        }
        d.add(stepped.get_best_island());
        d.add(stepped.get_all_time_best_island());
      };
      add_step();
      for (int g = stepped.get_generations(); g < digest::generations; ++g) {
        stepped.cycle();
        if (g + 1 == ck.save_at) {
          vorel::save_checkpoint(stepped, ck.save_prefix + suffix);
          d = digest::Digest{};
        }
        add_step();
      }
      // Neither loads nor saves a checkpoint: its figures cover the whole run even with --resume.
      vorel::Islands<float> ruled = build();
      digest::Digest seen;
      const vorel::StopReason reason =
          ruled.run(digest::composed_rules([&](const vorel::GenerationStats &s) {
            seen.add_folded(s, side.sign);
            return true;
          }));
      std::printf("%s %s %s rules %s evaluations %lld reason %d generations %d\n", run.name,
                  side.name, d.hex().c_str(), seen.hex().c_str(), ruled.get_evaluations(),
                  static_cast<int>(reason), ruled.get_generations());
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  try {
    digest::Checkpointing ck;
    bool mirror = false;
    // Options start at 2 because argv[1] is the thread count. take() moves i past an option's
    // values: for --save-at at index 2 it leaves i at 4, and the loop goes on at 5.
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == "--mirror") {
        mirror = true;
      } else if (!ck.take(argc, argv, i)) {
        throw std::invalid_argument(std::string("unknown argument: ") + argv[i]);
      }
    }
    if (mirror) {
      run_mirror(argc > 1 ? std::atoi(argv[1]) : 1, ck);
      return 0;
    }
    run_all(argc > 1 ? std::atoi(argv[1]) : 1, ck);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 3;
  }
  return 0;
}
