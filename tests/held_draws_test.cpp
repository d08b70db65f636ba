#include "support/fixture.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Tribe = vorel::Population<float>;

std::vector<int> plain_draws(std::uint64_t seed, std::size_t count) {
  vorel::srand(seed);
  std::vector<int> out(count);
  for (int &d : out) {
    d = vorel::rand();
  }
  return out;
}

// A stretch of held draws, with "callbacks" in between that draw through
// vorel::rand(), and scripts that begin before it or run out inside it: the
// values in order must be exactly those of vorel::rand() alone.
TEST(HeldDraws, GiveTheValuesAndOrderOfRandWhateverHoldsTheGenerator) {
  struct Case {
    const char *what;
    std::vector<int> script; // active before the stretch begins; empty for none
    std::string steps;       // h: held draw, r: rand() between hand_back and take
  };
  const Case cases[] = {
      {"held only", {}, "hhhhhhhh"},
      {"a callback's draws in between", {}, "hhrhrrhhrh"},
      {"a script that outlasts the stretch", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "hhrhh"},
      {"a script that runs out inside it", {7, 8}, "hhhhrhh"},
      {"a script that runs out in a callback", {7, 8, 9}, "hrrrhh"},
  };
  for (const Case &c : cases) {
    // Script values first, then the generator's, whoever draws them; the
    // last comes from rand() once the stretch is over.
    const std::size_t count = c.steps.size() + 1;
    const std::vector<int> generator = plain_draws(99, count);
    std::vector<int> expected;
    for (std::size_t i = 0; i < count; ++i) {
      expected.push_back(i < c.script.size() ? c.script[i] : generator[i - c.script.size()]);
    }
    vorel::srand(99);
    vorel::DrawScript script(c.script);
    std::vector<int> seen;
    {
      vorel::detail::HeldDraws draws;
      for (char step : c.steps) {
        if (step == 'h') {
          seen.push_back(draws.draw());
        } else {
          draws.hand_back();
          seen.push_back(vorel::rand());
          draws.take();
        }
      }
    }
    seen.push_back(vorel::rand());
    EXPECT_EQ(seen, expected) << c.what;
  }
}

// A gate on a held draw agrees with gate_accepts, on scripted draws and on
// the generator's.
TEST(HeldDraws, GateAgreesWithGateAccepts) {
  for (float rate : {0.0f, 0.1f, 0.7f, 1.0f, -1.0f}) {
    const int threshold = vorel::detail::gate_threshold(rate);
    const std::vector<int> scripted{0, 1, 3276, 3277, 22936, 22937, 32767};
    std::vector<bool> held;
    {
      vorel::DrawScript script(scripted);
      vorel::detail::HeldDraws draws;
      for (std::size_t i = 0; i < scripted.size(); ++i) {
        held.push_back(draws.gate(threshold));
      }
    }
    std::vector<bool> plain;
    {
      vorel::DrawScript script(scripted);
      for (std::size_t i = 0; i < scripted.size(); ++i) {
        plain.push_back(vorel::detail::gate_accepts(threshold));
      }
    }
    EXPECT_EQ(held, plain) << "rate " << rate;
    vorel::srand(5);
    std::vector<bool> from_generator;
    {
      vorel::detail::HeldDraws draws;
      for (int i = 0; i < 1000; ++i) {
        from_generator.push_back(draws.gate(threshold));
      }
    }
    vorel::srand(5);
    for (std::size_t i = 0; i < from_generator.size(); ++i) {
      ASSERT_EQ(from_generator[i], vorel::detail::gate_accepts(threshold))
          << "rate " << rate << ", draw " << i;
    }
  }
}

// A callback that installs a script in the middle of a cycle: the engine's
// next draws, taken again after the callback, come from it. The crossover
// scripts the two mutation gates that follow it: accept the first child's,
// refuse the second's.
std::optional<vorel::DrawScript> installed;
void install_script(float *, float *) { installed.emplace(std::vector<int>{0, 32767}); }

TEST(HeldDraws, DrawsScriptedByACallbackReachTheEngineAfterIt) {
  fixture::reset({fixture::scored_as(0.5f, 0), fixture::scored_as(0.5f, 1)});
  Tribe tribe(2, fixture::length, fixture::score_gene0, nullptr, nullptr, install_script,
              fixture::mark_mutation, fixture::fill);
  tribe.set_crossover_rate(1.0f);
  tribe.set_mutation_rate(0.5f);
  tribe.cycle();
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->remaining(), 0u);
  EXPECT_EQ(fixture::script.mutations, 1);
  installed.reset();
}

} // namespace

namespace {

// A Run takes the held state, draws on from it and hands it back: the values
// in order are those of vorel::rand() alone.
TEST(HeldDraws, ARunDrawsOnFromTheHeldStateAndHandsItBack) {
  const std::vector<int> expected = plain_draws(7, 11);
  vorel::srand(7);
  std::vector<int> seen;
  {
    vorel::detail::HeldDraws draws;
    for (int k = 0; k < 3; ++k) {
      seen.push_back(draws.draw());
    }
    ASSERT_TRUE(draws.holds());
    {
      vorel::detail::HeldDraws::Run run(draws);
      for (int k = 0; k < 5; ++k) {
        seen.push_back(run.draw());
      }
    }
    for (int k = 0; k < 2; ++k) {
      seen.push_back(draws.draw());
    }
  }
  seen.push_back(vorel::rand());
  EXPECT_EQ(seen, expected);
  vorel::DrawScript script({1, 2});
  vorel::detail::HeldDraws scripted;
  EXPECT_FALSE(scripted.holds()) << "a script's draws are not held";
}

} // namespace
