// Population, PopulationMT and Islands of bool genes.
#include "bind_engine.hpp"

namespace vorel_python {

void bind_bool(py::module_ &m) {
  bind_gene_type<bool>(m, "bool");
  bind_islands<bool>(m, "bool");
}

} // namespace vorel_python
