// The built-in operators as Python objects: each holds its parameters and,
// when a tribe is built, installs the engine's function object for the
// tribe's gene type into its Callbacks. A family's operator given to
// another family's tribe is refused with TypeError before anything is built.
#ifndef VOREL_PYTHON_OPERATORS_HPP
#define VOREL_PYTHON_OPERATORS_HPP

#include "gene_operators.hpp"

#include <pybind11/pybind11.h>

#include <vorel/callback.hpp>
#include <vorel/permutation.hpp>
#include <vorel/real.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vorel_python {

namespace py = pybind11;

/// Which callback of a tribe an operator fills.
enum class Role { init, crossover, mutation };

/// Per-gene bounds as Python gives them: one pair for every gene, or a pair
/// per gene.
struct BoundsSpec {
  std::vector<double> lower;
  std::vector<double> upper;
  bool broadcast = false; // one pair, for chromosomes of any length

  /// The engine's bounds for chromosomes of `length` genes. Throws
  /// ValueError for a count of bounds other than `length`, and what
  /// vorel::Bounds refuses (a bound not finite in T, lower above upper).
  template <class T> vorel::Bounds<T> make(int length) const {
    if (broadcast) {
      return vorel::Bounds<T>(length, static_cast<T>(lower[0]), static_cast<T>(upper[0]));
    }
    if (static_cast<int>(lower.size()) != length) {
      throw py::value_error("vorel: the bounds have " + std::to_string(lower.size()) +
                            " genes and the chromosomes " + std::to_string(length));
    }
    return vorel::Bounds<T>(std::vector<T>(lower.begin(), lower.end()),
                            std::vector<T>(upper.begin(), upper.end()));
  }
};

/// A built-in operator, bound to Python as the base class vorel.Operator.
class Operator {
public:
  virtual ~Operator() = default;
  virtual Role role() const noexcept = 0;
  virtual std::string name() const = 0;
  virtual void install(vorel::Callbacks<float> &, int) const { refuse("float32"); }
  virtual void install(vorel::Callbacks<double> &, int) const { refuse("float64"); }
  virtual void install(vorel::Callbacks<int> &, int) const { refuse("int32"); }
  virtual void install(vorel::Callbacks<bool> &, int) const { refuse("bool"); }

protected:
  [[noreturn]] void refuse(const std::string &dtype) const {
    throw py::type_error("vorel: " + name() + " is not an operator for " + dtype + " genes");
  }
};

/// An operator of bounded real genes over `bounds`, whose engine object
/// `Make<T>(bounds, parameters...)` fills the callback `Role`.
class RealOperator : public Operator {
public:
  RealOperator(BoundsSpec spec, Role r, std::string n)
      : bounds(std::move(spec)), kind(r), label(std::move(n)) {}
  Role role() const noexcept override { return kind; }
  std::string name() const override { return label; }
  void install(vorel::Callbacks<float> &c, int length) const override { fill(c, length); }
  void install(vorel::Callbacks<double> &c, int length) const override { fill(c, length); }

protected:
  virtual void fill(vorel::Callbacks<float> &c, int length) const = 0;
  virtual void fill(vorel::Callbacks<double> &c, int length) const = 0;
  BoundsSpec bounds;

private:
  Role kind;
  std::string label;
};

/// RealOperator's two fills from one template `put<T>(callbacks, length)`.
template <class Derived> class RealOperatorOf : public RealOperator {
public:
  using RealOperator::RealOperator;

protected:
  void fill(vorel::Callbacks<float> &c, int length) const override {
    static_cast<const Derived &>(*this).put(c, length);
  }
  void fill(vorel::Callbacks<double> &c, int length) const override {
    static_cast<const Derived &>(*this).put(c, length);
  }
};

class UniformInBounds : public RealOperatorOf<UniformInBounds> {
public:
  explicit UniformInBounds(BoundsSpec b)
      : RealOperatorOf(std::move(b), Role::init, "UniformInBounds") {}
  template <class T> void put(vorel::Callbacks<T> &c, int length) const {
    c.random_gene_at = vorel::UniformInBounds<T>(bounds.make<T>(length));
  }
};

class BlendCrossover : public RealOperatorOf<BlendCrossover> {
public:
  BlendCrossover(BoundsSpec b, double a)
      : RealOperatorOf(std::move(b), Role::crossover, "BlendCrossover"), alpha(a) {
    vorel::BlendCrossover<double>(vorel::Bounds<double>(1, 0.0, 1.0), alpha); // checks alpha
  }
  template <class T> void put(vorel::Callbacks<T> &c, int length) const {
    c.crossover = vorel::BlendCrossover<T>(bounds.make<T>(length), alpha);
  }
  double alpha;
};

