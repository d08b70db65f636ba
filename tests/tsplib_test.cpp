// The TSPLIB readers: well-formed files in any spacing, id order and line
// ending are read, and every malformed one is refused with the file, the line
// and what is wrong.
#include <vorel/tsplib.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Feeds the TSPLIB readers text held in string streams, so a malformed file is just a literal
// beside the error it must cause. The helpers pass fixed names, which the readers put at the front
// of their messages, making the expected texts exact. Accepted input is checked by its parsed
// values; refused input runs through two parameterised suites that share one row type and compare
// the start of the message. The remaining tests cover distance rounding and reading files from the
// directory in VOREL_DATA_DIR.
vorel::tsplib::TspFile tsp_from(const std::string &text) {
  std::istringstream in(text);
  return vorel::tsplib::read_tsp(in, "t.tsp");
}

// The number of cities comes from the caller because a tour file may leave out DIMENSION, as some
// accepted inputs below do.
std::vector<int> tour_from(const std::string &text, int cities) {
  std::istringstream in(text);
  return vorel::tsplib::read_tour(in, cities, "t.tour");
}

// Stops just before the coordinates, so a test appends its own section. It has no OPTIMUM line.
const std::string header = "NAME : three\nTYPE : TSP\nDIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\n";

TEST(TsplibRead, TakesAWellFormedFileWhateverTheIdOrderSpacingAndLineEnds) {
  // Mixes CRLF ends, a tab, blank lines, uneven spaces around the colons, a colon inside a comment
  // and ids in the order 3, 1, 2.
  const vorel::tsplib::TspFile f =
      tsp_from("NAME: three\r\nCOMMENT : a comment: with a colon\r\n"
               "TYPE:TSP\r\nDIMENSION  :  3\r\nEDGE_WEIGHT_TYPE : EUC_2D\r\n"
               "OPTIMUM : 12\r\n\r\nNODE_COORD_SECTION\r\n3 6 0.5\r\n"
               "1 0 0\r\n  2\t3.0   4e0 \r\nEOF\r\n\r\n");
  EXPECT_EQ(f.name, "three");
  EXPECT_EQ(f.optimum, 12);
  ASSERT_EQ(f.cities.size(), 3u);
  // Cities are stored by id minus one, not in file order: the first coordinate line is id 3 and
  // lands in cities[2].
  EXPECT_EQ(f.cities[0].x, 0.0);
  EXPECT_EQ(f.cities[1].y, 4.0);
  EXPECT_EQ(f.cities[2].x, 6.0);
  EXPECT_EQ(f.cities[2].y, 0.5);
  // Without an OPTIMUM line the field is -1, a value the file itself may not give. This text also
  // ends with neither a newline nor EOF.
  EXPECT_EQ(tsp_from(header + "NODE_COORD_SECTION\n1 0 0\n2 1 1\n3 2 2").optimum, -1);
}

struct BadInput {
  const char *text;
  const char *message; // the start of what the error says
};

// Adds nothing to the base; a fixture of its own keeps these rows apart from the tour rows, which
// use the same parameter type.
class TsplibBadTsp : public ::testing::TestWithParam<BadInput> {};

