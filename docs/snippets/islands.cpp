// docs/islands.md, "On one process".
#include "problem.hpp"

#include <cstdio>

int main() {
  // [doc:islands]
  vorel::Migration ring;           // every island sends to the next
  ring.interval = 3;               // after generations 3, 6, 9, ...
  ring.migrants = 2;               // two chromosomes along each link
  ring.emigrants = vorel::Emigrants::best;
  ring.replacement = vorel::Replacement::worst;

  // seed, islands, then Population's arguments, then the policy, a per-island
  // configuration callback and the most threads to use (0: one per core).
  vorel::Islands<float> isles(42, 8, 100, 30, fitness, mutate_gene, random_gene,
                              nullptr, nullptr, nullptr, ring, configure, 0);
  isles.run(0.999f, 1000);
  const float *best = isles.get_all_time_best();
  // [/doc:islands]
  std::printf("best score %.4f, first gene %.4f\n", fitness(const_cast<float *>(best)), best[0]);
}
