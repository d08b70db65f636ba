// Each problem's data as text, so that a program in another language scores
// exactly the same functions and instances. One file per problem, NAME.txt
// with NAME the problem's name, every character other than a letter, digit
// or '-' replaced by '_', and index.csv listing them. A file is lines of a
// keyword and its values, separated by single spaces; numbers are written
// with 17 significant digits, so they read back as the same doubles:
//
//   name TEXT                 the problem's name, as the tables print it
//   family F                  continuous, binary or permutation
//   size N                    genes: dimension, bits, items or cities
//   budget B                  fitness evaluations allowed
//   measure TEXT              what the tables report (lower is better)
// continuous:
//   function TEXT             Rastrigin, Rosenbrock, Ackley, Griewank,
//                             Schwefel, ellipsoid or Lunacek bi-Rastrigin
//   lower L / upper U         the box, the same for every gene
//   offset C                  (shifted and rotated only) then
//   shift o_1 ... o_N         and rotation, N lines of N numbers after it:
//                             the function reads z = R (x - o) + C
// binary:
//   kind knapsack | trap-5    then for a knapsack
//   capacity C / optimum V / weights w_1 ... w_N / values v_1 ... v_N
//   and for traps: blocks K   (block b is bits 5b to 5b + 4)
// permutation:
//   optimum L | reference L   the length the measure is taken against
//   coordinates               then N lines "x y": EUC_2D distances, rounded
//                             to the nearest whole number
#ifndef VOREL_BENCH_QUALITY_INSTANCES_HPP
#define VOREL_BENCH_QUALITY_INSTANCES_HPP

#include "suite.hpp"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quality {

/// The file name of problem `name`'s instance (without the folder).
inline std::string instance_file(const std::string &name) {
  std::string file = name;
  for (char &c : file) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') {
      c = '_';
    }
  }
  return file + ".txt";
}

namespace detail {

inline std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

template <class T> void numbers(std::ostream &out, const char *key, const std::vector<T> &v) {
  out << key;
  for (const T &x : v) {
    out << ' ' << exact(static_cast<double>(x));
  }
  out << '\n';
}

inline void write_continuous(std::ostream &out, const Problem &p) {
  out << "function " << p.function->name << "\nlower " << exact(p.function->lower) << "\nupper "
      << exact(p.function->upper) << '\n';
  if (!p.shifted_rotated) {
    return;
  }
  const Transform t = transform_of(p);
  out << "offset " << exact(t.offset) << '\n';
  numbers(out, "shift", t.shift);
  out << "rotation\n";
  const auto n = static_cast<std::size_t>(p.dimension);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      out << (k == 0 ? "" : " ") << exact(t.rotation[i * n + k]);
    }
    out << '\n';
  }
}

inline void write_binary(std::ostream &out, const Problem &p) {
  if (p.bits.kind == BinaryKind::traps) {
    out << "kind trap-5\nblocks " << p.bits.trap_blocks << '\n';
    return;
  }
  const KnapsackInstance &k = *p.items;
  out << "kind knapsack\ncapacity " << k.capacity << "\noptimum " << k.optimum << '\n';
  numbers(out, "weights", k.weight);
  numbers(out, "values", k.value);
}

inline void write_permutation(std::ostream &out, const Problem &p) {
  const TspInstance &t = *p.tour;
  out << (p.measure == "% above optimum" ? "optimum " : "reference ") << t.optimum
      << "\ncoordinates\n";
  for (const City &c : t.coordinates) {
    out << exact(c.x) << ' ' << exact(c.y) << '\n';
  }
}

} // namespace detail

/// Writes `p`'s instance as the format above.
inline void write_instance(std::ostream &out, const Problem &p) {
  out << "name " << p.name << "\nfamily " << family_name(p.family) << "\nsize " << p.dimension
      << "\nbudget " << p.settings.budget << "\nmeasure " << p.measure << '\n';
  switch (p.family) {
  case Family::real_valued:
    detail::write_continuous(out, p);
    break;
  case Family::binary:
    detail::write_binary(out, p);
    break;
  case Family::permutation:
    detail::write_permutation(out, p);
    break;
  }
}

/// The line --list-problems prints for `p`: name,family,size,budget.
inline std::string problem_line(const Problem &p) {
  return p.name + "," + family_name(p.family) + "," + std::to_string(p.dimension) + "," +
         std::to_string(p.settings.budget);
}

/// Writes every problem's file and index.csv (the lines of --list-problems
/// and a column file) into the existing folder `folder`. Throws
/// std::runtime_error naming the file that could not be written.
inline void write_instances(const std::string &folder, const std::vector<Problem> &problems) {
  const auto open = [&folder](const std::string &file) {
    const std::string path = folder + "/" + file;
    auto out = std::make_unique<std::ofstream>(path);
    if (!*out) {
      throw std::runtime_error(path + ": cannot be written");
    }
    return std::make_pair(path, std::move(out));
  };
  auto [index_path, index] = open("index.csv");
  *index << "name,family,dimension_or_size,budget,file\n";
  for (const Problem &p : problems) {
    auto [path, out] = open(instance_file(p.name));
    write_instance(*out, p);
    out->close();
    if (!*out) {
      throw std::runtime_error(path + ": cannot be written");
    }
    *index << problem_line(p) << ',' << instance_file(p.name) << '\n';
  }
  index->close();
  if (!*index) {
    throw std::runtime_error(index_path + ": cannot be written");
  }
}

} // namespace quality

#endif
