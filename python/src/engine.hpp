// Population and PopulationMT of one gene type as Python classes.
#ifndef VOREL_PYTHON_ENGINE_HPP
#define VOREL_PYTHON_ENGINE_HPP

#include "callables.hpp"
#include "config.hpp"
#include "operators.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vorel/checkpoint.hpp>
#include <vorel/islands.hpp>
#include <vorel/population.hpp>
#include <vorel/population_mt.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel_python {

namespace py = pybind11;

/// A compiled fitness as Python gives it (vorel.NativeFitness).
struct NativeFitness {
  std::uintptr_t address = 0;
  bool batch = false;
  py::object owner; // what the function lives in (a ctypes callback), kept alive
};

/// How a tribe scores, worked out from the constructor's arguments.
template <class T> struct Scoring {
  vorel::Callback<float(T *)> fitness;
  typename vorel::Population<T>::BatchFitness batch; // empty: none
  py::object owner;
};

/// The scoring of `fitness` (per chromosome) or `batch_fitness` (whole
/// generations; the chromosome-by-chromosome calls that the engine still
/// makes, the first generation's and immigrants', are batches of one).
/// Exactly one must be given.
template <class T> Scoring<T> make_scoring(int length, py::object fitness, py::object batch) {
  if (fitness.is_none() == batch.is_none()) {
    throw py::value_error("vorel: give exactly one of fitness and batch_fitness");
  }
  Scoring<T> s;
  const bool batched = !batch.is_none();
  const py::object given = batched ? batch : fitness;
  if (py::isinstance<NativeFitness>(given)) {
    const auto &native = given.cast<const NativeFitness &>();
    if (native.batch != batched) {
      throw py::value_error(batched ? "vorel: batch_fitness takes NativeFitness(..., batch=True)"
                                    : "vorel: fitness takes NativeFitness(..., batch=False); "
                                      "give a batch function as batch_fitness");
    }
    s.owner = native.owner;
    if (batched) {
      s.batch = reinterpret_cast<NativeBatchFn<T>>(native.address);
    } else {
      const auto f = reinterpret_cast<NativeFitnessFn<T>>(native.address);
      s.fitness = [f, length](T *c) { return f(c, length); };
    }
  } else if (!PyCallable_Check(given.ptr())) {
    throw py::type_error(batched ? "vorel: batch_fitness must be callable or a NativeFitness"
                                 : "vorel: fitness must be callable or a NativeFitness");
  } else if (batched) {
    s.batch = PythonBatch<T>{PyRef(given)};
  } else {
    s.fitness = [f = PyRef(given), length](T *c) {
      py::gil_scoped_acquire gil;
      return score_of(f.get()(copy_chromosome(c, length)));
    };
  }
  if (batched) {
    s.fitness = [b = s.batch, length](T *c) {
      float score = 0.0f;
      b(c, 1, length, &score);
      return score;
    };
  }
  return s;
}

const char *role_name(Role r) noexcept;

/// Installs `given` (None, a built-in operator or a Python callable) as the
/// tribe's callback of role `role`; None leaves it empty.
template <class T>
void install(vorel::Callbacks<T> &c, const py::object &given, Role role, int length) {
  if (given.is_none()) {
    return;
  }
  if (py::isinstance<Operator>(given)) {
    const auto &op = given.cast<const Operator &>();
    if (op.role() != role) {
      throw py::type_error("vorel: " + op.name() + " is " + role_name(op.role()) + ", not " +
                           role_name(role));
    }
    op.install(c, length);
    return;
  }
  if (!PyCallable_Check(given.ptr())) {
    throw py::type_error(std::string("vorel: ") + role_name(role) +
                         " must be a vorel operator or a callable");
  }
  const PyRef f(given);
  if (role == Role::crossover) {
    c.crossover = [f, length](T *a, T *b) {
      py::gil_scoped_acquire gil;
      const py::array_t<T> x = copy_chromosome(a, length);
      const py::array_t<T> y = copy_chromosome(b, length);
      f.get()(x, y);
      copy_back(x, a, length);
      copy_back(y, b, length);
    };
    return;
  }
  const auto in_place = [f, length](T *genes, bool defined) {
    py::gil_scoped_acquire gil;
    // Genes to initialise hold no defined values: the callable gets zeros.
    py::array_t<T> x(static_cast<py::ssize_t>(length));
    if (defined) {
      std::memcpy(x.mutable_data(), genes, sizeof(T) * static_cast<std::size_t>(length));
    } else {
      std::memset(x.mutable_data(), 0, sizeof(T) * static_cast<std::size_t>(length));
    }
    f.get()(x);
    copy_back(x, genes, length);
  };
  if (role == Role::init) {
    c.random = [in_place](T *genes) { in_place(genes, false); };
  } else {
    c.mutate = [in_place](T *genes) { in_place(genes, true); };
  }
}

