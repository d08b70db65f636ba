// Population, PopulationMT and Islands of float32 genes.
#include "bind_engine.hpp"

namespace vorel_python {

void bind_float32(py::module_ &m) {
  bind_gene_type<float>(m, "float32");
  bind_islands<float>(m, "float32");
}

} // namespace vorel_python
