// docs/islands.md, "Several objectives".
#include <vorel.hpp>

#include <cmath>
#include <cstdio>

int main() {
  // [doc:nsga_islands]
  vorel::Nsga2Settings s; // each island's
  s.population = 40;
  s.length = 10;
  s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
  s.reference = {1.1, 1.1}; // for the hypervolume and its stall
  vorel::MultiObjective<double> zdt1;
  zdt1.fitness = [](const double *x, double *f, double *) {
    double g = 0;
    for (int i = 1; i < 10; ++i) {
      g += x[i];
    }
    g = 1 + 9 * g / 9;
    f[0] = x[0];
    f[1] = g * (1 - std::sqrt(x[0] / g));
  };
  const vorel::Bounds<double> box(10, 0.0, 1.0);
  vorel::Callbacks<double> ops;
  ops.random_gene_at = vorel::UniformInBounds<double>(box);
  ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
  ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);

  vorel::Migration ring; // the best by rank and crowding replace the worst
  ring.interval = 10;
  ring.migrants = 2;
  // seed, islands, each island's NSGA-II, the policy, the most threads
  vorel::NsgaIslands<double> isles(42, 4, s, zdt1, ops, ring, 0);
  vorel::StopRules rules;
  rules.max_evaluations = 40000; // over all islands, never exceeded
  rules.hypervolume_stall = vorel::HypervolumeStall{20, 1e-4};
  isles.run(rules);
  int from_island[4] = {0, 0, 0, 0};
  for (const vorel::FrontPoint<double> &p : isles.front_points()) {
    ++from_island[p.island]; // and p.index, p.genes, p.objectives, p.violation
  }
  // [/doc:nsga_islands]
  std::printf("%d generations, %lld evaluations, hypervolume %.3f\n", isles.generations(),
              isles.evaluations(), isles.hypervolume());
  std::printf("front of %zu: %d, %d, %d and %d from islands 0 to 3\n", isles.front_points().size(),
              from_island[0], from_island[1], from_island[2], from_island[3]);
}
