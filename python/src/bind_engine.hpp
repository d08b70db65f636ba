// The Python classes of one gene type; included by one source file per type,
// so that the four instantiations compile in parallel.
#ifndef VOREL_PYTHON_BIND_ENGINE_HPP
#define VOREL_PYTHON_BIND_ENGINE_HPP

#include "engine.hpp"

#include <pybind11/functional.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <string>

namespace vorel_python {

namespace detail {

inline std::string fspath(const py::object &path) {
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

/// What Population and PopulationMT share.
template <class Engine, class T, class Class> void bind_common(Class &cls) {
  using W = Tribe<Engine, T>;
  // W::kind is a compile-time constant, so one template serves the three engines and picks the
  // docstring that fits. cycle goes through run_released: Python callbacks take the GIL back for
  // their own calls, and when one raises, the unwinding retakes the GIL before it clears the
  // in-use flag and before pybind11 turns the exception into a Python one.
  cls.def(
         "cycle", [](W &w) { w.run_released([](Engine &e) { e.cycle(); }); },
         W::kind == Kind::population
             ? "Breeds, mutates and scores one generation. A cycle that raises leaves the "
               "tribe as it was before it."
             : "Advances every tribe (island) by one generation. When one raises, the others "
               "complete their cycle, the failed one keeps its generation, and the first "
               "failure by index is raised (islands then refuse to cycle until a checkpoint is "
               "loaded).")
      .def(
          "run",
          [](W &w, const py::object &rules, const py::kwargs &kwargs) {
            // checked_rules is evaluated before Tribe::run starts, so it works on Python objects
            // with the GIL still held, and rules it refuses never mark the tribe as in use.
            return w.run(checked_rules(rules, kwargs));
          },
          py::arg("rules") = py::none(),
          "run(rules=None, *, target=None, max_generations=None, max_evaluations=None, "
          "time_limit=None, stall_generations=None, observer=None) -> StopReason\n\n"
          "Cycles until a stop rule fires (a StopRules, or the same rules as keywords) and "
          "returns which. The cycles completed before an exception (from a callback, the "
          "observer, or Ctrl-C) stand.")
      .def(
          "configure", [](W &w, const py::kwargs &kw) { w.configure(kw); },
          "configure(*, crossover_rate, mutation_rate, crossover, selection, objective, elites, "
          "rescore_unchanged, ...): changes the settings given; a refused one changes nothing.")
      .def_property(
          "settings", [](W &w) { return w.settings(); },
          [](W &w, const vorel::Settings &s) { w.set_settings(s); },
          "The search settings in force (a copy); assign a Settings to install them all.")
      .def_property_readonly(
          "best",
          [](W &w) {
            // use() rather than run_released(), because copy_chromosome creates a numpy array and
            // needs the GIL. The copy is made inside the lambda, while the object is still marked
            // in use, so no cycle started from another thread can change the genes halfway.
            return w.use([&](Engine &e) { return copy_chromosome(e.get_best(), w.length); });
          },
          "The current generation's best chromosome (a copy).")
      .def_property_readonly(
          "best_score", [](W &w) { return w.use([](Engine &e) { return e.get_best_score(); }); },
          "Score of best.")
      .def_property_readonly(
          "all_time_best",
          [](W &w) {
            return w.use(
                [&](Engine &e) { return copy_chromosome(e.get_all_time_best(), w.length); });
          },
          "The best chromosome since construction (a copy).")
      .def_property_readonly(
          "all_time_best_score",
          [](W &w) { return w.use([](Engine &e) { return e.get_all_time_best_score(); }); },
          "Score of all_time_best.")
      .def_property_readonly(
          "generations", [](W &w) { return w.use([](Engine &e) { return e.get_generations(); }); },
          "Completed cycles.")
      .def_property_readonly(
          "evaluations", [](W &w) { return w.use([](Engine &e) { return e.get_evaluations(); }); },
          "Fitness evaluations made since construction.")
      .def_property_readonly(
          "length", [](W &w) { return w.length; }, "Genes per chromosome.")
      .def_property_readonly(
          "dtype", [](W &) { return py::dtype::of<T>(); }, "The gene type.")
      .def(
          "statistics", [](W &w) { return w.use([](Engine &e) { return e.statistics(); }); },
          "The current generation's figures (GenerationStats); draws nothing.")
      .def(
          "save",
          [](W &w, const py::object &path) {
            // The path becomes a plain string before the GIL is released, since the lambda below
            // must not touch a Python object.
            const std::string p = fspath(path);
            // Releasing the GIL does not move the work: the lambda still runs on the calling
            // thread, which matters because that thread's generator is part of what is saved.
            w.run_released([&](Engine &e) { vorel::save_checkpoint(e, p); });
          },
          py::arg("path"),
          "Saves a checkpoint file (the C++ format) atomically: the object's state and the "
          "calling thread's generator.")
      .def(
          "load",
          [](W &w, const py::object &path) {
            const std::string p = fspath(path);
            // A call on this object from another Python thread while the file is loading is
            // refused by Exclusive with RuntimeError, so it cannot see a half-loaded state.
            w.run_released([&](Engine &e) { vorel::load_checkpoint(e, p); });
          },
          py::arg("path"),
          "Loads a checkpoint file saved from Python or C++ by an object of the same shape, "
          "gene type and kind of operators; raises CheckpointError, changing nothing.")
      .def(
          "checkpoint",
          [](W &w) {
            // The engine is in use only while it is encoded. The vector is returned by value, so
            // the bytes object can be built after the flag is cleared.
            const std::vector<unsigned char> bytes =
                w.use([](Engine &e) { return vorel::encode_checkpoint(e); });
            // The size is passed along because a checkpoint is binary: a zero byte in it must not
            // end the data, as it would if only the pointer were given.
            return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
          },
          "The checkpoint as bytes (the content of a checkpoint file).")
      .def(
          "restore",
          [](W &w, const py::bytes &data) {
            // Takes a copy of the whole bytes object, embedded zeros included, which stays valid
            // through the decoding.
            const std::string bytes = data;
            w.use([&](Engine &e) {
              vorel::decode_checkpoint(e, reinterpret_cast<const unsigned char *>(bytes.data()),
                                       bytes.size());
            });
          },
          py::arg("data"), "Loads a checkpoint from bytes, as load() does from a file.");
}

} // namespace detail

// Registers GenerationEdit<T> with a shared_ptr holder, the same kind that install_hook creates.
// Python code may therefore keep the object after its hook returns: the memory stays valid, but
// install_hook has set view to null by then, so the accessors below, which all go through open(),
// raise instead of reading a generation that is gone.
template <class T> void bind_edit(py::module_ &m, const char *dtype) {
  using E = GenerationEdit<T>;
  py::class_<E, std::shared_ptr<E>>(
      m, (std::string("GenerationEdit_") + dtype).c_str(),
      "The generation just scored, given to an after_scoring hook, valid only during its "
      "call: read it (copies) and put improved chromosomes with their scores; the tribe then "
      "works out its best, wheel and all-time best from what the hook left.")
      .def_property_readonly("size", [](const E &e) { return e.open().size(); })
      .def_property_readonly("length", [](const E &e) { return e.open().length(); })
      .def_property_readonly("objective", [](const E &e) { return e.open().objective(); })
      .def_property_readonly(
          "genes",
          [](const E &e) {
            vorel::GenerationView<T> &v = e.open();
            // The new array is uninitialised; the loop fills it row by row. This relies on genes
            // being contiguous within one chromosome only, not from one chromosome to the next.
            // With 4-byte genes and a length of 4, row 2 starts at byte 2 * 4 * 4 = 32.
            py::array_t<T> a(
                {static_cast<py::ssize_t>(v.size()), static_cast<py::ssize_t>(e.length)});
            for (int i = 0; i < v.size(); ++i) {
              std::memcpy(a.mutable_data(i, 0), v.chromosome(i),
                          sizeof(T) * static_cast<std::size_t>(e.length));
            }
            return a;
          },
          "The generation as a (size, length) array (a copy).")
      .def_property_readonly(
          "scores",
          [](const E &e) {
            vorel::GenerationView<T> &v = e.open();
            py::array_t<float> a(static_cast<py::ssize_t>(v.size()));
            for (int i = 0; i < v.size(); ++i) {
              a.mutable_at(i) = v.score(i);
            }
            return a;
          },
          "The scores (a copy).")
      .def(
          "set",
          [](const E &e, int index, const py::object &genes, float score) {
            vorel::GenerationView<T> &v = e.open();
            // The -1 asks for a 1-D array of exactly e.length genes. The conversion comes before
            // the slot is touched, so genes of a wrong shape or type raise with the slot's old
            // genes and score intact.
            const auto g = genes_from<T>(genes, -1, e.length);
            T *c = v.chromosome(index);
            // g may be the caller's own array when that already has the right type and layout, so
            // it is only read from here.
            std::copy(g.data(), g.data() + e.length, c);
            // Written together with the genes, so that the slot does not keep the score of the
            // chromosome it held before. The number is the caller's; this method does not call the
            // fitness.
            v.set_score(index, score);
          },
          py::arg("index"), py::arg("genes"), py::arg("score"),
          "Puts genes with their score in slot index.");
}

// Registers the classes of one gene type. The constructors' lambdas capture dtype as a pointer,
// not its text, and Tribe reads it later for error messages, so the caller must pass a string that
// lives as long as the module, such as a literal.
template <class T> void bind_gene_type(py::module_ &m, const char *dtype) {
  // The py::cast in install_hook works only for a registered type, and GenerationEdit<T> is a
  // different type for each T, so each gene type registers its own.
  bind_edit<T>(m, dtype);
  using Single = Tribe<vorel::Population<T>, T>;
  using Multi = Tribe<vorel::PopulationMT<T>, T>;
  using vorel::Population;
  using vorel::PopulationMT;
  // With a dtype of "bool" the classes are named Population_bool and PopulationMT_bool.
  const std::string suffix = std::string("_") + dtype;

  py::class_<Single> single(m, ("Population" + suffix).c_str(),
                            "One tribe of chromosomes; see vorel.Population.");
  // Only size, length and fitness may be given by position. Keywords not named below land in kw,
  // from which Tribe first takes after_scoring and then has parse_config check the rest, so an
  // unknown keyword is refused there.
  single.def(py::init([dtype](int size, int length, py::object fitness, py::object batch_fitness,
                              py::object init, py::object crossover, py::object mutation,
                              py::object seed, const py::kwargs &kw) {
               // The order in the shape matters: Tribe reads the last entry as the length and the
               // one before it as the size, so size=100, length=32 must become {100, 32}. If the
               // constructor throws, make_unique frees the memory and Python gets the exception,
               // not an object.
               return std::make_unique<Single>(std::vector<int>{size, length}, dtype,
                                               std::move(fitness), std::move(batch_fitness),
                                               std::move(init), std::move(crossover),
                                               std::move(mutation), std::move(seed), kw);
             }),
             py::arg("size"), py::arg("length"), py::arg("fitness") = py::none(), py::kw_only(),
             py::arg("batch_fitness") = py::none(), py::arg("init") = py::none(),
             py::arg("crossover") = py::none(), py::arg("mutation") = py::none(),
             py::arg("seed") = py::none());
  detail::bind_common<Population<T>, T>(single);
  single
      .def_property_readonly(
          "size", [](Single &w) { return w.use([](Population<T> &e) { return e.get_size(); }); })
      .def_property_readonly(
          "genes", [](Single &w) { return w.use([&](Population<T> &e) { return w.genes(e); }); },
          "The current generation as a (size, length) array (a copy).")
      .def_property_readonly(
          "scores", [](Single &w) { return w.use([&](Population<T> &e) { return w.scores(e); }); },
          "The current generation's scores (a copy).")
      .def(
          "replace",
          [](Single &w, int index, const py::object &genes, float score) {
            // Converted before use(), as this may run Python code through numpy: a refusal leaves
            // the tribe untouched, and the object is not marked in use during the conversion.
            const auto g = genes_from<T>(genes, -1, w.length);
            w.use([&](Population<T> &e) { e.replace(index, g.data(), score); });
          },
          py::arg("index"), py::arg("genes"), py::arg("score"),
          "Puts genes with a known score in slot index (no fitness call, no draw).")
      .def(
          "immigrate",
          [](Single &w, const py::object &genes, const py::object &scores) {
            // The row count comes from the argument itself and genes_from then checks it against
            // the array. A flat list of 5 genes gives n = 5 but is refused for having one
            // dimension; an array of shape (0, length) passes with n = 0.
            const auto n = static_cast<int>(py::len(genes));
            const auto g = genes_from<T>(genes, n, w.length);
            if (scores.is_none()) {
              // The immigrants must be scored, possibly by a slow compiled fitness or a Python one
              // that takes the GIL itself, so the GIL is released. g stays in the outer scope and
              // the lambda uses only its data pointer, because dropping the array's reference
              // needs the GIL.
              w.run_released([&](Population<T> &e) { e.immigrate(g.data(), n); });
              return;
            }
            // ensure() returns an empty handle instead of throwing when the conversion fails, so
            // the check below must test s before it asks for its dimensions. With n = 3, a shape
            // of (3,) passes, while (3, 1) and (4,) are refused. Doubles are rounded to float.
            auto s = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(scores);
            if (!s || s.ndim() != 1 || s.shape(0) != n) {
              throw py::value_error("vorel: immigrate needs one score per chromosome");
            }
            w.use([&](Population<T> &e) { e.immigrate(g.data(), s.data(), n); });
          },
          py::arg("genes"), py::arg("scores") = py::none(),
          "Puts chromosomes (rows of a 2-D array) in place of the worst, scored by the fitness "
          "unless scores are given.");

  py::class_<Multi> multi(m, ("PopulationMT" + suffix).c_str(),
                          "Tribes cycled in parallel; see vorel.PopulationMT.");
  multi.def(py::init([dtype](int tribes, int size, int length, py::object fitness,
                             py::object batch_fitness, py::object init, py::object crossover,
                             py::object mutation, py::object seed, const py::kwargs &kw) {
              // Three entries here, tribes first: tribes=4, size=100, length=32 becomes {4, 100,
              // 32}, and the length is still the last entry, as Tribe expects.
              return std::make_unique<Multi>(std::vector<int>{tribes, size, length}, dtype,
                                             std::move(fitness), std::move(batch_fitness),
                                             std::move(init), std::move(crossover),
                                             std::move(mutation), std::move(seed), kw);
            }),
            py::arg("tribes"), py::arg("size"), py::arg("length"), py::arg("fitness") = py::none(),
            py::kw_only(), py::arg("batch_fitness") = py::none(), py::arg("init") = py::none(),
            py::arg("crossover") = py::none(), py::arg("mutation") = py::none(),
            py::arg("seed") = py::none());
  detail::bind_common<PopulationMT<T>, T>(multi);
  // Reaches the engine directly, without marking the object in use, so call it only from inside a
  // use() lambda. It cannot call use() itself: the flag would already be set and Exclusive would
  // throw. The reference points into the engine and must not outlive that lambda.
  const auto tribe = [](Multi &w, int index) -> const Population<T> & {
    return w.engine->get_tribe(index);
  };
  multi
      .def_property_readonly(
          "tribe_count",
          [](Multi &w) { return w.use([](PopulationMT<T> &e) { return e.get_tribe_count(); }); })
      .def_property_readonly(
          "size",
          [](Multi &w) {
            // Tribe 0 answers for all of them, since the constructor takes a single size for every
            // tribe.
            return w.use([](PopulationMT<T> &e) { return e.get_tribe(0).get_size(); });
          },
          "Chromosomes per tribe.")
      .def(
          "tribe_genes",
          [tribe](Multi &w, int index) {
            // The engine argument is ignored because the helper finds it through w; use() is there
            // for its in-use mark. The array is a copy, so it may leave the lambda although the
            // tribe reference may not.
            return w.use([&](PopulationMT<T> &) { return w.genes(tribe(w, index)); });
          },
          py::arg("index"), "Tribe index's generation as a (size, length) array (a copy).")
      .def(
          "tribe_scores",
          [tribe](Multi &w, int index) {
            return w.use([&](PopulationMT<T> &) { return w.scores(tribe(w, index)); });
          },
          py::arg("index"), "Tribe index's scores (a copy).")
      .def(
          "tribe_statistics",
          [](Multi &w, int index) {
            return w.use([&](PopulationMT<T> &e) { return e.tribe_statistics(index); });
          },
          py::arg("index"), "Tribe index's GenerationStats.")
      .def(
          "run_chunked",
          [](Multi &w, float target, int max_generations, int generations_per_sync,
             std::optional<std::vector<float>> crossover_rates,
             std::optional<std::vector<float>> mutation_rates) {
            // Comparisons such as >= are false for NaN, so no score could ever be seen to reach
            // such a target. The check precedes run_released, so no generation is run.
            if (std::isnan(target)) {
              throw py::value_error("vorel: a target must not be NaN");
            }
            // Plain C++ vectors, filled before the GIL is released, so the run below reads no
            // Python object. None and an empty list both end up as an empty vector.
            vorel::RateSchedule schedule;
            schedule.crossover = crossover_rates.value_or(std::vector<float>{});
            schedule.mutation = mutation_rates.value_or(std::vector<float>{});
            return w.run_released([&](PopulationMT<T> &e) {
              // The schedule is used as soon as one of the two lists has entries:
              // crossover_rates=[0.9, 0.8] alone passes a schedule of 2 crossover rates and 0
              // mutation rates. Note that the schedule goes before generations_per_sync in the
              // longer overload.
              return schedule.crossover.empty() && schedule.mutation.empty()
                         ? e.run_chunked(target, max_generations, generations_per_sync)
                         : e.run_chunked(target, max_generations, schedule, generations_per_sync);
            });
          },
          py::arg("target"), py::arg("max_generations"), py::arg("generations_per_sync"),
          py::kw_only(), py::arg("crossover_rates") = py::none(),
          py::arg("mutation_rates") = py::none(),
          "The run of run(target=..., max_generations=...) with each thread carrying its tribes "
          "generations_per_sync generations between synchronisations, and optionally the "
          "rates of every generation given up front; returns whether the target was reached. "
          "Refused for objects that minimise or migrate. Ctrl-C is seen when it returns.")
      .def(
          "immigrate",
          [](Multi &w, int index, const py::object &genes) {
            const auto n = static_cast<int>(py::len(genes));
            const auto g = genes_from<T>(genes, n, w.length);
            // Takes no ready-made scores, unlike Population's immigrate, so the fitness is always
            // needed and the GIL is released. The C++ parameter index is the keyword tribe in
            // Python.
            w.run_released([&](PopulationMT<T> &e) { e.immigrate(index, g.data(), n); });
          },
          py::arg("tribe"), py::arg("genes"),
          "Scores chromosomes (rows of a 2-D array) and puts them in place of tribe's worst.");
}

/// Binds Islands of gene type T as vorel._vorel.Islands_<dtype>.
template <class T> void bind_islands(py::module_ &m, const char *dtype) {
  using W = Tribe<vorel::Islands<T>, T>;
  using E = vorel::Islands<T>;
  py::class_<W> islands(m, (std::string("Islands_") + dtype).c_str(),
                        "Islands that exchange chromosomes; see vorel.Islands.");
  // The seed acts differently here than for the other two classes: it is handed to the engine, and
  // 1 is used when none is given, whereas Population and PopulationMT seed the calling thread's
  // generator, and only when a seed is given. The migration and threads settings arrive through
  // kw.
  islands.def(py::init([dtype](int count, int size, int length, py::object fitness,
                               py::object batch_fitness, py::object init, py::object crossover,
                               py::object mutation, py::object seed, const py::kwargs &kw) {
                return std::make_unique<W>(std::vector<int>{count, size, length}, dtype,
                                           std::move(fitness), std::move(batch_fitness),
                                           std::move(init), std::move(crossover),
                                           std::move(mutation), std::move(seed), kw);
              }),
              py::arg("islands"), py::arg("size"), py::arg("length"),
              py::arg("fitness") = py::none(), py::kw_only(), py::arg("batch_fitness") = py::none(),
              py::arg("init") = py::none(), py::arg("crossover") = py::none(),
              py::arg("mutation") = py::none(), py::arg("seed") = py::none());
  // The shared methods need no island version of their own: settings and configure branch on
  // Tribe's kind, reading from island 0 and writing to each island.
  detail::bind_common<E, T>(islands);
  const auto island = [](W &w, int index) -> const vorel::Population<T> & {
    // The const cast selects the read-only overload of island(), as these callers only copy. As
    // with the tribe helper above, call it only inside a use() lambda, and do not let the
    // reference leave it.
    return static_cast<const E &>(*w.engine).island(index);
  };
  islands
      .def_property_readonly("island_count",
                             [](W &w) { return w.use([](E &e) { return e.get_island_count(); }); })
      .def_property_readonly(
          "size", [](W &w) { return w.use([](E &e) { return e.island(0).get_size(); }); },
          "Chromosomes per island.")
      .def_property_readonly(
          "best_island", [](W &w) { return w.use([](E &e) { return e.get_best_island(); }); },
          "The island of best.")
      .def_property_readonly(
          "all_time_best_island",
          [](W &w) { return w.use([](E &e) { return e.get_all_time_best_island(); }); },
          "The island of all_time_best.")
      .def(
          "island_genes",
          [island](W &w, int index) {
            return w.use([&](E &) { return w.genes(island(w, index)); });
          },
          py::arg("index"), "Island index's generation as a (size, length) array (a copy).")
      .def(
          "island_scores",
          [island](W &w, int index) {
            return w.use([&](E &) { return w.scores(island(w, index)); });
          },
          py::arg("index"), "Island index's scores (a copy).")
      .def(
          "island_statistics",
          [](W &w, int index) { return w.use([&](E &e) { return e.island_statistics(index); }); },
          py::arg("index"), "Island index's GenerationStats.")
      .def(
          "migrate", [](W &w) { w.run_released([](E &e) { e.migrate(); }); },
          "Migrates now, as a cycle does at an interval boundary.");
}

} // namespace vorel_python

#endif // VOREL_PYTHON_BIND_ENGINE_HPP
