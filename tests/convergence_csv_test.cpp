#include "convergence_csv.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

float residual_score(float *c) {
  const double y = 4.0 * c[0] + 9.0 * c[1] - 6.0 * c[2] + 1.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }

struct Row {
  int generation, tribe;
  float best, mean, worst, tribe_all_time_best, all_time_best;
};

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
  const std::vector<Row> rows = parse("header\n" + out.str(), first_line);
  ASSERT_EQ(rows.size(), 1u);
  expect_row(rows[0], 0, tribe.statistics(), tribe.get_all_time_best_score());
}

} // namespace
