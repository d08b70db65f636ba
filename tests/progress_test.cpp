/*
 * Runs engines with a vorel::ProgressReport as the observer in their stop rules and checks both
 * the printed text and the run itself. The report is built from the engine and the rules, then
 * assigned to rules.observer before run() starts. Its output goes to a temporary file, a null
 * stream or a pseudo-terminal, which must give separate lines, nothing, or one rewritten line.
 * Runs with and without a report are compared from equal starts, since reporting must not alter
 * the result.
 */
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): posix_openpt is POSIX, not C++
#include <unistd.h>
#endif

namespace {

// Peaks at 1 where the gene squared is 2; a gene of 1 scores 0.5. No score can exceed 1.
float closeness(float *x) { return 1.0f / (1.0f + std::fabs(x[0] * x[0] - 2.0f)); }
// Maps draws of 0 to 32767 onto -2 to 2, since 32767 / 8191.75 is 4.
float any_gene() { return static_cast<float>(vorel::rand()) / 8191.75f - 2.0f; }
float nudge(float g) { return g + static_cast<float>(vorel::rand() - 16383) / 327670.0f; }

std::unique_ptr<vorel::Population<float>> seeded_tribe() {
  // Seeds before construction, because the constructor draws the genes. Tests that compare two
  // runs finish the first before building the second: the runs share this stream, and seeding
  // again puts it back to the same start.
  vorel::srand(7);
  auto tribe = std::make_unique<vorel::Population<float>>(40, 1, closeness, nudge, any_gene,
                                                          nullptr, nullptr, nullptr);
  tribe->set_mutation_rate(0.2f);
  return tribe;
}

std::unique_ptr<vorel::PopulationMT<float>> seeded_tribes() {
  vorel::srand(7);
  auto tribes = std::make_unique<vorel::PopulationMT<float>>(3, 40, 1, closeness, nudge, any_gene,
                                                             nullptr, nullptr, nullptr);
  tribes->set_mutation_rate(0.2f);
  return tribes;
}

/// A temporary file to report into, read back whole.
struct Capture {
  std::FILE *file = std::tmpfile();
  ~Capture() { std::fclose(file); }
  Capture() = default;
  // The destructor closes the file, so a copy would close it twice.
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;
  // Can be called between reports. Reading through to the end of the file matters: C allows a
  // write straight after a read on such a stream only if the read met the end, and later reports
  // then follow the earlier ones.
  std::string text() const {
    std::fflush(file);
    std::rewind(file);
    std::string all;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      all.push_back(static_cast<char>(c));
    }
    return all;
  }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  EXPECT_EQ(line, "") << "the last report ends its line";
  return lines;
}

template <class Engine> std::string run_reported(Engine &engine, vorel::StopRules rules) {
  Capture out;
  vorel::ProgressReport progress(engine, rules, std::chrono::seconds(0), out.file);
  rules.observer = progress;
  engine.run(rules);
  return out.text();
}

