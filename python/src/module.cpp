// The native module vorel._vorel: enums, settings, stop rules, statistics,
// operators, errors and the random source; the engine classes of each gene
// type come from genes_<type>.cpp.
#include "engine.hpp"

#include <pybind11/chrono.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vorel/checkpoint_error.hpp>
#include <vorel/random.hpp>
#include <vorel/stop_rules.hpp>
#include <vorel/version.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace vorel_python {

// Each is defined in its own genes_*.cpp and called once, at the end of the module's set-up, to
// add the classes of one gene type to m.
void bind_float32(py::module_ &m);
void bind_float64(py::module_ &m);
void bind_int32(py::module_ &m);
void bind_bool(py::module_ &m);

// The article is part of the text, so that the name drops into an error message as it stands.
// Roles other than init and crossover fall to the default, which also leaves no path without a
// return value. The strings are literals, so the pointer stays valid for the whole program.
const char *role_name(Role r) noexcept {
  switch (r) {
  case Role::init:
    return "an init";
  case Role::crossover:
    return "a crossover";
  default:
    return "a mutation";
  }
}

namespace {

// Reads a Python int within [least, 2147483647]. The name goes into the message, so a negative
// elites gives "vorel: elites must be from 0 to 2147483647". A wrong type raises TypeError, a
// wrong value ValueError.
int count_of(const py::handle &value, const char *name, int least) {
  // Python's bool is a subclass of int, so PyLong_Check alone would let True through as 1.
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(std::string("vorel: ") + name + " must be an int");
  }
  // The value is read wide and compared before it is narrowed: 2147483648 fits a long long and is
  // refused below, where a direct cast to int would have lost its top bit.
  const long long v = value.cast<long long>();
  if (v < least || v > std::numeric_limits<int>::max()) {
    throw py::value_error(std::string("vorel: ") + name + " must be from " + std::to_string(least) +
                          " to 2147483647");
  }
  return static_cast<int>(v);
}

// Reads a probability. Besides Python's float and int it takes numpy's floating scalars, because
// numpy.float32, unlike numpy.float64, does not derive from float. The import of numpy is reached
// only when both cheaper tests have failed.
float rate_of(const py::handle &value, const char *name) {
  if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr()) &&
      !py::isinstance(value, py::module_::import("numpy").attr("floating"))) {
    throw py::type_error(std::string("vorel: ") + name + " must be a number");
  }
  const double v = value.cast<double>();
  // Written as a negated "within range" test because NaN fails every comparison: v < 0 || v > 1
  // would be false for NaN and let it pass, while this form refuses it.
  if (!(v >= 0.0 && v <= 1.0)) {
    throw py::value_error(std::string("vorel: ") + name + " must be from 0 to 1");
  }
  return static_cast<float>(v);
}

// Reads a number of seconds in [0, 1]. It goes through PyFloat_AsDouble and not a type test, so an
// object that offers __float__ is taken as well.
double rate_or_time(const py::handle &value, const char *name) {
  const double v = PyFloat_AsDouble(value.ptr());
  // PyFloat_AsDouble reports failure by returning -1.0, which is also a legal result, so the
  // pending Python error decides. It is cleared before the TypeError naming the setting replaces
  // it. A genuine -1.0 carries no error and is refused by the range test below.
  if (v == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::type_error(std::string("vorel: ") + name + " must be a number of seconds");
  }
  if (!(v >= 0.0 && v <= 1.0)) {
    throw py::value_error(std::string("vorel: ") + name + " must be from 0 to 1 second");
  }
  return v;
}

// The isinstance test comes before the cast so that a value of another type gives a TypeError
// naming the setting, in place of pybind11's general cast failure.
template <class E> E enum_of(const py::handle &value, const char *name) {
  if (!py::isinstance<E>(value)) {
    throw py::type_error(std::string("vorel: ") + name + " takes a vorel enum value");
  }
  return value.cast<E>();
}

// Accepts either a bare scheme or a full set of options. A bare Selection changes only the scheme
// of a default-constructed SelectionOptions, so its other parameters keep the engine's defaults.
vorel::SelectionOptions selection_of(const py::handle &value) {
  if (py::isinstance<vorel::Selection>(value)) {
    vorel::SelectionOptions o;
    o.scheme = value.cast<vorel::Selection>();
    return o;
  }
  if (py::isinstance<vorel::SelectionOptions>(value)) {
    return value.cast<vorel::SelectionOptions>();
  }
  throw py::type_error("vorel: selection takes a Selection or SelectionOptions "
                       "(vorel.tournament(3), vorel.linear_rank(1.5), ...)");
}

} // namespace

