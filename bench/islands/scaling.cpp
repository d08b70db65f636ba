// Island runs whose fitness costs a fixed amount of work, timed on however
// many ranks and threads it is started with:
//   islands_scaling --calibrate    prints the busy loop's iterations per us
//   mpirun -np R islands_scaling --work-per-us W --cost-us C [--threads T]
//       [--generations G] [--islands I] [--chromosomes N] [--interval E]
// Every layout must get the same W, so that its fitness does the same work.
// Migration happens by hand every E generations (the policy's interval is 0),
// the same steps as an interval of E, so that it can be timed on its own.
// The times leave out building the islands. Rank 0 prints one line of
// figures; bench/islands/scaling.sh makes the table.
#include <vorel/mpi.hpp>

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int genes = 10;
long cost_iterations = 0;

// A chain of dependent multiply-adds that no compiler may shorten: its result
// feeds the score, multiplied by zero.
double burn(long iterations) {
  double x = 1.0;
  for (long i = 0; i < iterations; ++i) {
    x = x * 0.999999 + 1.0;
  }
  return x;
}

float costly_score(float *x) {
  constexpr double pi = 3.14159265358979323846;
  double sum = 10.0 * genes;
  for (int i = 0; i < genes; ++i) {
    const double v = x[i];
    sum += v * v - 10.0 * std::cos(2.0 * pi * v);
  }
  return static_cast<float>(1.0 / (1.0 + sum) + burn(cost_iterations) * 0.0);
}
float any_gene() { return static_cast<float>(vorel::rand() % 1025 - 512) / 100.0f; }
float nudge(float g) { return g + static_cast<float>(vorel::rand() % 201 - 100) / 400.0f; }

double calibrate() {
  using clock = std::chrono::steady_clock;
  long iterations = 1 << 16;
  for (;;) {
    const auto start = clock::now();
    const double sink = burn(iterations);
    const double us = std::chrono::duration<double, std::micro>(clock::now() - start).count();
    if (us > 20000.0 || sink < 0.0) {
      return static_cast<double>(iterations) / us;
    }
    iterations *= 2;
  }
}

struct Options {
  double work_per_us = 0.0;
  double cost_us = 10.0;
  int threads = 1;
  int generations = 100;
  int islands = 8;
  int chromosomes = 100;
  int interval = 10;
};

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char *v = argv[i + 1];
    if (a == "--work-per-us") {
      o.work_per_us = std::atof(v);
    } else if (a == "--cost-us") {
      o.cost_us = std::atof(v);
    } else if (a == "--threads") {
      o.threads = std::atoi(v);
    } else if (a == "--generations") {
      o.generations = std::atoi(v);
    } else if (a == "--islands") {
      o.islands = std::atoi(v);
    } else if (a == "--chromosomes") {
      o.chromosomes = std::atoi(v);
    } else if (a == "--interval") {
      o.interval = std::atoi(v);
    } else {
      throw std::invalid_argument("unknown argument " + a);
    }
  }
  if (!(o.work_per_us > 0.0)) {
    throw std::invalid_argument("--work-per-us must be positive (see --calibrate)");
  }
  if (o.interval < 1 || o.generations < o.interval) {
    throw std::invalid_argument("--interval must be from 1 to --generations");
  }
  return o;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void run(const Options &o, int rank, int ranks) {
  cost_iterations = static_cast<long>(o.work_per_us * o.cost_us);
  vorel::Migration by_hand;
  by_hand.interval = 0;
  by_hand.migrants = 2;
  by_hand.emigrants = vorel::Emigrants::tournament;
  by_hand.replacement = vorel::Replacement::worst;
  vorel::mpi::Islands<float> isles(MPI_COMM_WORLD, 1, o.islands, o.chromosomes, genes, costly_score,
                                   nudge, any_gene, nullptr, nullptr, nullptr, by_hand, nullptr,
                                   o.threads);
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  std::vector<double> migrations;
  for (int g = 1; g <= o.generations; ++g) {
    isles.cycle();
    if (g % o.interval == 0) {
      const double before = MPI_Wtime();
      isles.migrate();
      migrations.push_back(MPI_Wtime() - before);
    }
  }
  const double wall = MPI_Wtime() - start;
  if (rank == 0) {
    const double migrating = std::accumulate(migrations.begin(), migrations.end(), 0.0);
    const auto epochs = static_cast<double>(migrations.size());
    std::printf("ranks=%d threads=%d cost_us=%g islands=%d chromosomes=%d generations=%d "
                "wall_s=%.4f epochs=%zu epoch_ms=%.3f migrate_ms=%.4f migrate_median_ms=%.4f "
                "migration_share=%.5f best=%.6g\n",
                ranks, o.threads, o.cost_us, o.islands, o.chromosomes, o.generations, wall,
                migrations.size(), 1000.0 * wall / epochs, 1000.0 * migrating / epochs,
                1000.0 * median(migrations), migrating / wall,
                static_cast<double>(isles.get_all_time_best_score()));
  }
}

} // namespace

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  int status = 0;
  try {
    if (argc == 2 && std::string(argv[1]) == "--calibrate") {
      std::printf("%.6g\n", calibrate());
    } else {
      run(parse(argc, argv), rank, ranks);
    }
  } catch (const std::exception &e) {
    if (rank == 0) {
      std::fprintf(stderr, "error: %s\n", e.what());
    }
    status = 1;
  }
  MPI_Finalize();
  return status;
}
