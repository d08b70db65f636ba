/*
 * Draws a random linear equation in four unknowns and evolves four numbers that bring its left
 * side close to zero. The coefficients live in globals that the fitness function reads, so run
 * seeds the generator and draws the problem before it builds the population. evolve then works on
 * that population and is handed the buffer from which the final solution is printed. The process
 * succeeds only if the output could be written.
 */
#include "solver.hpp"

#include <vorel.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

// Filled by draw_problem and only read afterwards. Until then they are zero, which would give
// every finite chromosome the perfect score of 1.
float kat[4];
float Sabit;

// Maps the distance from zero to a score in which 1 is an exact solution: a sum of 0 gives 1, and
// a sum of 10 or -10 gives 1/11. The added 1 keeps the divisor from being zero.
float my_fitness(float *chromosome) {
  const double sum = static_cast<double>(kat[0]) * static_cast<double>(chromosome[0]) +
                     static_cast<double>(kat[1]) * static_cast<double>(chromosome[1]) +
                     static_cast<double>(kat[2]) * static_cast<double>(chromosome[2]) +
                     static_cast<double>(kat[3]) * static_cast<double>(chromosome[3]) +
                     static_cast<double>(Sabit);
  // fabs rather than a test of the sign, which a branch would mispredict half
  // the time. The scores agree for every sum but NaN, whose sign fabs clears;
  // the genes stay finite, so no sum is NaN.
  const float y = std::fabs(static_cast<float>(sum));
  return static_cast<float>(1.0 / (static_cast<double>(y) + 1.0));
}

void my_random_chromosome(float *chromosome) {
  for (int i = 0; i < solver::unknowns; ++i) {
    // Steps of a tenth: a remainder of 0 gives -20.0 and 399 gives 19.9, so 20.0 itself is not
    // drawn.
    chromosome[i] = static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0);
  }
}

void my_crossover(float *chromosome1, float *chromosome2) {
  // An odd draw swaps genes 0 and 1, an even one genes 1 and 2, in place in both chromosomes.
  const int first = vorel::rand() % 2 != 0 ? 0 : 1;
  for (int i = first; i < first + 2; ++i) {
    const float kept = chromosome1[i];
    chromosome1[i] = chromosome2[i];
    chromosome2[i] = kept;
  }
}

namespace {

float scale_factor() { return vorel::rand() % 2 != 0 ? 1.001f : 0.999f; }

} // namespace

void my_mutate_chromosome(float *chromosome) {
  const int a = vorel::rand() % 4;
  int b = vorel::rand() % 4;
  // Redraws until the two genes differ. Scaling one gene twice could nearly cancel out: 1.001 *
  // 0.999 = 0.999999.
  while (b == a) {
    b = vorel::rand() % 4;
  }
  chromosome[a] *= scale_factor();
  chromosome[b] *= scale_factor();
}

void Sonuc(std::FILE *out, const float *x, float score) {
  std::fprintf(out, "Cozum %f = ( %0.2f, %0.2f, %0.2f, %0.2f )\n", static_cast<double>(score),
               static_cast<double>(x[0]), static_cast<double>(x[1]), static_cast<double>(x[2]),
               static_cast<double>(x[3]));
}

void NSonuc(std::FILE *out, const float *x) {
  std::fprintf(out,
               "Nihai Cozum \n(%0.2f * %0.2f) + (%0.2f * %0.2f)  + (%0.2f * %0.2f) + "
               "(%0.2f * %0.2f ) + (%0.2f)\n",
               static_cast<double>(kat[0]), static_cast<double>(x[0]), static_cast<double>(kat[1]),
               static_cast<double>(x[1]), static_cast<double>(kat[2]), static_cast<double>(x[2]),
               static_cast<double>(kat[3]), static_cast<double>(x[3]), static_cast<double>(Sabit));
}

namespace solver {

void draw_problem(std::FILE *out) {
  for (float &a : kat) {
    a = static_cast<float>(vorel::rand() % 20 + 1);
  }
  Sabit = static_cast<float>(vorel::rand() % 20 + 1);
  std::fprintf(out, "Problem : 0= %0.2f X1 + %0.2f X2 + %0.2f X3 + %0.2f X4 + %0.2f \n",
               static_cast<double>(kat[0]), static_cast<double>(kat[1]),
               static_cast<double>(kat[2]), static_cast<double>(kat[3]),
               static_cast<double>(Sabit));
}

void report_generation_limit(std::FILE *out) {
  // Windows-1254: 0xFD is the dotless i.
  std::fputs("1200 kusak sonras\xFD Ulas\xFDlan En iyi sonuc", out);
  std::fputc('\n', out);
}

int run(std::uint64_t seed, std::FILE *out, std::FILE *in) {
  vorel::srand(seed);
  draw_problem(out);
  vorel::PopulationMT<float> my_population(tribes, chromosomes, unknowns, my_fitness, nullptr,
                                           nullptr, my_crossover, my_mutate_chromosome,
                                           my_random_chromosome);
  std::array<float, unknowns> best{};
  evolve(my_population, best.data(), out);
  NSonuc(out, best.data());
  if (!finish_output(out)) {
    return 1;
  }
  // Blocks until a character or the end of input arrives; the flush in finish_output has already
  // made the result visible.
  std::getc(in);
  return 0;
}

bool finish_output(std::FILE *out) {
  // A failed write sets the stream's error flag, which stays set: checking
  // it once at the end catches every write, and the final flush's own.
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  if (flushed && std::ferror(out) == 0) {
    return true;
  }
  // errno explains only a failed flush. If an earlier write failed and the flush succeeded, its
  // cause is no longer known, so the message goes out without one.
  const int cause = flushed ? 0 : errno;
  std::fprintf(stderr, "solver: the output could not be written%s%s\n", cause != 0 ? ": " : "",
               cause != 0 ? std::strerror(cause) : "");
  return false;
}

} // namespace solver
