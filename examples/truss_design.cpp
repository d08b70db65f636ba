// A two-objective design: the two-bar truss (as Deb and colleagues pose
// it). Two bars of cross-sections x1 and x2 (m^2) meet at a joint a height
// y (m) above the supports and carry a load of 100 kN. Minimise the
// material's volume and the larger stress in a bar, the stress at most
// 100,000 kPa. NSGA-II with simulated binary crossover and polynomial
// mutation finds the front of trade-offs; the cheapest design and the
// stiffest are its two ends.
//
//   truss_design [front.csv]
//
// With a file name it writes the front there (volume, stress, x1, x2, y),
// for truss_front.gp to plot:
//   gnuplot -e "csv='front.csv'; png='front.png'" examples/truss_front.gp
#include <vorel.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

constexpr double stress_limit = 1e5;

/// Volume and larger stress of design x = (x1, x2, y); the stress limit as
/// a constraint g <= 0.
void truss(const double *x, double *objectives, double *constraints) {
  const double left = std::sqrt(16 + x[2] * x[2]);
  const double right = std::sqrt(1 + x[2] * x[2]);
  const double stress_left = 20 * left / (x[2] * x[0]);
  const double stress_right = 80 * right / (x[2] * x[1]);
  objectives[0] = x[0] * left + x[1] * right;
  objectives[1] = std::max(stress_left, stress_right);
  constraints[0] = objectives[1] - stress_limit;
}

} // namespace

int main(int argc, char **argv) {
  try {
    const vorel::Bounds<double> box({0.0, 0.0, 1.0}, {0.01, 0.01, 3.0});
    vorel::Nsga2Settings settings;
    settings.population = 100;
    settings.length = 3;
    settings.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
    settings.constraints = 1;
    settings.reference = {0.1, stress_limit}; // worse than every design that counts
    vorel::MultiObjective<double> fitness;
    fitness.fitness = truss;
    vorel::Callbacks<double> operators;
    operators.random_gene_at = vorel::UniformInBounds<double>(box);
    operators.crossover = vorel::SimulatedBinaryCrossover<double>(box, 20.0);
    operators.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);

    vorel::srand(2002);
    vorel::Nsga2<double> run(settings, fitness, operators);
    vorel::StopRules rules;
    rules.max_generations = 300;
    rules.stall_generations = 50;
    run.run(rules);

    std::vector<int> front = run.front();
    std::sort(front.begin(), front.end(),
              [&](int a, int b) { return run.scores(a)[0] < run.scores(b)[0]; });
    std::FILE *out = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
    if (argc > 1 && out == nullptr) {
      std::fprintf(stderr, "truss_design: cannot write %s\n", argv[1]);
      return 1;
    }
    if (out != nullptr) {
      std::fprintf(out, "volume,stress,x1,x2,y\n");
      for (const int i : front) {
        const double *s = run.scores(i);
        const double *x = run.genes(i);
        std::fprintf(out, "%.6g,%.6g,%.6g,%.6g,%.6g\n", s[0], s[1], x[0], x[1], x[2]);
      }
      std::fclose(out);
    }
    const double *cheap = run.scores(front.front());
    const double *stiff = run.scores(front.back());
    std::printf("front of %zu designs after %d generations (%lld evaluations), hypervolume %.4g\n",
                front.size(), run.generations(), run.evaluations(), run.hypervolume());
    std::printf("least material: volume %.5f m^3 at stress %.0f kPa\n", cheap[0], cheap[1]);
    std::printf("least stress:   volume %.5f m^3 at stress %.0f kPa\n", stiff[0], stiff[1]);
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "truss_design: %s\n", e.what());
    return 1;
  }
}