TEST_P(TsplibBadTsp, IsRefusedWithTheFileTheLineAndWhatIsWrong) {
  try {
    tsp_from(GetParam().text);
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that yields 0 on a match and npos otherwise.
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
}

// Lines count from 1, and a fault seen only at the end of the input, such as 2 of 3 cities,
// carries no line number. DIMENSION and EDGE_WEIGHT_TYPE must both precede the coordinates, so the
// rows about single coordinate lines supply both to get that far. 1e999 overflows a double and is
// refused like inf, whereas -2e8 parses but lies outside the allowed range. Several expected texts
// are cut short on purpose, as only the start is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, TsplibBadTsp,
    ::testing::Values(
        BadInput{"", "t.tsp: no NODE_COORD_SECTION"},
        BadInput{"NAME : x\nTYPE : TSP\n", "t.tsp: no NODE_COORD_SECTION"},
        BadInput{"TYPE : ATSP\n", "t.tsp:1: TYPE 'ATSP' is not TSP"},
        BadInput{"EDGE_WEIGHT_TYPE : GEO\n", "t.tsp:1: EDGE_WEIGHT_TYPE 'GEO' is not EUC_2D"},
        BadInput{"DIMENSION : three\n", "t.tsp:1: DIMENSION 'three' is not a whole number"},
        BadInput{"DIMENSION : 99999999999999999999\n", "t.tsp:1: DIMENSION '9999"},
        BadInput{"DIMENSION : 2\n", "t.tsp:1: DIMENSION 2 is outside 3 to 2000"},
        BadInput{"DIMENSION : 2001\n", "t.tsp:1: DIMENSION 2001 is outside"},
        BadInput{"DIMENSION : -3\n", "t.tsp:1: DIMENSION -3 is outside"},
        BadInput{"OPTIMUM : -1\n", "t.tsp:1: OPTIMUM '-1' is not"},
        BadInput{"EDGE_WEIGHT_SECTION\n", "t.tsp:1: unsupported line 'EDGE_WEIGHT_SECTION'"},
        BadInput{"DIMENSION : 3\nNODE_COORD_SECTION\n", "t.tsp:2: NODE_COORD_SECTION before"},
        BadInput{"EDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n", "t.tsp:2: NODE_COORD_SECTION"},
        BadInput{"TYPE : TSP\nDIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n"
                 "1 0 0\n2 1 1\n",
                 "t.tsp: NODE_COORD_SECTION ends after 2 of 3 cities"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0\n1 1 1\n",
                 "t.tsp:5: city id 1 appears twice"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n0 0 0\n",
                 "t.tsp:4: city id 0 is outside 1 to 3"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n4 0 0\n",
                 "t.tsp:4: city id 4 is outside"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 nan 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 inf\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 1e999 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 12abc 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1.5 0 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 -2e8\n",
                 "t.tsp:4: a coordinate is beyond"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0\n2 0 0\n"
                 "3 0 0\n4 0 0\n",
                 "t.tsp:7: unexpected '4 0 0' after the data"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0\n2 0 0\n"
                 "3 0 0\nEOF\nEOF\n",
                 "t.tsp:8: unexpected 'EOF' after the data"}));

TEST(TsplibEuc2d, RoundsTheDistanceToTheNearestIntegerHalvesUp) {
  struct Case {
    vorel::tsplib::City a;
    vorel::tsplib::City b;
    int distance;
  };
  // 2.5 must give 3, which tells halves up from rounding to even, where it would be 2. The
  // diagonal of length 1.41 goes down to 1, and the last row's 200000000 still fits an int.
  const Case cases[] = {{{0, 0}, {3, 4}, 5},
                        {{0, 0}, {1, 1}, 1},
                        {{0, 0}, {0, 2.5}, 3},
                        {{0, 0}, {1.5, 0}, 2},
                        {{0, 0}, {0, 0.49}, 0},
                        {{5, 5}, {5, 5}, 0},
                        {{-1e8, 0}, {1e8, 0}, 200000000}};
  for (const Case &c : cases) {
    EXPECT_EQ(vorel::tsplib::euc_2d(c.a, c.b), c.distance) << c.b.x << ", " << c.b.y;
    // The distance must not depend on direction; TourLocalSearch refuses asymmetric ones.
    EXPECT_EQ(vorel::tsplib::euc_2d(c.b, c.a), c.distance);
  }
}

TEST(TsplibReadTour, TakesIdsOnAnyLinesEndedByMinusOneOrTheFileEnd) {
  // Ids count from 1 in the file and from 0 in the result, so 3 1 4 2 becomes 2 0 3 1.
  const std::vector<int> expected{2, 0, 3, 1};
  EXPECT_EQ(
      tour_from("NAME : t\nTYPE : TOUR\nDIMENSION : 4\nTOUR_SECTION\n3\n1\n4\n2\n-1\nEOF\n", 4),
      expected);
  // Line breaks carry no meaning inside the section: ids may share a line, with each other and
  // with the closing -1. The next input leaves the -1 out and ends with the file.
  EXPECT_EQ(tour_from("TOUR_SECTION\n3 1\n4 2 -1\n", 4), expected);
  EXPECT_EQ(tour_from("TOUR_SECTION\n3 1 4 2\n", 4), expected);
}

class TsplibBadTour : public ::testing::TestWithParam<BadInput> {};

