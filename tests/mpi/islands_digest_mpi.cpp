// Prints the digest of each island run of digest_run.hpp spread over the MPI
// ranks it runs on, the same lines as islands_digest:
//   mpirun -np R islands_digest_mpi [--threads N] [--save-at G PREFIX |
//                                   --resume PREFIX | --mirror] [FAULT]
// --mirror prints the composed runs' lines, as islands_digest does.
// FAULT makes one rank misbehave, for the fault tests:
//   --throw-on-rank R --after K   fitness throws on rank R from its K-th call
//   --exit-on-rank R --after K    rank R leaves without finalising MPI
//   --kill-on-rank R --after K    rank R kills itself with SIGKILL
//   --other-seed-on-rank R        rank R builds its islands from another seed
//   --observer-throws-on-rank R   (with --mirror) the observer throws on rank R
//                                 after generation K
//   --other-rules-on-rank R       (with --mirror) rank R passes another budget
//   --minimise-last-island        (with --mirror) configure leaves the last
//                                 island minimising and the others not
// Rank 0 reports an error once on stderr; every rank that sees it exits with 3.
#include "digest_run.hpp"

#include <vorel/mpi.hpp>

#include <mpi.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
  int threads = 1;
  bool mirror = false;
  std::string fault;
  int fault_rank = -1;
  long after = 1;
  digest::Checkpointing checkpointing;
};

Options options;
int my_rank = 0;
std::atomic<long> calls{0};

float faulty_score(float *x) {
  if (my_rank == options.fault_rank && ++calls >= options.after) {
    if (options.fault == "--throw-on-rank") {
      throw std::runtime_error("fitness failed on purpose on rank " + std::to_string(my_rank));
    }
    if (options.fault == "--exit-on-rank") {
      std::_Exit(9);
    }
    if (options.fault == "--kill-on-rank") {
      std::raise(SIGKILL);
    }
  }
  return digest::score(x);
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (o.checkpointing.take(argc, argv, i)) {
      continue;
    }
    if (a == "--mirror") {
      o.mirror = true;
    } else if (a == "--minimise-last-island") {
      o.fault = a;
    } else if (a == "--threads" && has_value) {
      o.threads = std::atoi(argv[++i]);
    } else if (a == "--after" && has_value) {
      o.after = std::atol(argv[++i]);
    } else if ((a == "--throw-on-rank" || a == "--exit-on-rank" || a == "--kill-on-rank" ||
                a == "--other-seed-on-rank" || a == "--observer-throws-on-rank" ||
                a == "--other-rules-on-rank") &&
               has_value) {
      o.fault = a;
      o.fault_rank = std::atoi(argv[++i]);
    } else {
      throw std::invalid_argument("unknown argument: " + a);
    }
  }
  return o;
}

void run_bits() {
  const digest::Run run = digest::runs().front();
  vorel::mpi::Islands<bool> isles(MPI_COMM_WORLD, digest::seed, run.islands, digest::chromosomes,
                                  digest::bits, digest::ones, digest::flip, digest::any_bit,
                                  nullptr, nullptr, nullptr, run.migration, nullptr,
                                  options.threads);
  const digest::Checkpointing &ck = options.checkpointing;
  if (!ck.resume_prefix.empty()) {
    isles.load_checkpoint(ck.resume_prefix + ".bits");
  }
  digest::Digest d;
  d.add_step(isles);
  for (int g = isles.get_generations(); g < digest::generations; ++g) {
    isles.cycle();
    if (g + 1 == ck.save_at) {
      isles.save_checkpoint(ck.save_prefix + ".bits");
      d = digest::Digest{};
    }
    d.add_step(isles);
  }
  for (bool gene : isles.all_time_best()) {
    d.add(gene);
  }
  if (my_rank == 0) {
    std::printf("bits %s best %.9g\n", d.hex().c_str(),
                static_cast<double>(isles.get_all_time_best_score()));
  }
}

void run_all() {
  const bool other_seed = options.fault == "--other-seed-on-rank" && my_rank == options.fault_rank;
  for (const digest::Run &run : digest::runs()) {
    vorel::mpi::Islands<float> isles(MPI_COMM_WORLD, digest::seed + (other_seed ? 1 : 0),
                                     run.islands, digest::chromosomes, digest::genes, faulty_score,
                                     digest::nudge, digest::any_gene, nullptr, nullptr, nullptr,
                                     run.migration, digest::vary, options.threads);
    const digest::Checkpointing &ck = options.checkpointing;
    const std::string suffix = std::string(".") + run.name;
    if (!ck.resume_prefix.empty()) {
      isles.load_checkpoint(ck.resume_prefix + suffix);
    }
    digest::Digest d;
    d.add_step(isles);
    for (int g = isles.get_generations(); g < digest::generations; ++g) {
      isles.cycle();
      if (g + 1 == ck.save_at) {
        isles.save_checkpoint(ck.save_prefix + suffix);
        d = digest::Digest{};
      }
      d.add_step(isles);
    }
    for (float gene : isles.all_time_best()) {
      d.add(gene);
    }
    if (my_rank == 0) {
      std::printf("%s %s best %.9g\n", run.name, d.hex().c_str(),
                  static_cast<double>(isles.get_all_time_best_score()));
    }
  }
  run_bits();
}

