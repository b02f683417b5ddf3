// What the flow and connectivity functions share: the terminal checks, the
// flow kernels' error as an exception, and the capacity network of a call.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/flow/flow.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::flow {

// The canonical keys of `source` and `sink`, each checked against the own
// store of the graph's class (PlexanthError "node {key} not in graph"), the
// source first; then PlexanthError "source and sink are the same node" when
// the keys are equal.
py::Result<std::pair<std::string, std::string>> flow_terminals(const bridge::GraphRef& g, PyObject* source,
                                                               PyObject* sink);

// The simple store a flow call solves on and where its capacities come from.
// Made with the lock held; names() and rows() are read without it.
struct CapacityNetwork {
  bridge::UndirectedRows undirected;  // exactly one of the two is set
  bridge::DirectedRows directed;
  // Multigraphs: the store whose parallel capacities add up.
  const vko_classes::MultiGraph* multigraph = nullptr;
  const vko_classes::digraph::MultiDiGraph* multidigraph = nullptr;
  std::string capacity;

  std::vector<std::string_view> names() const;
  vko_algorithms::WeightedRows rows() const;
};

// Pushes pending edge edits into the store of `obj`, so that the capacities
// read from it are the values Python shows. Call it while `obj` is not
// borrowed (after the argument checks: a refused call changes nothing).
py::Status push_capacity_edits(PyObject* obj);
// The network of `g` in its own direction, or undirected with `undirected`.
py::Result<CapacityNetwork> capacity_network(bridge::GraphRef& g, std::string_view capacity, bool undirected);

}  // namespace _vko::algorithms::flow