/// The gene operators a gene type takes when none is given: bool genes
/// start as random bits and mutate by flips; others need theirs.
template <class T> void default_operators(vorel::Callbacks<T> &c, const char *dtype) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!c.random && !c.random_gene && !c.random_gene_at) {
      c.random_gene = RandomBit{};
    }
    if (!c.mutate && !c.mutate_gene && !c.mutate_gene_at) {
      c.mutate_gene = FlipBit{};
    }
  } else {
    if (!c.random && !c.random_gene && !c.random_gene_at) {
      throw py::value_error(std::string("vorel: ") + dtype +
                            " genes need init= (a vorel operator or a callable filling a "
                            "chromosome in place)");
    }
    if (!c.mutate && !c.mutate_gene && !c.mutate_gene_at) {
      throw py::value_error(std::string("vorel: ") + dtype +
                            " genes need mutation= (a vorel operator or a callable "
                            "mutating a chromosome in place)");
    }
  }
}

/// Marks an object in use for one call: a second call while one runs (from
/// its own callback, or from another thread while the GIL is released) is
/// refused with RuntimeError instead of racing.
class Exclusive {
public:
  explicit Exclusive(std::atomic<bool> &flag) : busy(flag) {
    if (busy.exchange(true)) {
      throw std::logic_error(
          "vorel: the object is in use (by one of its own callbacks or another thread)");
    }
  }
  ~Exclusive() { busy = false; }
  Exclusive(const Exclusive &) = delete;
  Exclusive &operator=(const Exclusive &) = delete;

private:
  std::atomic<bool> &busy;
};

/// Genes from Python: any array-like whose values become T without changing
/// kind (float64 to float32 rounds; integers must fit in int32), shaped
/// (`rows`, `length`), or (`length`) when `rows` is negative. Throws
/// TypeError or ValueError.
template <class T>
py::array_t<T, py::array::c_style> genes_from(const py::handle &obj, int rows, int length) {
  const py::module_ np = py::module_::import("numpy");
  py::array a = np.attr("asarray")(obj);
  const py::dtype target = py::dtype::of<T>();
  if (!a.dtype().is(target) && !np.attr("can_cast")(a.dtype(), target, "same_kind").cast<bool>()) {
    throw py::type_error("vorel: genes of dtype " +
                         py::str(py::object(a.dtype())).cast<std::string>() + " cannot become " +
                         py::str(py::object(target)).cast<std::string>() + " genes");
  }
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (!a.dtype().is(target) &&
        !np.attr("array_equal")(a.attr("astype")(target), a).cast<bool>()) {
      throw py::value_error("vorel: genes outside the range of int32");
    }
  }
  auto genes = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!genes) {
    throw py::type_error("vorel: genes must be numbers");
  }
  const bool one = rows < 0;
  const bool shaped = one ? genes.ndim() == 1 && genes.shape(0) == length
                          : genes.ndim() == 2 && genes.shape(0) == rows && genes.shape(1) == length;
  if (!shaped) {
    throw py::value_error(one ? "vorel: genes must be a 1-D array of " + std::to_string(length)
                              : "vorel: genes must be a 2-D array of shape (" +
                                    std::to_string(rows) + ", " + std::to_string(length) + ")");
  }
  return genes;
}

/// The generation that an after_scoring hook may change: Python's
/// vorel.GenerationEdit, valid only during the hook's call.
template <class T> struct GenerationEdit {
  vorel::GenerationView<T> *view = nullptr;
  int length = 0;

  vorel::GenerationView<T> &open() const {
    if (view == nullptr) {
      throw std::logic_error("vorel: a GenerationEdit is valid only during its after_scoring call");
    }
    return *view;
  }
};

