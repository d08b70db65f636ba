// docs/guide.md, "Callbacks that carry data" and "Callables the compiler sees".
#include <vorel.hpp>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

int main() {
  vorel::srand(5);
  // [doc:carry]
  struct Problem { std::vector<double> target; };
  Problem p{{1.0, 2.0, 3.0}};
  vorel::Callbacks<double> c;
  // The capture is by reference, so p must outlive c and every tribe built from it.
  c.fitness = [&p](double *x) {               // captures the problem's data
    double d = 0;
    for (std::size_t i = 0; i < p.target.size(); ++i) d += std::fabs(x[i] - p.target[i]);
    return static_cast<float>(d);
  };
  // Starts gene i around its own target: a draw of 0 gives target - 5, and 32767 gives target + 5.
  c.random_gene_at = [&p](int i) { return p.target[i] + vorel::rand() / 3276.7 - 5.0; };
  // A draw of 0 moves the gene by -0.25, and 16384 leaves it unchanged.
  c.mutate_gene = [](double g) { return g + (vorel::rand() - 16384) / 65536.0; };
  vorel::Population<double> tribe(20, 3, c);
  tribe.set_objective(vorel::Objective::minimise);
  // [/doc:carry]
  tribe.run(0.01f, 2000);
  std::printf("carried: cost %.3f\n", tribe.get_best_score());
  {
    // [doc:inline]
    auto fitness = [&p](double *x) {            // a score: higher is better
      // Turns the distance into a score, 1 at distance 0 and 0.5 at distance 1, because the tribe
      // below is not set to minimise.
      double d = 0;
      for (std::size_t i = 0; i < p.target.size(); ++i) d += std::fabs(x[i] - p.target[i]);
      return static_cast<float>(1.0 / (1.0 + d));
    };
    auto step = [](double g) { return g + (vorel::rand() - 16384) / 65536.0; };
    c.fitness = fitness;                        // c as above, its initialisation kept
    c.mutate_gene = step;
    vorel::Population<double> tribe(20, 3, c);
    // Must wrap the same fitness and step that c holds, so that the inlined cycles evolve by the
    // functions the tribe was built with.
    const auto visible = vorel::inline_callbacks(fitness, nullptr, nullptr, step);
    for (int g = 0; g < 1000; ++g) tribe.cycle(visible);
    // [/doc:inline]
    std::printf("inlined: best score %.3f after %d generations\n", tribe.get_best_score(),
                tribe.get_generations());
  }
}
