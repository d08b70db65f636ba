/*
 * Holds the three version macros to both the project's version string and the library's single
 * packed number.
 */
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <string>

TEST(Version, MacrosMatchTheProjectVersion) {
  const std::string macros = std::to_string(VOREL_VERSION_MAJOR) + "." +
                             std::to_string(VOREL_VERSION_MINOR) + "." +
                             std::to_string(VOREL_VERSION_PATCH);
  EXPECT_EQ(macros, VOREL_PROJECT_VERSION);
  // Version 1.2.3 packs to 10203; a minor or patch of 100 would carry into the field above.
  EXPECT_EQ(vorel::version,
            VOREL_VERSION_MAJOR * 10000 + VOREL_VERSION_MINOR * 100 + VOREL_VERSION_PATCH);
}