/// Installs `hook` (None or a callable taking a GenerationEdit) as the
/// tribe's after_scoring callback.
template <class T> void install_hook(vorel::Callbacks<T> &c, const py::object &hook, int length) {
  if (hook.is_none()) {
    return;
  }
  if (!PyCallable_Check(hook.ptr())) {
    throw py::type_error("vorel: after_scoring must be callable");
  }
  c.after_scoring = [f = PyRef(hook), length](vorel::GenerationView<T> &v) {
    py::gil_scoped_acquire gil;
    const auto edit = std::make_shared<GenerationEdit<T>>();
    edit->view = &v;
    edit->length = length;
    struct Close {
      GenerationEdit<T> &e;
      ~Close() { e.view = nullptr; }
    } close{*edit};
    f.get()(py::cast(edit));
  };
}

/// Installs the settings of `config` that a single tribe takes, in the order
/// of a C++ program's setters: search settings, crossover type, rates,
/// scoring threads. Only set_settings may throw (parse_config checked the
/// rest), and it comes first, so a refusal changes nothing.
template <class T> void apply_to_tribe(vorel::Population<T> &p, const Config &config) {
  vorel::Settings s = p.get_settings();
  if (config.apply_to(s)) {
    p.set_settings(s);
  }
  if (config.crossover) {
    p.set_crossover_type(*config.crossover);
  }
  if (config.crossover_rate) {
    p.set_crossover_rate(*config.crossover_rate);
  }
  if (config.mutation_rate) {
    p.set_mutation_rate(*config.mutation_rate);
  }
  if (config.scoring_threads) {
    p.set_scoring_threads(*config.scoring_threads);
  }
}

