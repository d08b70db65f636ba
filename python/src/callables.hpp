// Python callables and compiled functions as the engine's callbacks.
//
// Every Python callback takes the GIL for its call only, so a run releases it
// and code with no Python in it (built-in operators, a compiled fitness) runs
// without it. Chromosomes reach Python as fresh numpy arrays, copies of the
// tribe's genes: an array a callback keeps stays valid and never sees the
// tribe change. An operator that works in place gets a copy and its changes
// are copied back after the call. A Python exception leaves the callback as
// pybind11::error_already_set, which the engine lets through with its own
// guarantee (a cycle that throws leaves the tribe as it was) and pybind11
// raises again, traceback and all, once the call is back in Python.
#ifndef VOREL_PYTHON_CALLABLES_HPP
#define VOREL_PYTHON_CALLABLES_HPP

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vorel/callback.hpp>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace vorel_python {

namespace py = pybind11;

/// A Python object that engine threads may copy and drop without the GIL:
/// the last copy takes the GIL to release it.
class PyRef {
public:
  PyRef() = default;
  explicit PyRef(py::object o)
      : ref(new py::object(std::move(o)), [](py::object *p) {
          py::gil_scoped_acquire gil;
          delete p;
        }) {}
  /// The object; call with the GIL held.
  const py::object &get() const noexcept { return *ref; }
  explicit operator bool() const noexcept { return ref && *ref; }

private:
  std::shared_ptr<py::object> ref;
};

/// A fresh 1-D array holding a copy of `length` genes. GIL held.
template <class T> py::array_t<T> copy_chromosome(const T *genes, int length) {
  py::array_t<T> a(static_cast<py::ssize_t>(length));
  std::memcpy(a.mutable_data(), genes, sizeof(T) * static_cast<std::size_t>(length));
  return a;
}

/// A fresh (count, length) array holding a copy of `count` chromosomes. GIL held.
template <class T> py::array_t<T> copy_chromosomes(const T *genes, int count, int length) {
  py::array_t<T> a({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(length)});
  std::memcpy(a.mutable_data(), genes,
              sizeof(T) * static_cast<std::size_t>(count) * static_cast<std::size_t>(length));
  return a;
}

/// Copies the genes of `a`, an array this module made, back to `genes`.
template <class T> void copy_back(const py::array_t<T> &a, T *genes, int length) {
  const T *from = a.data();
  for (int i = 0; i < length; ++i) {
    if constexpr (std::is_same_v<T, bool>) {
      // A bool is one byte that must hold 0 or 1, whatever a view wrote.
      unsigned char byte = 0;
      std::memcpy(&byte, from + i, 1);
      genes[i] = byte != 0;
    } else {
      genes[i] = from[i];
    }
  }
}

/// A score as the engine keeps it: the result as a Python float (double)
/// rounded to float, as a C++ fitness returning static_cast<float>(double)
/// gives it. Throws error_already_set (TypeError) for a result that is no
/// number. GIL held.
inline float score_of(const py::object &result) {
  const double value = PyFloat_AsDouble(result.ptr());
  if (value == -1.0 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  return static_cast<float>(value);
}

/// The scores that a batch fitness returned for `count` chromosomes, into
/// `scores`. Throws TypeError or ValueError for anything but `count` numbers
/// in one dimension. GIL held.
inline void batch_scores(const py::object &result, int count, float *scores) {
  auto array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(result);
  if (!array) {
    throw py::type_error("vorel: a batch fitness must return numbers, one per chromosome");
  }
  if (array.ndim() != 1 || array.shape(0) != count) {
    throw py::value_error("vorel: a batch fitness must return one score per chromosome, " +
                          std::to_string(count) + " in a 1-D array");
  }
  std::memcpy(scores, array.data(), sizeof(float) * static_cast<std::size_t>(count));
}

/// A Python batch fitness: the generation as a (count, length) array in, a
/// 1-D array of scores out.
template <class T> struct PythonBatch {
  PyRef callable;
  void operator()(const T *genes, int count, int length, float *scores) const {
    py::gil_scoped_acquire gil;
    const py::object result = callable.get()(copy_chromosomes(genes, count, length));
    batch_scores(result, count, scores);
  }
};

/// A compiled per-chromosome fitness: float f(const T *genes, int length).
template <class T> using NativeFitnessFn = float (*)(const T *, int);
/// A compiled batch fitness: the engine's batch signature.
template <class T> using NativeBatchFn = void (*)(const T *, int, int, float *);

} // namespace vorel_python

#endif // VOREL_PYTHON_CALLABLES_HPP
