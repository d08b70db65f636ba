/*
 * Runs small seeded populations, writes their statistics through the CSV writers into string
 * streams, then reads the text back and compares it with the statistics the engine itself reports.
 * The tribe tests share parse(), which turns lines into Row values, and expect_row(), which
 * demands exact equality; the front test splits its lines by hand because one of its fields may be
 * empty. Statistics must be taken from the same generation that was written, so nothing cycles
 * between writing and comparing, or a copy is kept.
 */
#include "convergence_csv.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Scores 1 where the linear expression is zero and less elsewhere: three genes of 0 give y = 1 and
// a score of 0.5.
float residual_score(float *c) {
  const double y = 4.0 * c[0] + 9.0 * c[1] - 6.0 * c[2] + 1.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// Genes lie on a grid of tenths from -20.0 to 19.9.
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }

struct Row {
  int generation, tribe;
  float best, mean, worst, tribe_all_time_best, all_time_best;
};

// The first line goes to `header` whatever it holds, so text without a header needs one put in
// front or its first row is lost.
std::vector<Row> parse(const std::string &csv, std::string &header) {
  std::istringstream in(csv);
  std::getline(in, header);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    Row r{};
    char comma = 0;
    std::istringstream fields(line);
    fields >> r.generation >> comma >> r.tribe >> comma >> r.best >> comma >> r.mean >> comma >>
        r.worst >> comma >> r.tribe_all_time_best >> comma >> r.all_time_best;
    // The stream is tested before peek(), because peek() on a stream already at its end can set
    // the fail bit. Anything left after the seventh field, such as an extra column, fails the
    // check. The row is kept either way, so the row count still reflects the lines.
    EXPECT_TRUE(fields && fields.peek() == EOF) << line;
    rows.push_back(r);
  }
  return rows;
}

// Each score must read back as exactly the float that was written, or a plot
// of a converged run would show steps that are not there.
void expect_row(const Row &row, int tribe, const vorel::GenerationStats &stats,
                float all_time_best) {
  EXPECT_EQ(row.generation, stats.generation);
  EXPECT_EQ(row.tribe, tribe);
  EXPECT_EQ(row.best, stats.best);
  EXPECT_EQ(row.mean, stats.mean);
  EXPECT_EQ(row.worst, stats.worst);
  EXPECT_EQ(row.tribe_all_time_best, stats.all_time_best);
  EXPECT_EQ(row.all_time_best, all_time_best);
}

TEST(ConvergenceCsv, OneRowPerTribeWithScoresThatReadBackExactly) {
  vorel::srand(21);
  vorel::PopulationMT<float> tribes(3, 30, 3, residual_score, nudge_gene, random_gene, nullptr,
                                    nullptr, nullptr);
  tribes.set_mutation_rate(0.1f);
  for (int g = 0; g < 4; ++g) {
    tribes.cycle();
  }
  std::ostringstream out;
  out.precision(2); // the writer must not depend on, nor change, the stream's own precision
  vorel_tools::write_csv_header(out);
  vorel_tools::write_csv_generation(out, tribes);
  EXPECT_EQ(out.precision(), 2);

  std::string header;
  const std::vector<Row> rows = parse(out.str(), header);
  EXPECT_EQ(header, "generation,tribe,best,mean,worst,tribe_all_time_best,all_time_best");
  // Fatal, because the loop below indexes three rows.
  ASSERT_EQ(rows.size(), 3u);
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    expect_row(rows[static_cast<std::size_t>(t)], t, tribes.tribe_statistics(t),
               tribes.get_all_time_best_score());
  }
}

TEST(ConvergenceCsv, ASingleTribeIsTribeZero) {
  vorel::srand(4);
  vorel::Population<float> tribe(9, 3, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                                 nullptr);
  tribe.cycle();
  std::ostringstream out;
  vorel_tools::write_csv_generation(out, tribe);
  std::string first_line;
  // This output has no header, so a dummy line is supplied for parse() to consume.
  const std::vector<Row> rows = parse("header\n" + out.str(), first_line);
  ASSERT_EQ(rows.size(), 1u);
  expect_row(rows[0], 0, tribe.statistics(), tribe.get_all_time_best_score());
}

TEST(ConvergenceCsv, AFrontFileHasOneRowPerGenerationThatReadsBackExactly) {
  struct Case {
    const char *name;
    std::vector<double> reference;
  };
  for (const Case &c : {Case{"with a reference", {1.1, 11}}, Case{"without one", {}}}) {
    SCOPED_TRACE(c.name);
    vorel::srand(6);
    vorel::Nsga2Settings s;
    s.population = 12;
    s.length = 4;
    s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
    s.reference = c.reference;
    s.constraints = 1;
    vorel::MultiObjective<double> f;
    f.fitness = [](const double *x, double *obj, double *g) {
      obj[0] = x[0];
      obj[1] = 1 + x[1] + x[2] + x[3] - std::sqrt(x[0]);
      g[0] = x[1] - 0.5;
    };
    const vorel::Bounds<double> box(4, 0, 1);
    vorel::Callbacks<double> ops;
    ops.random_gene_at = vorel::UniformInBounds<double>(box);
    ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
    ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
    vorel::Nsga2<double> run(s, f, ops);
    std::ostringstream out;
    out.precision(3);
    vorel_tools::write_front_csv_header(out);
    // The statistics are copied after each step, starting with the state before the first cycle,
    // so three cycles leave four entries to match against four rows.
    std::vector<vorel::FrontStats> written{run.statistics()};
    vorel_tools::write_front_csv_generation(out, run);
    for (int g = 0; g < 3; ++g) {
      run.cycle();
      written.push_back(run.statistics());
      vorel_tools::write_front_csv_generation(out, run);
    }
    EXPECT_EQ(out.precision(), 3);
    std::istringstream in(out.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "generation,front_size,feasible,hypervolume,evaluations");
    for (const vorel::FrontStats &st : written) {
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream fields(line);
      std::string field[5];
      for (std::string &value : field) {
        // Two commas in a row yield an empty string here, which keeps later fields in their
        // places; extraction with >> into a number would fail instead.
        std::getline(fields, value, ',');
      }
      EXPECT_EQ(std::stoi(field[0]), st.generation) << line;
      EXPECT_EQ(std::stoul(field[1]), st.front_size) << line;
      EXPECT_EQ(std::stoul(field[2]), st.feasible) << line;
      // NaN equals nothing, itself included, so an undefined hypervolume is checked as an empty
      // field and not as a number.
      if (std::isnan(st.hypervolume)) {
        EXPECT_EQ(field[3], "") << line;
      } else {
        EXPECT_EQ(std::stod(field[3]), st.hypervolume) << line;
      }
      EXPECT_EQ(std::stoll(field[4]), st.evaluations) << line;
    }
    // The rows are used up: a line beyond those in `written` would be a generation written twice.
    EXPECT_FALSE(std::getline(in, line));
  }
}

} // namespace
