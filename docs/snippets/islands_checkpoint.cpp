// docs/islands.md, "Checkpoints".
#include <vorel.hpp>

#include <cstdint>
#include <cstdio>

namespace {
float f(float *x) { return 1.0f / (1.0f + x[0] * x[0] + x[1] * x[1]); }
float rgene() { return vorel::rand() / 16383.5f - 1.0f; }
float mgene(float g) { return g + (vorel::rand() - 16383) / 163835.0f; }
} // namespace

int main() {
  const std::uint64_t seed = 7;
  vorel::Migration m;
  m.interval = 10;
  // [doc:checkpoint]
  vorel::Islands<float> isles(seed, 8, 40, 6, f, mgene, rgene, nullptr, nullptr, nullptr, m);
  vorel::CheckpointPolicy policy;
  policy.path = "run.ck";
  policy.every_generations = m.interval;      // after each epoch's migration
  vorel::run_with_checkpoints(isles, 1.0f, 1000, policy);
  // later, on another machine: build the same islands, then
  vorel::load_checkpoint(isles, "run.ck");
  // [/doc:checkpoint]
  std::printf("resumed at generation %d\n", isles.get_generations());
}