/// A Python Population, PopulationMT or Islands of gene type T.
template <class Engine, class T> class Tribe {
public:
  static constexpr Kind kind = std::is_same_v<Engine, vorel::PopulationMT<T>> ? Kind::population_mt
                               : std::is_same_v<Engine, vorel::Islands<T>>    ? Kind::islands
                                                                              : Kind::population;

  /// Builds the engine: `shape` is {size, length} or {tribes, size, length}.
  Tribe(std::vector<int> shape, const char *dtype, py::object fitness, py::object batch,
        py::object init, py::object crossover, py::object mutation, py::object seed,
        const py::kwargs &settings)
      : length(shape.back()) {
    // after_scoring is a callback, not a setting: taken out before the settings are read.
    const auto rest = py::reinterpret_steal<py::kwargs>(PyDict_Copy(settings.ptr()));
    const py::object hook = rest.attr("pop")("after_scoring", py::none());
    const Config config = parse_config(rest, kind, crossover, true);
    if (shape.back() < 1 || shape[shape.size() - 2] < 1 || shape.front() < 1) {
      throw py::value_error("vorel: tribes, size and length must be at least 1");
    }
    scoring = make_scoring<T>(length, std::move(fitness), std::move(batch));
    vorel::Callbacks<T> c;
    c.fitness = scoring.fitness;
    install(c, init, Role::init, length);
    if (!is_crossover_choice(crossover)) {
      install(c, crossover, Role::crossover, length);
    }
    install(c, mutation, Role::mutation, length);
    install_hook(c, hook, length);
    default_operators(c, dtype);
    const std::uint64_t seeded = seed.is_none() ? 1 : seed_of(seed);
    if constexpr (kind == Kind::islands) {
      // Every island is built and configured on the island's own stream,
      // configure included, on the workers: the settings go in there.
      const auto batch_fn = scoring.batch;
      const auto configure = [config, batch_fn](int, vorel::Population<T> &p) {
        if (batch_fn) {
          p.set_batch_fitness(batch_fn);
        }
        apply_to_tribe(p, config);
      };
      const py::gil_scoped_release released;
      engine = std::make_unique<Engine>(seeded, shape[0], shape[1], shape[2], std::move(c),
                                        config.migration.value_or(vorel::Migration{}), configure,
                                        config.threads.value_or(0));
    } else {
      if (!seed.is_none()) {
        vorel::srand(seeded);
      }
      // Building scores the first generation: without the GIL, as a run.
      const py::gil_scoped_release released;
      if constexpr (kind == Kind::population_mt) {
        engine = std::make_unique<Engine>(shape[0], shape[1], shape[2], c);
      } else {
        engine = std::make_unique<Engine>(shape[0], shape[1], std::move(c));
      }
      if (scoring.batch) {
        engine->set_batch_fitness(scoring.batch);
      }
      apply(config);
    }
  }

  /// The engine for one call from Python, refused while another runs.
  template <class F> decltype(auto) use(F &&f) {
    const Exclusive in_use(busy);
    return f(*engine);
  }
  /// As use(), with the GIL released: for calls that run the engine.
  template <class F> decltype(auto) run_released(F &&f) {
    const Exclusive in_use(busy);
    const py::gil_scoped_release released;
    return f(*engine);
  }

  void configure(const py::kwargs &settings) {
    const Config config = parse_config(settings, kind, py::none(), false);
    use([&](Engine &) { apply(config); });
  }

  vorel::StopReason run(const vorel::StopRules &rules) {
    return run_released([&](Engine &e) { return e.run(rules); });
  }

  /// The search settings in force (an island run's: island 0's, which every
  /// island shares unless changed one by one).
  vorel::Settings settings() {
    return use([](Engine &e) {
      if constexpr (kind == Kind::islands) {
        return e.island(0).get_settings();
      } else {
        return e.get_settings();
      }
    });
  }
  void set_settings(const vorel::Settings &s) {
    use([&](Engine &e) {
      if constexpr (kind == Kind::islands) {
        vorel::detail::check_settings(s, e.island(0).get_size());
        for (int i = 0; i < e.get_island_count(); ++i) {
          e.island(i).set_settings(s);
        }
      } else {
        e.set_settings(s);
      }
    });
  }

  /// The current generation: a (size, length) copy, and its scores.
  py::array_t<T> genes(const vorel::Population<T> &tribe) const {
    py::array_t<T> a(
        {static_cast<py::ssize_t>(tribe.get_size()), static_cast<py::ssize_t>(length)});
    for (int i = 0; i < tribe.get_size(); ++i) {
      std::memcpy(a.mutable_data(i, 0), tribe.get_chromosome(i),
                  sizeof(T) * static_cast<std::size_t>(length));
    }
    return a;
  }
  py::array_t<float> scores(const vorel::Population<T> &tribe) const {
    py::array_t<float> a(static_cast<py::ssize_t>(tribe.get_size()));
    for (int i = 0; i < tribe.get_size(); ++i) {
      a.mutable_at(i) = tribe.get_score(i);
    }
    return a;
  }

  int length;

private:
  void apply(const Config &config) {
    if constexpr (kind == Kind::population) {
      apply_to_tribe(*engine, config);
    } else if constexpr (kind == Kind::islands) {
      // Checked on island 0 first, so that a refusal changes no island.
      vorel::Settings s = engine->island(0).get_settings();
      if (config.apply_to(s)) {
        vorel::detail::check_settings(s, engine->island(0).get_size());
      }
      for (int i = 0; i < engine->get_island_count(); ++i) {
        apply_to_tribe(engine->island(i), config);
      }
    } else {
      vorel::Settings s = engine->get_settings();
      if (config.apply_to(s)) {
        engine->set_settings(s);
      }
      if (config.crossover) {
        engine->set_crossover_type(*config.crossover);
      }
      if (config.crossover_rate) {
        engine->set_crossover_rate(*config.crossover_rate);
      }
      if (config.mutation_rate) {
        engine->set_mutation_rate(*config.mutation_rate);
      }
      if (config.threads) {
        engine->set_threads(*config.threads);
      }
      if (config.spin_time) {
        engine->set_spin_time(std::chrono::nanoseconds(
            static_cast<long long>(std::llround(*config.spin_time * 1e9))));
      }
    }
  }

  // Destroyed in reverse: the engine first, then what its callbacks use.
  Scoring<T> scoring;
  std::atomic<bool> busy{false};

public:
  std::unique_ptr<Engine> engine;
};

/// The stop rules of Python's run(): a copy of `rules` whose observer also
/// raises KeyboardInterrupt and other signals' exceptions between cycles.
vorel::StopRules checked_rules(const py::object &rules, const py::kwargs &kwargs);

/// Binds Population and PopulationMT of gene type T as
/// vorel._vorel.Population_<dtype> and PopulationMT_<dtype>.
template <class T> void bind_gene_type(py::module_ &m, const char *dtype);

} // namespace vorel_python

#endif // VOREL_PYTHON_ENGINE_HPP