class SimulatedBinaryCrossover : public RealOperatorOf<SimulatedBinaryCrossover> {
public:
  SimulatedBinaryCrossover(BoundsSpec b, double e, double rate)
      : RealOperatorOf(std::move(b), Role::crossover, "SimulatedBinaryCrossover"), eta(e),
        gene_rate(rate) {
    vorel::SimulatedBinaryCrossover<double>(vorel::Bounds<double>(1, 0.0, 1.0), eta, gene_rate);
  }
  template <class T> void put(vorel::Callbacks<T> &c, int length) const {
    c.crossover = vorel::SimulatedBinaryCrossover<T>(bounds.make<T>(length), eta, gene_rate);
  }
  double eta;
  double gene_rate;
};

class GaussianMutation : public RealOperatorOf<GaussianMutation> {
public:
  GaussianMutation(BoundsSpec b, double s)
      : RealOperatorOf(std::move(b), Role::mutation, "GaussianMutation"), sigma(s) {
    vorel::GaussianMutation<double>(vorel::Bounds<double>(1, 0.0, 1.0), sigma);
  }
  template <class T> void put(vorel::Callbacks<T> &c, int length) const {
    c.mutate_gene_at = vorel::GaussianMutation<T>(bounds.make<T>(length), sigma);
  }
  double sigma;
};

class PolynomialMutation : public RealOperatorOf<PolynomialMutation> {
public:
  PolynomialMutation(BoundsSpec b, double e)
      : RealOperatorOf(std::move(b), Role::mutation, "PolynomialMutation"), eta(e) {
    vorel::PolynomialMutation<double>(vorel::Bounds<double>(1, 0.0, 1.0), eta);
  }
  template <class T> void put(vorel::Callbacks<T> &c, int length) const {
    c.mutate_gene_at = vorel::PolynomialMutation<T>(bounds.make<T>(length), eta);
  }
  double eta;
};

/// A permutation operator: int32 genes, the tribe's length.
template <template <class> class Engine, Role R> class PermutationOperator : public Operator {
public:
  explicit PermutationOperator(std::string n) : label(std::move(n)) {}
  Role role() const noexcept override { return R; }
  std::string name() const override { return label; }
  void install(vorel::Callbacks<int> &c, int length) const override {
    if constexpr (R == Role::init) {
      c.random = Engine<int>(length);
    } else if constexpr (R == Role::crossover) {
      c.crossover = Engine<int>(length);
    } else {
      c.mutate = Engine<int>(length);
    }
  }

private:
  std::string label;
};

using RandomPermutation = PermutationOperator<vorel::RandomPermutation, Role::init>;
using OrderCrossover = PermutationOperator<vorel::OrderCrossover, Role::crossover>;
using PartiallyMappedCrossover =
    PermutationOperator<vorel::PartiallyMappedCrossover, Role::crossover>;
using SwapMutation = PermutationOperator<vorel::SwapMutation, Role::mutation>;
using InversionMutation = PermutationOperator<vorel::InversionMutation, Role::mutation>;

/// Random bits (init) or bit flips (per-gene mutation) of bool genes.
class BitOperator : public Operator {
public:
  explicit BitOperator(Role r) : kind(r) {}
  Role role() const noexcept override { return kind; }
  std::string name() const override { return kind == Role::init ? "RandomBits" : "FlipBit"; }
  void install(vorel::Callbacks<bool> &c, int) const override {
    if (kind == Role::init) {
      c.random_gene = RandomBit{};
    } else {
      c.mutate_gene = FlipBit{};
    }
  }

private:
  Role kind;
};

/// Uniform integers in [low, high] of int32 genes, for init or per-gene mutation.
class IntegerOperator : public Operator {
public:
  IntegerOperator(int low, int high, Role r) : draw(low, high), kind(r) {}
  Role role() const noexcept override { return kind; }
  std::string name() const override {
    return kind == Role::init ? "UniformIntegers" : "RandomResetMutation";
  }
  void install(vorel::Callbacks<int> &c, int) const override {
    if (kind == Role::init) {
      c.random_gene = vorel::Callback<int()>(draw);
    } else {
      const UniformIntegers d = draw;
      c.mutate_gene = [d](int) { return d(); };
    }
  }
  UniformIntegers draw;

private:
  Role kind;
};

/// Binds vorel.Bounds, vorel.Operator and every built-in operator class.
void bind_operators(py::module_ &m);

} // namespace vorel_python

#endif // VOREL_PYTHON_OPERATORS_HPP
