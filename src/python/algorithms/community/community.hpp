// Bodies of the community family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::community {

py::PyResult modularity(py::Args& a);
py::PyResult louvain_communities(py::Args& a);
py::PyResult greedy_modularity_communities(py::Args& a);
py::PyResult label_propagation_communities(py::Args& a);

}  // namespace _vko::algorithms::community
