// Population, PopulationMT and Islands of float64 genes.
#include "bind_engine.hpp"

namespace vorel_python {

void bind_float64(py::module_ &m) {
  bind_gene_type<double>(m, "float64");
  bind_islands<double>(m, "float64");
}

} // namespace vorel_python
