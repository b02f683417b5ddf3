// Interim helpers of the Graph class for module services that have not been
// delivered yet: attribute conversions, the node index cache, the nested
// adjacency cache, the instance-dict hooks and the compatibility mode. They
// keep the shapes and names of the shared services, inside their own
// namespace, so that switching to the shared ones is a change of names only.
#pragma once

#include <Python.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace _vko::graph_support {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

py::Result<RoveVazir> py_value_to_cgse(PyObject* value);
py::Result<AttrMap> py_dict_to_attr_map(PyObject* dict);
py::PyResult cgse_value_to_py(const RoveVazir& value);
py::PyResult attr_map_to_pydict(const AttrMap& map);

// The calling thread's compatibility mode for new graphs.
vko_runtime::CompatibilityMode resolved_compatibility_mode() noexcept;

// A decision record as a Python dict.
py::PyResult decision_record_to_pydict(const vko_runtime::DecisionRecord& rec);

// Node object -> node index, objects known present, exact ints known absent.
struct NodeIndexLookupCache {
  static constexpr std::uint64_t kNoTag = ~std::uint64_t{0};

  py::Owned index_dict;
  py::Owned present;
  py::Owned absent_ints;
  std::uint64_t tag = kNoTag;

  static py::Result<NodeIndexLookupCache> create();
  // Empties the containers and adopts `nodes_seq` when the tag differs.
  py::Status sync(std::uint64_t nodes_seq);
  py::Result<std::optional<std::uint64_t>> get(std::uint64_t nodes_seq, PyObject* node);
  int traverse(visitproc visit, void* arg) const;
  void clear();
};

// The cached nested adjacency dict of a graph.
struct DictOfDictsCache {
  std::vector<std::pair<py::Owned, py::Owned>> rows;
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  mutable std::mutex outer_mutex;
  py::Owned shared_outer;  // guarded by outer_mutex

  int traverse(visitproc visit, void* arg) const;
};

// The registered instance __dict__ of a graph subclass and the private
// override flags.
struct InstanceDictGc {
  PyObject** dict_slot = nullptr;
  py::Owned registered;
  mutable std::mutex guard_mutex;
  py::Owned guarded;  // guarded by guard_mutex
  bool private_nodes = false;
  bool private_adjacency = false;

  void clear();
  int traverse(visitproc visit, void* arg) const;
};

}  // namespace _vko::graph_support