TEST(ProgressReport, OffATerminalEachReportIsALineWithTheGenerationsFigures) {
  auto tribe = seeded_tribe();
  vorel::StopRules rules;
  rules.max_generations = 4;
  std::vector<vorel::GenerationStats> seen;
  Capture out;
  vorel::ProgressReport progress(*tribe, rules, std::chrono::seconds(0), out.file);
  // Wraps the report to keep the statistics it was given, and passes its return value on so that
  // the run sees the same answer.
  rules.observer = [&](const vorel::GenerationStats &s) {
    seen.push_back(s);
    return progress(s);
  };
  tribe->run(rules);
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_EQ(lines.size(), seen.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char expected[100];
    std::snprintf(expected, sizeof expected, "generation %d  best %g  mean %g  ",
                  seen[i].generation, static_cast<double>(seen[i].best),
                  static_cast<double>(seen[i].mean));
    // rfind from position 0 tests for a prefix. The rest of the line depends on the clock, so only
    // its labels are looked for.
    EXPECT_EQ(lines[i].rfind(expected, 0), 0U) << lines[i];
    EXPECT_NE(lines[i].find(" evals/s  "), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
  }
}

TEST(ProgressReport, TimeLeftIsShownAgainstABudgetOnly) {
  struct Case {
    const char *what;
    void (*set)(vorel::StopRules &);
    bool left;
  };
  // The time row adds a stall rule so that the run ends long before its hour. In the last row the
  // target of 2 is out of reach, as closeness cannot exceed 1, so the stall rule ends that run.
  const Case cases[] = {
      {"generations", [](vorel::StopRules &r) { r.max_generations = 3; }, true},
      {"evaluations", [](vorel::StopRules &r) { r.max_evaluations = 40 * 4; }, true},
      {"time",
       [](vorel::StopRules &r) {
         r.time_limit = std::chrono::hours(1);
         r.stall_generations = 1;
       },
       true},
      {"target and stall only, no budget",
       [](vorel::StopRules &r) {
         r.target = 2.0f;
         r.stall_generations = 1;
       },
       false},
  };
  for (const Case &c : cases) {
    auto tribe = seeded_tribe();
    vorel::StopRules rules;
    c.set(rules);
    const std::vector<std::string> lines = lines_of(run_reported(*tribe, rules));
    EXPECT_FALSE(lines.empty()) << c.what;
    for (const std::string &line : lines) {
      EXPECT_EQ(line.find(" s left") != std::string::npos, c.left) << c.what << ": " << line;
    }
  }
}

TEST(ProgressReport, TimeLeftAgainstATimeLimitIsWhatRemainsOfIt) {
  auto tribe = seeded_tribe();
  vorel::StopRules rules;
  rules.max_generations = 2;
  rules.time_limit = std::chrono::hours(1);
  for (const std::string &line : lines_of(run_reported(*tribe, rules))) {
    // The time left is the last field after a double space, and std::stod reads its number and
    // ignores the " s left" behind it.
    const std::size_t at = line.rfind("  ");
    ASSERT_NE(at, std::string::npos);
    // The generation budget, reckoned at the speed so far, runs out first.
    EXPECT_LE(std::stod(line.substr(at + 2)), 3600.0) << line;
  }
}

TEST(ProgressReport, ReportsAtMostOncePerIntervalAndFinishPrintsTheLast) {
  auto tribe = seeded_tribe();
  vorel::StopRules rules;
  rules.max_generations = 5;
  Capture out;
  vorel::ProgressReport progress(*tribe, rules, std::chrono::hours(1), out.file);
  rules.observer = progress;
  tribe->run(rules);
  EXPECT_EQ(lines_of(out.text()).size(), 1U) << "the first cycle only";
  // Prints generation 5, which the interval of an hour had held back. Only the observer was handed
  // that generation, so progress and the observer assigned from it have to share their state.
  progress.finish();
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind("generation 1 ", 0), 0U) << lines[0];
  EXPECT_EQ(lines[1].rfind("generation 5 ", 0), 0U) << lines[1];
  progress.finish();
  EXPECT_EQ(lines_of(out.text()).size(), 2U) << "nothing new to report";
}

TEST(ProgressReport, LeavesTheRunAsItWouldBeWithoutIt) {
  vorel::StopRules rules;
  rules.max_generations = 12;
  auto plain = seeded_tribe();
  plain->run(rules);
  // Built only after the plain run has ended, so that its seeding is not followed by another run's
  // draws.
  auto reported = seeded_tribe();
  run_reported(*reported, rules);
  EXPECT_EQ(reported->get_all_time_best_score(), plain->get_all_time_best_score());
  EXPECT_EQ(reported->get_all_time_best()[0], plain->get_all_time_best()[0]);
  EXPECT_EQ(reported->get_evaluations(), plain->get_evaluations());

  auto plain_mt = seeded_tribes();
  plain_mt->run(rules);
  auto reported_mt = seeded_tribes();
  const std::vector<std::string> lines = lines_of(run_reported(*reported_mt, rules));
  // One line for each of the 12 generations, not one for each tribe.
  EXPECT_EQ(lines.size(), 12U);
  EXPECT_EQ(reported_mt->get_all_time_best_score(), plain_mt->get_all_time_best_score());
  EXPECT_EQ(reported_mt->get_all_time_best()[0], plain_mt->get_all_time_best()[0]);
  EXPECT_EQ(reported_mt->get_evaluations(), plain_mt->get_evaluations());
}

TEST(ProgressReport, OnIslandsReportsTheWholeRunAndLeavesItAsItWouldBe) {
  // Nothing seeds vorel::rand here: the comparison relies on equal constructor arguments giving
  // equal runs.
  const auto islands = [] {
    return std::make_unique<vorel::Islands<float>>(7, 3, 40, 1, closeness, nudge, any_gene, nullptr,
                                                   nullptr, nullptr);
  };
  vorel::StopRules rules;
  rules.max_generations = 6;
  auto plain = islands();
  plain->run(rules);
  auto reported = islands();
  const std::vector<std::string> lines = lines_of(run_reported(*reported, rules));
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[5].rfind("generation 6 ", 0), 0U) << lines[5];
  EXPECT_EQ(reported->get_all_time_best_score(), plain->get_all_time_best_score());
  EXPECT_EQ(reported->get_evaluations(), plain->get_evaluations());
}

