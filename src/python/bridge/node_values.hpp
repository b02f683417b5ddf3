// One node attribute as Python shows it, read without writing the store:
// for the kernels that read a single named node attribute, in place of
// pushing every live node dict into the store first.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "python/binding/binding.hpp"
#include "python/lib/graph_classes.hpp"
#include "runtime/attr_value.hpp"

namespace _vko::bridge {

class GraphRef;

// `attribute` of every node of `store`, by its node index: where the node has
// a live dict, the value that dict's synchronisation would store under that
// name (the same conversion, the same error for a value it refuses); else the
// store's own value. Null where the node lacks the attribute.
struct NodeAttributeValues {
  std::vector<const vko_runtime::RoveVazir*> by_index;
  // The values converted from live dicts, which `by_index` points into.
  std::vector<vko_runtime::RoveVazir> converted;
};

// The dict of each node named in `names` (in that order) into `out`: the
// borrowed dict of the entry of `entries` with that name, null where no entry
// has it. The names in `entries` are distinct. For a class's live node dicts
// kept by name: through `places` (may be null) when every place it keeps
// still holds an entry of that name; else entries in the same order as the
// nodes are matched in one pass, the others through a table of their names
// built for the call, and `places` is refilled.
void dicts_by_name(std::span<const std::pair<std::string, py::Owned>> entries, std::span<const std::string_view> names,
                   PyObject** out, LiveDictPlaces* places);

// `store`: `g` itself or a simple store of it (undirected(), digraph()), its
// nodes named as in `g`.
py::Result<NodeAttributeValues> node_attribute_values(GraphRef& g, const vko_classes::Graph& store,
                                                      std::string_view attribute);

// The same values as numbers (RoveVazir::as_f64, 0.0 where it gives none),
// by node index; nothing where the node lacks the attribute. Exact bools,
// floats and ints of 64 bits are read straight from their objects.
py::Result<std::vector<std::optional<double>>> node_attribute_numbers(GraphRef& g, const vko_classes::Graph& store,
                                                                      std::string_view attribute);

}  // namespace _vko::bridge