// The digest of every island's chromosomes, each from the rank that holds it.
void add_islands(digest::Digest &d, vorel::mpi::Islands<float> &isles, float sign) {
  std::vector<std::uint64_t> mine(static_cast<std::size_t>(isles.get_island_count()), 0);
  for (int i = isles.first_island(); i < isles.first_island() + isles.local_island_count(); ++i) {
    mine[static_cast<std::size_t>(i)] = digest::island_digest(isles.island(i), sign);
  }
  std::vector<std::uint64_t> all(mine.size());
  MPI_Allreduce(mine.data(), all.data(), static_cast<int>(mine.size()), MPI_UINT64_T, MPI_SUM,
                MPI_COMM_WORLD);
  for (std::uint64_t one : all) {
    d.add(one);
  }
  d.add(isles.get_best_island());
  d.add(isles.get_all_time_best_island());
}

// The same count on every rank, or the run fails.
void expect_everywhere(long long evaluations) {
  long long lowest = 0;
  long long highest = 0;
  MPI_Allreduce(&evaluations, &lowest, 1, MPI_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&evaluations, &highest, 1, MPI_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
  if (lowest != highest) {
    throw std::runtime_error("the ranks count different evaluations");
  }
}

void run_mirror() {
  const bool here = my_rank == options.fault_rank;
  const bool throws = options.fault == "--observer-throws-on-rank" && here;
  const bool other_rules = options.fault == "--other-rules-on-rank" && here;
  const bool mixed = options.fault == "--minimise-last-island";
  for (const digest::Run &run : digest::runs()) {
    for (const digest::Side &side : digest::sides()) {
      const auto configure = digest::composed_configure(side);
      const int last = run.islands - 1;
      const auto build = [&] {
        return std::make_unique<vorel::mpi::Islands<float>>(
            MPI_COMM_WORLD, digest::seed, run.islands, digest::chromosomes, digest::genes,
            digest::composed_callbacks(side), run.migration,
            [&](int island, vorel::Population<float> &t) {
              configure(island, t);
              if (mixed && island == last) {
                t.set_objective(side.objective == vorel::Objective::minimise
                                    ? vorel::Objective::maximise
                                    : vorel::Objective::minimise);
              }
            },
            options.threads);
      };
      const auto stepped = build();
      const digest::Checkpointing &ck = options.checkpointing;
      const std::string suffix = std::string(".") + run.name + "." + side.name;
      if (!ck.resume_prefix.empty()) {
        stepped->load_checkpoint(ck.resume_prefix + suffix);
      }
      digest::Digest d;
      add_islands(d, *stepped, side.sign);
      for (int g = stepped->get_generations(); g < digest::generations; ++g) {
        stepped->cycle();
        if (g + 1 == ck.save_at) {
          stepped->save_checkpoint(ck.save_prefix + suffix);
          d = digest::Digest{};
        }
        add_islands(d, *stepped, side.sign);
      }
      const auto ruled = build();
      digest::Digest seen;
      vorel::StopRules rules = digest::composed_rules([&](const vorel::GenerationStats &s) {
        if (throws && s.generation >= options.after) {
          throw std::runtime_error("observer failed on purpose on rank " + std::to_string(my_rank));
        }
        seen.add_folded(s, side.sign);
        return true;
      });
      if (other_rules) {
        rules.max_evaluations = *rules.max_evaluations - 1;
      }
      const vorel::StopReason reason = ruled->run(rules);
      expect_everywhere(ruled->get_evaluations());
      if (my_rank == 0) {
        std::printf("%s %s %s rules %s evaluations %lld reason %d generations %d\n", run.name,
                    side.name, d.hex().c_str(), seen.hex().c_str(), ruled->get_evaluations(),
                    static_cast<int>(reason), ruled->get_generations());
      }
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &my_rank);
  int status = 0;
  try {
    options = parse(argc, argv);
    if (options.mirror) {
      run_mirror();
    } else {
      run_all();
    }
  } catch (const std::exception &e) {
    // Every rank throws the same error at the same step; one report is enough.
    if (my_rank == 0) {
      std::fprintf(stderr, "error: %s\n", e.what());
    }
    status = 3;
  }
  MPI_Finalize();
  return status;
}