// Turns a Python integer into 64 unsigned bits. Going through __index__ admits numpy integers as
// well as int, while floats, which have no __index__, and bools are refused with a TypeError.
std::uint64_t seed_of(const py::handle &seed) {
  if (PyBool_Check(seed.ptr()) || PyIndex_Check(seed.ptr()) == 0) {
    throw py::type_error("vorel: a seed must be an int");
  }
  // PyNumber_Index returns a new reference, or null with a Python error set. Stealing it makes the
  // object release it on every path out, the throws included.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
  if (!index) {
    throw py::error_already_set();
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
  // The error value of PyLong_AsUnsignedLongLong is the largest unsigned number, which is also a
  // valid seed, so only the error flag tells them apart. 2^64 - 1 passes; -1 and 2^64 raise
  // Python's OverflowError.
  if (PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  return v;
}

// True for None or a built-in Crossover value. A false result leaves the object to be treated as a
// crossover operator or callable.
bool is_crossover_choice(const py::object &crossover) {
  return crossover.is_none() || py::isinstance<vorel::Crossover>(crossover);
}

// Lays the given settings over s and leaves the others as they were, so one keyword can change a
// running configuration without resetting the rest. Returns whether at least one of the six was
// given. The crossover, the rates, the thread counts, spin_time and migration are not part of
// Settings and count for nothing here.
bool Config::apply_to(vorel::Settings &s) const {
  if (selection) {
    s.selection = *selection;
  }
  if (objective) {
    s.objective = *objective;
  }
  if (elites) {
    s.elites = *elites;
  }
  if (rescore_unchanged) {
    s.rescore_unchanged = *rescore_unchanged;
  }
  if (migration_interval) {
    s.migration_interval = *migration_interval;
  }
  if (migrants) {
    s.migrants = *migrants;
  }
  // Each optional is tested for presence, not for its value: elites=0 or rescore_unchanged=False
  // still makes the result true.
  return selection || objective || elites || rescore_unchanged || migration_interval || migrants;
}

// Turns keyword arguments into a Config in which an absent keyword stays an empty optional. The
// kind of engine and whether it is being constructed decide which keys are legal. The checks
// finish before the Config is returned, so a bad keyword raises while the caller has nothing from
// this call to apply.
Config parse_config(const py::kwargs &settings, Kind kind, const py::object &crossover,
                    bool constructing) {
  const bool multi = kind == Kind::population_mt;
  const bool islands = kind == Kind::islands;
  Config c;
  // Only a built-in choice is stored. None, an operator or a callable leaves c.crossover empty, to
  // be handled by the caller.
  if (!crossover.is_none() && py::isinstance<vorel::Crossover>(crossover)) {
    c.crossover = crossover.cast<vorel::Crossover>();
  }
  for (const auto &item : settings) {
    const std::string key = py::str(item.first);
    const py::handle v = item.second;
    if (key == "crossover_rate") {
      c.crossover_rate = rate_of(v, "crossover_rate");
    } else if (key == "mutation_rate") {
      c.mutation_rate = rate_of(v, "mutation_rate");
    } else if (key == "crossover") {
      c.crossover = enum_of<vorel::Crossover>(v, "crossover (after construction)");
    } else if (key == "selection") {
      c.selection = selection_of(v);
    } else if (key == "objective") {
      c.objective = enum_of<vorel::Objective>(v, "objective");
    } else if (key == "elites") {
      c.elites = count_of(v, "elites", 0);
    } else if (key == "rescore_unchanged") {
      if (!PyBool_Check(v.ptr())) {
        throw py::type_error("vorel: rescore_unchanged must be a bool");
      }
      c.rescore_unchanged = v.cast<bool>();
    } else if (key == "scoring_threads" && kind == Kind::population) {
      // The engine kind is part of the condition, so a key that does not suit the kind falls
      // through to the last branch and is reported as unexpected. For example, spin_time on a
      // plain Population raises the same TypeError as a misspelt name.
      c.scoring_threads = count_of(v, "scoring_threads", 0);
    } else if (key == "threads" && (multi || (islands && constructing))) {
      // Islands take threads, like migration below, only while they are constructed; a
      // PopulationMT takes threads later too.
      c.threads = count_of(v, "threads", 0);
    } else if (key == "migration_interval" && multi) {
      c.migration_interval = count_of(v, "migration_interval", 0);
    } else if (key == "spin_time" && multi) {
      const double seconds = rate_or_time(v, "spin_time");
      c.spin_time = seconds;
    } else if (key == "migration" && islands && constructing) {
      if (!py::isinstance<vorel::Migration>(v)) {
        throw py::type_error("vorel: migration takes a vorel.Migration");
      }
      c.migration = v.cast<vorel::Migration>();
    } else if (key == "migrants" && multi) {
      c.migrants = count_of(v, "migrants", 0);
    } else {
      // Unknown names are refused and not ignored, since a typing slip such as elite=2 would
      // otherwise run silently with the default.
      throw py::type_error("vorel: unexpected keyword argument '" + key + "'");
    }
  }
  // Tested after the loop so that it covers both routes by which a crossover can arrive: the
  // separate argument and the keyword. The value custom says nothing about which operator to run,
  // so it cannot be chosen by itself.
  if (c.crossover && *c.crossover == vorel::Crossover::custom) {
    throw py::value_error("vorel: Crossover.custom is chosen by giving a crossover operator or "
                          "callable when building the object");
  }
  // Limits that count_of cannot know are left to the engine's own check, run on default settings
  // with the given ones laid on top. The scratch object is then dropped and c goes back unchanged.
  if (c.selection || c.objective || c.elites || c.migration_interval || c.migrants) {
    vorel::Settings s;
    c.apply_to(s);
    vorel::detail::check_settings(s, std::numeric_limits<int>::max());
  }
  return c;
}

namespace {

/// StopRules as Python builds them; the observer is any callable.
struct PyStopRules {
  std::optional<float> target;
  std::optional<int> max_generations;
  std::optional<long long> max_evaluations;
  std::optional<double> time_limit;
  std::optional<int> stall_generations;
  py::object observer = py::none();
};

double number_of(const py::handle &value, const char *name) {
  const double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::type_error(std::string("vorel: ") + name + " must be a number");
  }
  return v;
}

// Takes a datetime.timedelta or a plain number. The timedelta is recognised by its total_seconds
// method, so timedelta(minutes=2) and 120 both give 120.0.
double seconds_of(const py::handle &value) {
  if (py::hasattr(value, "total_seconds")) {
    return number_of(value.attr("total_seconds")(), "time_limit");
  }
  return number_of(value, "time_limit (seconds)");
}

// Builds the rules from keywords for both the StopRules constructor and a run that is given its
// rules directly, so both are checked alike.
PyStopRules make_rules(const py::kwargs &kw) {
  PyStopRules r;
  for (const auto &item : kw) {
    const std::string key = py::str(item.first);
    const py::handle v = item.second;
    // None counts as a rule not given, so a Python caller can pass its own optional arguments
    // straight through.
    if (v.is_none()) {
      continue;
    }
    if (key == "target") {
      const double t = number_of(v, "target");
      // Every ordered comparison with NaN is false, so no score could ever reach such a target.
      if (std::isnan(t)) {
        throw py::value_error("vorel: a target must not be NaN");
      }
      r.target = static_cast<float>(t);
    } else if (key == "max_generations") {
      // Zero is a legal number of generations, while stall_generations below starts at 1.
      r.max_generations = count_of(v, "max_generations", 0);
    } else if (key == "max_evaluations") {
      if (!PyLong_Check(v.ptr())) {
        throw py::type_error("vorel: max_evaluations must be an int");
      }
      // Read as a long long because a budget of evaluations may exceed an int. A number beyond 64
      // bits sets Python's OverflowError, which is passed on as it is.
      const long long budget = PyLong_AsLongLong(v.ptr());
      if (PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
      }
      r.max_evaluations = budget;
    } else if (key == "time_limit") {
      r.time_limit = seconds_of(v);
    } else if (key == "stall_generations") {
      r.stall_generations = count_of(v, "stall_generations", 1);
    } else if (key == "observer") {
      if (!PyCallable_Check(v.ptr())) {
        throw py::type_error("vorel: observer must be callable");
      }
      r.observer = py::reinterpret_borrow<py::object>(v);
    } else {
      throw py::type_error("vorel: unexpected stop rule '" + key + "'");
    }
  }
  // A throwaway copy in the engine's type, made so that check_rules can judge the rules together.
  // Doing it here makes a bad StopRules(...) raise where it is written and not at the later run.
  vorel::StopRules check;
  check.target = r.target;
  check.max_generations = r.max_generations;
  check.max_evaluations = r.max_evaluations;
  if (r.time_limit) {
    check.time_limit = std::chrono::duration<double>(*r.time_limit);
  }
  check.stall_generations = r.stall_generations;
  if (!r.observer.is_none()) {
    check.observer = [](const vorel::GenerationStats &) { return true; };
  }
  vorel::detail::check_rules(check);
  return r;
}

} // namespace

// Gives a run its rules, from a StopRules object or from keywords but not from both. Either way
// they have passed through make_rules, and the fields of a StopRules are read-only in Python, so
// they are not checked again here.
vorel::StopRules checked_rules(const py::object &rules, const py::kwargs &kwargs) {
  PyStopRules given;
  if (rules.is_none()) {
    given = make_rules(kwargs);
  } else if (kwargs.size() != 0) {
    throw py::type_error("vorel: give a StopRules or the rules as keywords, not both");
  } else {
    given = rules.cast<PyStopRules>();
  }
  vorel::StopRules r;
  r.target = given.target;
  r.max_generations = given.max_generations;
  r.max_evaluations = given.max_evaluations;
  if (given.time_limit) {
    // Seconds held as a double are turned into the engine's duration only now; 0.25 becomes a
    // quarter of a second.
    r.time_limit = std::chrono::duration<double>(*given.time_limit);
  }
  r.stall_generations = given.stall_generations;
  // The observer runs between cycles with the GIL: the place where Ctrl-C
  // and other signals raise their exceptions.
  r.observer = [observer = PyRef(given.observer)](const vorel::GenerationStats &s) {
    // Taken before any Python call, since the engine may be running without the GIL. Being
    // declared first it is destroyed last, so the callable's result is released while the GIL is
    // still held.
    py::gil_scoped_acquire gil;
    // PyErr_CheckSignals runs the pending signal handlers and returns non-zero if one raised, for
    // example KeyboardInterrupt. This happens before the test for None, so a run with no observer
    // can be interrupted too.
    if (PyErr_CheckSignals() != 0) {
      throw py::error_already_set();
    }
    if (observer.get().is_none()) {
      return true;
    }
    const py::object result = observer.get()(s);
    // A function without a return statement yields None, which means carry on. Otherwise the truth
    // of the result decides, so 0 stops the run just as False does.
    return result.is_none() || PyObject_IsTrue(result.ptr()) != 0;
  };
  return r;
}

namespace {

// Lets numpy convert and match the two bounds, so that a number can be paired with a sequence:
// lower 0 with upper [1, 2, 3] becomes [0, 0, 0] and [1, 2, 3]. Sequences whose lengths do not
// match raise numpy's own error.
BoundsSpec bounds_of(const py::object &lower, const py::object &upper) {
  const py::module_ np = py::module_::import("numpy");
  const py::array low = np.attr("asarray")(lower, "float64");
  const py::array high = np.attr("asarray")(upper, "float64");
  BoundsSpec b;
  // Recorded before atleast_1d hides the difference: two plain numbers have no dimensions and
  // apply to every gene, while one-element lists have one dimension and leave the flag false.
  b.broadcast = low.ndim() == 0 && high.ndim() == 0;
  const py::tuple both =
      np.attr("broadcast_arrays")(np.attr("atleast_1d")(low), np.attr("atleast_1d")(high));
  // One array is enough to test, because broadcast_arrays gives both the same shape.
  if (py::array(both[0]).ndim() != 1) {
    throw py::value_error("vorel: bounds are numbers or 1-D sequences");
  }
  b.lower = both[0].attr("tolist")().cast<std::vector<double>>();
  b.upper = both[1].attr("tolist")().cast<std::vector<double>>();
  vorel::Bounds<double>(b.lower, b.upper); // refuses empty, non-finite or crossed bounds
  return b;
}

// Reduces the accepted forms of a compiled function to one integer address. Nothing here can
// verify the function's signature: the caller must match the batch flag and the gene type.
NativeFitness native_of(const py::object &function, bool batch) {
  NativeFitness n;
  n.batch = batch;
  // Keeps the Python object alive with the address, because a ctypes callback or numba cfunc may
  // free its code when it is collected. A plain integer owns nothing, so there the caller must
  // keep the code loaded.
  n.owner = function;
  py::object address = function;
  if (PyCapsule_CheckExact(function.ptr()) != 0) {
    // PyCapsule_GetPointer demands the name the capsule was made with. Handing back the capsule's
    // own name accepts a capsule whatever it is called.
    const char *name = PyCapsule_GetName(function.ptr());
    n.address = reinterpret_cast<std::uintptr_t>(PyCapsule_GetPointer(function.ptr(), name));
  } else {
    if (py::hasattr(function, "address")) { // a numba cfunc
      address = function.attr("address");
    } else if (!PyLong_Check(function.ptr())) { // a ctypes function
      const py::module_ ctypes = py::module_::import("ctypes");
      if (!py::isinstance(function, ctypes.attr("_CFuncPtr"))) {
        throw py::type_error("vorel: NativeFitness takes a capsule, an address (int), a ctypes "
                             "function or a numba cfunc");
      }
      // A ctypes function object does not show its address directly; a cast to c_void_p exposes it
      // as an integer in value.
      address = ctypes.attr("cast")(function, ctypes.attr("c_void_p")).attr("value");
    }
    n.address = address.cast<std::uintptr_t>();
  }
  if (n.address == 0) {
    throw py::value_error("vorel: NativeFitness got a null function");
  }
  return n;
}

// Order matters: pybind11 converts default argument values to Python objects when a function is
// defined, so each enum must be registered before a class whose constructor uses one of its values
// as a default.
void bind_settings(py::module_ &m) {
  py::enum_<vorel::Objective>(m, "Objective", "Which way the scores point.")
      .value("maximise", vorel::Objective::maximise)
      .value("minimise", vorel::Objective::minimise);
  // The value custom is visible so that it can be read and compared, but parse_config refuses it
  // as a setting.
  py::enum_<vorel::Crossover>(m, "Crossover", "The built-in crossovers.")
      .value("one_point", vorel::Crossover::one_point)
      .value("two_point", vorel::Crossover::two_point)
      .value("uniform", vorel::Crossover::uniform)
      .value("custom", vorel::Crossover::custom);
  py::enum_<vorel::Selection>(m, "Selection", "How parents are picked.")
      .value("roulette", vorel::Selection::roulette)
      .value("uniform", vorel::Selection::uniform)
      .value("tournament", vorel::Selection::tournament)
      .value("linear_rank", vorel::Selection::linear_rank)
      .value("stochastic_universal", vorel::Selection::stochastic_universal);
  py::enum_<vorel::Scaling>(m, "Scaling", "How roulette turns scores into weights.")
      .value("none", vorel::Scaling::none)
      .value("linear", vorel::Scaling::linear)
      .value("power", vorel::Scaling::power)
      .value("rank", vorel::Scaling::rank);
  py::enum_<vorel::StopReason>(m, "StopReason", "Why a run stopped.")
      .value("target", vorel::StopReason::target)
      .value("generations", vorel::StopReason::generations)
      .value("stalled", vorel::StopReason::stalled)
      .value("time_limit", vorel::StopReason::time_limit)
      .value("evaluations", vorel::StopReason::evaluations)
      .value("observer", vorel::StopReason::observer);

  py::enum_<vorel::Topology>(m, "Topology", "Which islands send migrants to which.")
      .value("ring", vorel::Topology::ring)
      .value("fully_connected", vorel::Topology::fully_connected)
      .value("graph", vorel::Topology::graph);
  py::enum_<vorel::Emigrants>(m, "Emigrants", "How an island picks the chromosomes it sends.")
      .value("best", vorel::Emigrants::best)
      .value("random", vorel::Emigrants::random)
      .value("tournament", vorel::Emigrants::tournament);
  py::enum_<vorel::Replacement>(m, "Replacement", "Whom an arriving migrant replaces.")
      .value("worst", vorel::Replacement::worst)
      .value("random", vorel::Replacement::random)
      .value("if_better", vorel::Replacement::if_better);
  // Checked in the constructor and read-only afterwards, so a Migration keeps the values it was
  // built with.
  py::class_<vorel::Migration>(m, "Migration",
                               "When and how islands exchange chromosomes: every interval "
                               "generations (0: never) each island sends migrants along each "
                               "link of the topology; links are (from, to) pairs of a graph.")
      .def(py::init([](vorel::Topology topology, int interval, int migrants,
                       vorel::Emigrants emigrants, int tournament_size,
                       vorel::Replacement replacement,
                       const std::vector<std::pair<int, int>> &links) {
             if (interval < 0 || migrants < 0 || tournament_size < 1) {
               throw py::value_error("vorel: a migration's interval and migrants must be 0 or "
                                     "more, its tournament size 1 or more");
             }
             // Links given with another topology are an error, not a silent no-op, because the
             // default topology is ring and forgetting to name graph would otherwise drop them.
             if (!links.empty() && topology != vorel::Topology::graph) {
               throw py::value_error("vorel: links belong to Topology.graph");
             }
             vorel::Migration g;
             g.topology = topology;
             g.interval = interval;
             g.migrants = migrants;
             g.emigrants = emigrants;
             g.tournament_size = tournament_size;
             g.replacement = replacement;
             for (const auto &l : links) {
               g.links.push_back(vorel::Link{l.first, l.second});
             }
             return g;
           }),
           py::arg("topology") = vorel::Topology::ring, py::arg("interval") = 10,
           py::arg("migrants") = 1, py::arg("emigrants") = vorel::Emigrants::best,
           py::arg("tournament_size") = 2, py::arg("replacement") = vorel::Replacement::worst,
           py::arg("links") = std::vector<std::pair<int, int>>{})
      .def_readonly("topology", &vorel::Migration::topology)
      .def_readonly("interval", &vorel::Migration::interval)
      .def_readonly("migrants", &vorel::Migration::migrants)
      .def_readonly("emigrants", &vorel::Migration::emigrants)
      .def_readonly("tournament_size", &vorel::Migration::tournament_size)
      .def_readonly("replacement", &vorel::Migration::replacement)
      .def_property_readonly("links", [](const vorel::Migration &g) {
        // Builds a new list of pairs on each read, so changing the list in Python does not change
        // the Migration.
        std::vector<std::pair<int, int>> links;
        for (const auto &l : g.links) {
          links.emplace_back(l.from, l.to);
        }
        return links;
      });

  py::class_<vorel::SelectionOptions>(m, "SelectionOptions",
                                      "A selection scheme and its parameters.")
      .def(py::init([](vorel::Selection scheme, int tournament_size, double rank_pressure,
                       vorel::Scaling scaling, double scaling_factor) {
             vorel::SelectionOptions o;
             o.scheme = scheme;
             o.tournament_size = tournament_size;
             o.rank_pressure = rank_pressure;
             o.scaling = scaling;
             o.scaling_factor = scaling_factor;
             // The check takes whole Settings, so the options are placed in default ones, where
             // only the selection can be at fault. It raises here, when the options are built.
             vorel::Settings s;
             s.selection = o;
             vorel::detail::check_settings(s, std::numeric_limits<int>::max());
             return o;
           }),
           py::arg("scheme") = vorel::Selection::roulette, py::arg("tournament_size") = 2,
           py::arg("rank_pressure") = 2.0, py::arg("scaling") = vorel::Scaling::none,
           py::arg("scaling_factor") = 2.0)
      .def_readonly("scheme", &vorel::SelectionOptions::scheme)
      .def_readonly("tournament_size", &vorel::SelectionOptions::tournament_size)
      .def_readonly("rank_pressure", &vorel::SelectionOptions::rank_pressure)
      .def_readonly("scaling", &vorel::SelectionOptions::scaling)
      .def_readonly("scaling_factor", &vorel::SelectionOptions::scaling_factor)
      .def("__repr__", [](const vorel::SelectionOptions &o) {
        // The floating values go through std::to_string, which prints six decimals: a
        // rank_pressure of 1.5 shows as 1.500000.
        return "SelectionOptions(" + py::repr(py::cast(o.scheme)).cast<std::string>() +
               ", tournament_size=" + std::to_string(o.tournament_size) +
               ", rank_pressure=" + std::to_string(o.rank_pressure) +
               ", scaling=" + py::repr(py::cast(o.scaling)).cast<std::string>() +
               ", scaling_factor=" + std::to_string(o.scaling_factor) + ")";
      });
  // Puts the results of the four helper functions below through the same check as the constructor,
  // so that a bad parameter raises in the helper call itself. It holds no state and each helper
  // captures its own copy.
  const auto checked = [](vorel::SelectionOptions o) {
    vorel::Settings s;
    s.selection = o;
    vorel::detail::check_settings(s, std::numeric_limits<int>::max());
    return o;
  };
  m.def(
      "tournament", [checked](int size) { return checked(vorel::tournament(size)); },
      py::arg("size"), "Tournament selection of size entrants (at least 2).");
  m.def(
      "linear_rank", [checked](double p) { return checked(vorel::linear_rank(p)); },
      py::arg("pressure") = 2.0, "Linear-rank selection, pressure from 1 to 2.");
  m.def(
      "roulette", [checked](vorel::Scaling s, double f) { return checked(vorel::roulette(s, f)); },
      py::arg("scaling") = vorel::Scaling::none, py::arg("factor") = 2.0,
      "Roulette selection over scaled scores.");
  m.def(
      "stochastic_universal",
      [checked](vorel::Scaling s, double f) { return checked(vorel::stochastic_universal(s, f)); },
      py::arg("scaling") = vorel::Scaling::none, py::arg("factor") = 2.0,
      "Stochastic universal sampling over scaled scores.");

  // The fields can be assigned, but the SelectionOptions inside is read-only, so its parameters
  // are changed by assigning a whole new one.
  py::class_<vorel::Settings>(m, "Settings", "Every search setting of a tribe.")
      .def(py::init<>())
      .def_readwrite("selection", &vorel::Settings::selection)
      .def_readwrite("objective", &vorel::Settings::objective)
      .def_readwrite("elites", &vorel::Settings::elites)
      .def_readwrite("rescore_unchanged", &vorel::Settings::rescore_unchanged)
      .def_readwrite("migration_interval", &vorel::Settings::migration_interval)
      .def_readwrite("migrants", &vorel::Settings::migrants);

  py::class_<vorel::GenerationStats>(m, "GenerationStats", "One generation's scores.")
      .def_readonly("generation", &vorel::GenerationStats::generation)
      .def_readonly("best", &vorel::GenerationStats::best)
      .def_readonly("mean", &vorel::GenerationStats::mean)
      .def_readonly("worst", &vorel::GenerationStats::worst)
      .def_readonly("all_time_best", &vorel::GenerationStats::all_time_best)
      .def("__repr__", [](const vorel::GenerationStats &s) {
        // The scores go through Python's float repr, which keeps enough digits to read the same
        // value back; std::to_string would show 0.0000001 as 0.000000.
        return "GenerationStats(generation=" + std::to_string(s.generation) +
               ", best=" + py::repr(py::float_(s.best)).cast<std::string>() +
               ", mean=" + py::repr(py::float_(s.mean)).cast<std::string>() +
               ", worst=" + py::repr(py::float_(s.worst)).cast<std::string>() +
               ", all_time_best=" + py::repr(py::float_(s.all_time_best)).cast<std::string>() + ")";
      });

  // Keywords are the sole way to build one, and they go through make_rules, so an object that
  // exists has passed the checks.
  py::class_<PyStopRules>(m, "StopRules",
                          "The rules of a run; each one left None takes no part. Before every "
                          "cycle the run stops when the target is met, max_generations cycles "
                          "have run, one more cycle could pass max_evaluations, time_limit "
                          "(seconds) has passed, or the all-time best has not improved for "
                          "stall_generations cycles; after every cycle observer(stats) may stop "
                          "it by returning False.")
      .def(py::init([](const py::kwargs &kw) { return make_rules(kw); }))
      .def_readonly("target", &PyStopRules::target)
      .def_readonly("max_generations", &PyStopRules::max_generations)
      .def_readonly("max_evaluations", &PyStopRules::max_evaluations)
      .def_readonly("time_limit", &PyStopRules::time_limit)
      .def_readonly("stall_generations", &PyStopRules::stall_generations)
      .def_readonly("observer", &PyStopRules::observer);
}

} // namespace

// Bounds and Operator come first: pybind11 needs a base class registered before a class that
// derives from it, or the import of the module fails.
void bind_operators(py::module_ &m) {
  py::class_<BoundsSpec>(m, "Bounds",
                         "Bounds(lower, upper): per-gene bounds of real genes; scalars apply to "
                         "every gene, sequences give one bound per gene.")
      .def(py::init(&bounds_of), py::arg("lower"), py::arg("upper"))
      .def_readonly("lower", &BoundsSpec::lower)
      .def_readonly("upper", &BoundsSpec::upper);
  py::class_<Operator>(m, "Operator", "A built-in operator (init, crossover or mutation).")
      .def_property_readonly("name", &Operator::name);

  // Takes any object and tests it itself, so that a pair such as (0, 1) gets a message saying what
  // to pass. The result is a copy of the C++ values, so the operator does not depend on the Python
  // Bounds object staying alive.
  const auto bounds_arg = [](const py::object &b) {
    if (!py::isinstance<BoundsSpec>(b)) {
      throw py::type_error("vorel: give a vorel.Bounds(lower, upper)");
    }
    return b.cast<BoundsSpec>();
  };
  py::class_<UniformInBounds, Operator>(m, "UniformInBounds",
                                        "Init of real genes: uniform within the bounds.")
      .def(py::init([bounds_arg](const py::object &b) { return UniformInBounds(bounds_arg(b)); }),
           py::arg("bounds"));
  py::class_<BlendCrossover, Operator>(m, "BlendCrossover",
                                       "BLX-alpha crossover of real genes within the bounds.")
      .def(py::init([bounds_arg](const py::object &b, double a) {
             return BlendCrossover(bounds_arg(b), a);
           }),
           py::arg("bounds"), py::arg("alpha") = 0.5);
  py::class_<SimulatedBinaryCrossover, Operator>(m, "SimulatedBinaryCrossover",
                                                 "Simulated binary crossover (SBX) of real genes.")
      .def(py::init([bounds_arg](const py::object &b, double eta, double rate) {
             return SimulatedBinaryCrossover(bounds_arg(b), eta, rate);
           }),
           py::arg("bounds"), py::arg("eta") = 15.0, py::arg("gene_rate") = 0.5);
  py::class_<GaussianMutation, Operator>(
      m, "GaussianMutation",
      "Per-gene mutation of real genes: a normal step of sigma times the gene's range.")
      .def(py::init([bounds_arg](const py::object &b, double sigma) {
             return GaussianMutation(bounds_arg(b), sigma);
           }),
           py::arg("bounds"), py::arg("sigma") = 0.1);
  py::class_<PolynomialMutation, Operator>(m, "PolynomialMutation",
                                           "Per-gene polynomial mutation of real genes.")
      .def(py::init([bounds_arg](const py::object &b, double eta) {
             return PolynomialMutation(bounds_arg(b), eta);
           }),
           py::arg("bounds"), py::arg("eta") = 20.0);
  py::class_<RandomPermutation, Operator>(m, "RandomPermutation",
                                          "Init of int32 genes: a random permutation of 0 to "
                                          "length - 1.")
      .def(py::init([] { return RandomPermutation("RandomPermutation"); }));
  py::class_<OrderCrossover, Operator>(m, "OrderCrossover", "Order crossover (OX) of permutations.")
      .def(py::init([] { return OrderCrossover("OrderCrossover"); }));
  py::class_<PartiallyMappedCrossover, Operator>(m, "PartiallyMappedCrossover",
                                                 "Partially mapped crossover (PMX) of "
                                                 "permutations.")
      .def(py::init([] { return PartiallyMappedCrossover("PartiallyMappedCrossover"); }));
  py::class_<SwapMutation, Operator>(m, "SwapMutation",
                                     "Mutation of a permutation: two genes swapped.")
      .def(py::init([] { return SwapMutation("SwapMutation"); }));
  py::class_<InversionMutation, Operator>(m, "InversionMutation",
                                          "Mutation of a permutation: a stretch reversed (2-opt).")
      .def(py::init([] { return InversionMutation("InversionMutation"); }));
  // Registered without a constructor, because one C++ type serves two roles. Python gets it from
  // the two functions below, each of which fixes the role.
  py::class_<BitOperator, Operator>(m, "_BitOperator");
  m.def(
      "RandomBits", [] { return BitOperator(Role::init); },
      "Init of bool genes: one draw per gene, its lowest bit.");
  m.def(
      "FlipBit", [] { return BitOperator(Role::mutation); },
      "Per-gene mutation of bool genes: the bit flipped.");
  // The same arrangement as for bits: UniformIntegers and RandomResetMutation build the same type
  // from the same range and differ only in the role.
  py::class_<IntegerOperator, Operator>(m, "_IntegerOperator");
  m.def(
      "UniformIntegers", [](int low, int high) { return IntegerOperator(low, high, Role::init); },
      py::arg("low"), py::arg("high"), "Init of int32 genes: uniform in [low, high].");
  m.def(
      "RandomResetMutation",
      [](int low, int high) { return IntegerOperator(low, high, Role::mutation); }, py::arg("low"),
      py::arg("high"), "Per-gene mutation of int32 genes: a new value uniform in [low, high].");
}

} // namespace vorel_python

