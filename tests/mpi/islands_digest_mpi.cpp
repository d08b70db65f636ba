// Prints the digest of each island run of digest_run.hpp spread over the MPI
// ranks it runs on, the same lines as islands_digest:
//   mpirun -np R islands_digest_mpi [--threads N] [--save-at G PREFIX |
//                                   --resume PREFIX] [FAULT]
// FAULT makes one rank misbehave, for the fault tests:
//   --throw-on-rank R --after K   fitness throws on rank R from its K-th call
//   --exit-on-rank R --after K    rank R leaves without finalising MPI
//   --kill-on-rank R --after K    rank R kills itself with SIGKILL
//   --other-seed-on-rank R        rank R builds its islands from another seed
// Rank 0 reports an error once on stderr; every rank that sees it exits with 3.
#include "digest_run.hpp"

#include <vorel/mpi.hpp>

#include <mpi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

struct Options {
  int threads = 1;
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
    if (a == "--threads" && has_value) {
      o.threads = std::atoi(argv[++i]);
    } else if (a == "--after" && has_value) {
      o.after = std::atol(argv[++i]);
    } else if ((a == "--throw-on-rank" || a == "--exit-on-rank" || a == "--kill-on-rank" ||
                a == "--other-seed-on-rank") &&
               has_value) {
      o.fault = a;
      o.fault_rank = std::atoi(argv[++i]);
    } else {
      throw std::invalid_argument("unknown argument: " + a);
    }
  }
  return o;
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
}

} // namespace

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &my_rank);
  int status = 0;
  try {
    options = parse(argc, argv);
    run_all();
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
