// The equation solver: finds a root of 0 = a1*X1 + a2*X2 + a3*X3 + a4*X4 + c,
// with coefficients and constant drawn from 1 to 20, by evolving ten tribes of
// candidate solutions. Output is Windows-1254 text.
#ifndef VOREL_SOLVER_HPP
#define VOREL_SOLVER_HPP

#include <cstdint>
#include <cstdio>
#include <cstring>

/// The coefficients a1 to a4; written once per run, before the engine exists.
extern float kat[4];
/// The constant term c; written once per run, before the engine exists.
extern float Sabit;

/// Score of a candidate: 1 / (1 + |y|), y the equation's value at it.
float my_fitness(float *chromosome);
/// Fills a candidate with values from -20.0 to 19.9 in steps of 0.1.
void my_random_chromosome(float *chromosome);
/// Exchanges genes 0 and 1 (odd draw) or 1 and 2 (even draw).
void my_crossover(float *chromosome1, float *chromosome2);
/// Scales two different genes by 1.001 or 0.999 each.
void my_mutate_chromosome(float *chromosome);

/// Prints one generation's best solution and its score.
void Sonuc(std::FILE *out, const float *x, float score);
/// Prints the final solution as a worked sum.
void NSonuc(std::FILE *out, const float *x);

namespace solver {

constexpr int tribes = 10;
constexpr int chromosomes = 400;
constexpr int unknowns = 4;
constexpr int generation_limit = 1200;

/// Draws the equation into kat and Sabit (five draws) and prints it.
void draw_problem(std::FILE *out);

/// Prints the 1200-generation message.
void report_generation_limit(std::FILE *out);

/// The generation loop: sets the starting mutation rate, cycles until the best
/// score is within 0.00001 of 1 or 1200 generations have run, raises the rate
/// by 0.1 after every 100 generations while it is below 0.9, copies the
/// all-time best into `best` (four genes) after every generation and prints
/// the generation's lines. `Engine` is PopulationMT<float> or a stand-in with
/// the same five members.
template <class Engine> void evolve(Engine &my_population, float *best, std::FILE *out) {
  float mutation_rate = 0.1f;
  my_population.set_mutation_rate(mutation_rate);
  float score = 0.0f;
  int count1 = 0;
  int count2 = 0;
  while (1.0 - static_cast<double>(score) > 0.00001) {
    my_population.cycle();
    score = my_population.get_all_time_best_score();
    std::memcpy(best, my_population.get_all_time_best(), unknowns * sizeof(float));
    ++count1;
    ++count2;
    // The rate is kept in single precision: rounding after every raise is
    // what stops the schedule after eight raises, at 0.90000009537.
    if (static_cast<double>(mutation_rate) < 0.9 && count2 / 100 != 0) {
      mutation_rate = static_cast<float>(static_cast<double>(mutation_rate) + 0.1);
      my_population.set_mutation_rate(mutation_rate);
      count2 = 0;
    }
    if (count1 == generation_limit) {
      report_generation_limit(out);
      return;
    }
    std::fprintf(out, "Kusak %d  \n", count1);
    Sonuc(out, best, score);
  }
}

/// The whole program for a given seed: problem, evolution, final report, then
/// one character read from `in` (end of input accepted). Returns the exit
/// status: 0, or 1 when any of the output could not be written (a full disk,
/// a closed stream, a reader gone), which it reports on stderr without
/// reading `in`.
int run(std::uint64_t seed, std::FILE *out, std::FILE *in);

/// Flushes `out` and tells whether everything written to it since it was
/// opened went through; when not, says so on stderr, with the cause where
/// the flush gives one.
bool finish_output(std::FILE *out);

} // namespace solver

#endif // VOREL_SOLVER_HPP