// Runs once, when Python first imports the module. Settings and operators are registered before
// the gene classes, so that signatures and default arguments that mention them find the types
// known.
PYBIND11_MODULE(_vorel, m) {
  namespace vp = vorel_python;
  namespace py = pybind11;
  m.doc() = "The native part of vorel; use the package vorel.";
  m.attr("__version__") = std::to_string(VOREL_VERSION_MAJOR) + "." +
                          std::to_string(VOREL_VERSION_MINOR) + "." +
                          std::to_string(VOREL_VERSION_PATCH);
  vp::bind_settings(m);
  vp::bind_operators(m);
  py::class_<vp::NativeFitness>(m, "NativeFitness",
                                "NativeFitness(function, batch=False): a compiled fitness, as a "
                                "capsule, an address, a ctypes function or a numba cfunc. Per "
                                "chromosome: float f(const T *genes, int length); batch: void "
                                "f(const T *genes, int count, int length, float *scores). It runs "
                                "without the GIL.")
      .def(py::init(&vp::native_of), py::arg("function"), py::arg("batch") = false)
      .def_readonly("batch", &vp::NativeFitness::batch)
      .def_readonly("address", &vp::NativeFitness::address);

  // Static because the translator below is a lambda without captures, which pybind11 stores as a
  // plain function pointer; it can reach the exception type only through static storage.
  static py::exception<vorel::CheckpointError> checkpoint_error(m, "CheckpointError");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) {
        // Rethrowing is how the stored exception's type is found. Anything but a CheckpointError
        // leaves this lambda again, and pybind11 passes it to the next translator.
        std::rethrow_exception(p);
      }
    } catch (const vorel::CheckpointError &e) {
      checkpoint_error(e.what());
    }
  });

  // The seed arrives as a plain object so that seed_of can apply its own rules: a numpy integer is
  // accepted, while True, 1.5 and negative numbers raise.
  m.def(
      "srand", [](const py::object &seed) { vorel::srand(vp::seed_of(seed)); }, py::arg("seed"),
      "Seeds the calling thread's generator, which a Population draws from.");
  m.def(
      "rand", [] { return vorel::rand(); },
      "A draw from 0 to 32767 from the calling thread's generator (inside a PopulationMT's "
      "callback: the tribe's stream).");
  m.attr("rand_max") = vorel::rand_max;
  vp::bind_float32(m);
  vp::bind_float64(m);
  vp::bind_int32(m);
  vp::bind_bool(m);
}
