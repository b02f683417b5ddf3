// Bodies of the array exports (CSR byte buffers and lists, COO lists) of
// the readwrite functions, registered in register.cpp.
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::readwrite {

py::PyResult adjacency_csr_bytes_default_order_unweighted(py::Args& a);
py::PyResult adjacency_csr_bytes_multigraph_default_order_live_finite_checked(py::Args& a);
py::PyResult adjacency_csr_bytes_multidigraph_default_order_live_finite_checked(py::Args& a);
py::PyResult adjacency_csr_multidigraph_default_order_live_finite_checked(py::Args& a);
py::PyResult adjacency_arrays_multigraph(py::Args& a);
py::PyResult adjacency_arrays_multigraph_finite_checked(py::Args& a);
py::PyResult adjacency_arrays_multigraph_live_finite_checked(py::Args& a);
py::PyResult adjacency_arrays_multigraph_default_order_live_finite_checked(py::Args& a);

}  // namespace _vko::readwrite
