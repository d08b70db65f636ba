// A travelling salesman with the settings the guide recommends for
// permutation problems: tours as int genes, random-permutation
// initialisation, order crossover and inversion mutation, eight tribes of 25
// minimising the tour's length with tournaments of four, one elite each and
// the best of each tribe sent to the next every 100 cycles.
//
//   tsp                 a built-in instance: 20 cities on a 4 x 5 grid, whose
//                       shortest tour (unit steps round the grid) is known
//   tsp FILE.tsp        a TSPLIB instance (EUC_2D, such as data/berlin52.tsp),
//                       2,000,000 evaluations; an optimal tour FILE.opt.tour
//                       beside it gives the gap
//
// The problem's data lives in one object that the callbacks capture: no
// globals, so several instances could be solved at once.
#include <vorel.hpp>
#include <vorel/tsplib.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// A symmetric TSP as a distance matrix.
struct Instance {
  std::string name;
  int cities = 0;
  std::vector<int> distance; // cities × cities
  long long optimum = -1;    // -1 when unknown
  long long budget = 0;      // fitness evaluations

  int between(int a, int b) const {
    return distance[static_cast<std::size_t>(a) * static_cast<std::size_t>(cities) +
                    static_cast<std::size_t>(b)];
  }

  long long length(const int *tour) const {
    long long sum = between(tour[cities - 1], tour[0]);
    for (int i = 0; i + 1 < cities; ++i) {
      sum += between(tour[i], tour[i + 1]);
    }
    return sum;
  }
};

Instance from_cities(std::string name, const std::vector<vorel::tsplib::City> &cities) {
  Instance t;
  t.name = std::move(name);
  t.cities = static_cast<int>(cities.size());
  for (const vorel::tsplib::City &a : cities) {
    for (const vorel::tsplib::City &b : cities) {
      t.distance.push_back(vorel::tsplib::euc_2d(a, b));
    }
  }
  return t;
}

/// 20 cities 100 apart on a 4 × 5 grid: the shortest tour takes 20 unit steps.
Instance grid() {
  std::vector<vorel::tsplib::City> cities;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) {
      cities.push_back({100.0 * column, 100.0 * row});
    }
  }
  Instance t = from_cities("4 x 5 grid", cities);
  t.optimum = 2000;
  t.budget = 200000;
  return t;
}

/// A TSPLIB file, and the optimum from the .opt.tour beside it when there is one.
Instance read(const std::string &path) {
  const vorel::tsplib::TspFile file = vorel::tsplib::read_tsp_file(path);
  Instance t = from_cities(file.name.empty() ? path : file.name, file.cities);
  t.budget = 2000000;
  const std::string suffix = ".tsp";
  if (path.size() > suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string tour_path = path.substr(0, path.size() - suffix.size()) + ".opt.tour";
    std::ifstream tour_in(tour_path);
    if (tour_in) {
      const std::vector<int> tour = vorel::tsplib::read_tour(tour_in, t.cities, tour_path);
      t.optimum = t.length(tour.data());
    }
  }
  return t;
}

void solve(const Instance &t) {
  vorel::srand(1);
  const auto start = std::chrono::steady_clock::now();
  vorel::Callbacks<int> c;
  c.fitness = [&t](int *tour) { return static_cast<float>(t.length(tour)); };
  c.random = vorel::RandomPermutation<int>(t.cities);
  c.crossover = vorel::OrderCrossover<int>(t.cities);
  c.mutate = vorel::InversionMutation<int>(t.cities);
  vorel::PopulationMT<int> tribes(8, 25, t.cities, c);
  tribes.set_threads(1); // a cheap fitness: waking workers would cost more
  tribes.set_objective(vorel::Objective::minimise);
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);
  tribes.set_migration(100, 1);
  tribes.set_rescore_unchanged(false);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(0.5f);

  vorel::StopRules rules;
  rules.max_evaluations = t.budget;
  if (t.optimum >= 0) {
    rules.target = static_cast<float>(t.optimum);
  }
  const vorel::StopReason why = tribes.run(rules);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const long long best = t.length(tribes.get_all_time_best());
  std::printf("%s: %d cities\ntour:", t.name.c_str(), t.cities);
  for (int i = 0; i < t.cities; ++i) {
    std::printf(" %d", tribes.get_all_time_best()[i]);
  }
  std::printf("\nlength %lld", best);
  if (t.optimum > 0) {
    std::printf(" (optimum %lld, %.2f %% above)", t.optimum,
                100.0 * static_cast<double>(best - t.optimum) / static_cast<double>(t.optimum));
  }
  std::printf("\n%s after %d generations, %lld evaluations, in %.3f s\n",
              why == vorel::StopReason::target ? "optimum reached" : "budget spent",
              tribes.get_generations(), tribes.get_evaluations(), seconds);
}

} // namespace

int main(int argc, char **argv) {
  try {
    if (argc > 2) {
      throw std::invalid_argument("usage: tsp [FILE.tsp]");
    }
    solve(argc == 2 ? read(argv[1]) : grid());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tsp: %s\n", e.what());
    return 1;
  }
  return 0;
}