TEST(ProgressReport, ANullStreamPrintsNothingAndChangesNothing) {
  vorel::StopRules rules;
  rules.max_generations = 5;
  auto plain = seeded_tribe();
  plain->run(rules);
  auto quiet = seeded_tribe();
  vorel::ProgressReport progress(*quiet, rules, std::chrono::seconds(0), nullptr);
  rules.observer = progress;
  EXPECT_EQ(quiet->run(rules), vorel::StopReason::generations);
  progress.finish();
  EXPECT_EQ(quiet->get_all_time_best_score(), plain->get_all_time_best_score());
  EXPECT_EQ(quiet->get_evaluations(), plain->get_evaluations());
}

TEST(ProgressReport, RefusesABadInterval) {
  auto tribe = seeded_tribe();
  const vorel::StopRules rules;
  Capture out;
  using seconds = std::chrono::duration<double>;
  // NaN needs its own case because it compares false with everything, so a plain test for a
  // negative interval would let it pass.
  EXPECT_THROW(vorel::ProgressReport(*tribe, rules, seconds(-1.0), out.file),
               std::invalid_argument);
  EXPECT_THROW(vorel::ProgressReport(*tribe, rules, seconds(std::nan("")), out.file),
               std::invalid_argument);
}

#if !defined(_WIN32)
// A pseudo-terminal stands for the user's terminal.
TEST(ProgressReport, OnATerminalRewritesOneLineAndEndsItAtFinish) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. grantpt and
  // unlockpt have to succeed before the other side is opened by name.
  const int primary = posix_openpt(O_RDWR | O_NOCTTY);
  if (primary < 0) {
    GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
  ASSERT_EQ(grantpt(primary), 0);
  ASSERT_EQ(unlockpt(primary), 0);
  std::FILE *terminal = std::fopen(ptsname(primary), "w");
  ASSERT_NE(terminal, nullptr);
  auto tribe = seeded_tribe();
  vorel::StopRules rules;
  rules.max_generations = 3;
  vorel::ProgressReport progress(*tribe, rules, std::chrono::seconds(0), terminal);
  rules.observer = progress;
  tribe->run(rules);
  progress.finish();
  {
    // A report never finished still ends its line when it goes.
    vorel::StopRules more;
    more.max_generations = 1;
    // The observer holds the only report here, so it goes with more at the end of the block, while
    // terminal is still open for the last newline.
    more.observer = vorel::ProgressReport(*tribe, more, std::chrono::seconds(0), terminal);
    tribe->run(more);
  }
  std::fclose(terminal);
  std::string shown;
  char buffer[4096];
  for (;;) {
    // A read may return only part of the output, so the pieces are joined. Stopping at the second
    // newline avoids waiting for more.
    const auto got = read(primary, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    shown.append(buffer, static_cast<std::size_t>(got));
    if (std::count(shown.begin(), shown.end(), '\n') == 2) {
      break;
    }
  }
  close(primary);
  // Four reports (three cycles and finish), each from the line's start and
  // clearing what is right of it; the terminal may show the newline as \r\n.
  std::size_t reports = 0;
  for (std::size_t at = shown.find("\rgeneration "); at != std::string::npos;
       at = shown.find("\rgeneration ", at + 1)) {
    ++reports;
  }
  // The first report accounts for four, and generation 4 of the second run makes five.
  EXPECT_EQ(reports, 5U) << shown;
  // " s left" is 7 characters long, so the clearing sequence must follow it directly. If both were
  // absent the check would still fail, because npos + 7 wraps round to 6.
  EXPECT_EQ(shown.find("\033[K"), shown.find(" s left") + 7) << shown;
  const std::size_t newline = shown.find('\n');
  ASSERT_NE(newline, std::string::npos) << shown;
  EXPECT_GT(newline, shown.rfind("\rgeneration 3 ")) << "one line, ended at finish";
  EXPECT_LT(newline, shown.rfind("\rgeneration 4 ")) << shown;
  EXPECT_EQ(shown.back(), '\n') << "the unfinished report's line ended when it went";
}
#endif

} // namespace
