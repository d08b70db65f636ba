// Population, PopulationMT and Islands of int32 genes.
#include "bind_engine.hpp"

namespace vorel_python {

void bind_int32(py::module_ &m) {
  bind_gene_type<int>(m, "int32");
  bind_islands<int>(m, "int32");
}

} // namespace vorel_python
