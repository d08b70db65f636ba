// docs/guide.md, "Several generations between synchronisations": the solver's
// ten tribes of 400 with a rate schedule, run in windows of eight generations.
#include <vorel.hpp>

#include <cmath>
#include <cstdio>

namespace {
float closeness(float *x) {
  const float residual = 5 * x[0] + 17 * x[1] + 11 * x[2] + 16 * x[3] + 16;
  return 1.0f / (1.0f + std::fabs(residual));
}
float any_gene() { return vorel::rand() / 1638.35f - 10.0f; }
float nudge(float g) { return g + (vorel::rand() - 16383) / 32767.0f; }
} // namespace

int main() {
  vorel::srand(9);
  vorel::PopulationMT<float> tribes(10, 400, 4, closeness, nudge, any_gene, nullptr, nullptr,
                                    nullptr);
  // [doc:schedule]
  vorel::RateSchedule schedule;
  for (int g = 0; g < 1200; ++g) {
    schedule.mutation.push_back(g < 100 ? 0.1f : 0.2f);
  }
  tribes.run_chunked(0.99999f, 1200, schedule, 8);
  // [/doc:schedule]
  std::printf("best score %.5f\n", tribes.get_all_time_best_score());
}