TEST_P(TsplibBadTour, IsRefusedWithTheFileTheLineAndWhatIsWrong) {
  try {
    // Every row is read as a tour of 4 cities, which is why ids 0 and 5 are outside and why
    // DIMENSION 5 is refused.
    tour_from(GetParam().text, 4);
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
}

// What follows the -1 is refused differently by place: on the same line as entries after it, on a
// later line as unexpected text. A tour that ends too early is reported without a line number,
// since no single line is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, TsplibBadTour,
    ::testing::Values(BadInput{"", "t.tour: no TOUR_SECTION"},
                      BadInput{"TYPE : TSP\n", "t.tour:1: TYPE 'TSP' is not TOUR"},
                      BadInput{"DIMENSION : 5\n", "t.tour:1: DIMENSION '5' is not the 4 cities"},
                      BadInput{"NODE_COORD_SECTION\n", "t.tour:1: unsupported line"},
                      BadInput{"TOUR_SECTION\n1 2 3\n-1\n", "t.tour: the tour visits 3 of 4"},
                      BadInput{"TOUR_SECTION\n1 2 3 4 1\n", "t.tour:2: city 1 appears twice"},
                      BadInput{"TOUR_SECTION\n1 2 0 4\n", "t.tour:2: tour entry 0 is outside"},
                      BadInput{"TOUR_SECTION\n1 2 5 4\n", "t.tour:2: tour entry 5 is outside"},
                      BadInput{"TOUR_SECTION\n1 2 x 4\n", "t.tour:2: tour entry 'x' is not"},
                      BadInput{"TOUR_SECTION\n1 2 3 4 -1 4\n", "t.tour:2: entries after the -1"},
                      BadInput{"TOUR_SECTION\n1 2 3 4 -1\n1\n", "t.tour:3: unexpected '1'"}));

// The city count is the caller's argument, not file content, so the error is invalid_argument,
// which a handler for runtime_error would not catch, and its text names the parameter in place of
// the file. The empty tour would match a count of 0, so the count itself has to be refused.
TEST(TsplibReadTour, RefusesATourOfNoCitiesNamingTheParameterAndValue) {
  try {
    tour_from("TOUR_SECTION\n-1\n", 0);
    FAIL() << "accepted";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "read_tour: cities must be at least 1, not 0");
  }
}

TEST(TsplibFiles, ReadTheShippedBerlin52AndItsOptimalTour) {
  const std::string data = VOREL_DATA_DIR;
  const vorel::tsplib::TspFile f = vorel::tsplib::read_tsp_file(data + "/berlin52.tsp");
  EXPECT_EQ(f.name, "berlin52");
  EXPECT_EQ(f.optimum, 7542);
  ASSERT_EQ(f.cities.size(), 52u);
  // Checking the first and the last city shows that ids 1 and 52 landed at the two ends of the
  // vector.
  EXPECT_EQ(f.cities[0].x, 565.0);
  EXPECT_EQ(f.cities[51].x, 1740.0);
  EXPECT_EQ(f.cities[51].y, 245.0);
  const std::vector<int> tour = vorel::tsplib::read_tour_file(data + "/berlin52.opt.tour", 52);
  ASSERT_EQ(tour.size(), 52u);
  // Zero-based again: the file's tour begins with ids 1 and 49.
  EXPECT_EQ(tour[0], 0);
  EXPECT_EQ(tour[1], 48);
}

TEST(TsplibFiles, AFileThatCannotBeOpenedIsNamedInTheError) {
  const std::string missing = std::string(VOREL_DATA_DIR) + "/no-such.tsp";
  // Runs a reader and returns its error text, or "accepted" if nothing was thrown. Both returns
  // build a std::string because a lambda's deduced return type must be the same at each return.
  const auto message = [](auto read) {
    try {
      read();
    } catch (const std::runtime_error &e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // Compared whole, not by prefix: the path comes first and no line number follows, as no line was
  // read.
  EXPECT_EQ(message([&] { vorel::tsplib::read_tsp_file(missing); }),
            missing + ": cannot be opened");
  EXPECT_EQ(message([&] { vorel::tsplib::read_tour_file(missing, 4); }),
            missing + ": cannot be opened");
}

} // namespace
