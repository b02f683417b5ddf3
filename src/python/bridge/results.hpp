// Result graphs: turning a store that a kernel built into a new Python graph
// object of the module's own class (never a subclass). Called with the lock
// held; the operands' borrows are still held for the binary form.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "python/classes/display_map.hpp"
#include "python/binding/binding.hpp"

namespace _vko::bridge {

class GraphRef;

// How a result made from a kernel's store shows its nodes: as an int where
// the key is the decimal text of a signed 64-bit int, else as the str of the
// key; or as the str of the key throughout.
enum class ShownAs { int_or_str, str };

// Gives every node of `store` its display object by `shown` and renames the
// node to the canonical key of that object (indices, rows, edges and
// attribute maps kept), so the result finds its own nodes as any graph
// holding those objects does; `displays` receives them. A decimal text that
// is not its int's own ("007", "+7") goes under the int's key, or shows as
// its str when a node already holds that key. A failure leaves the store as
// it was.
py::Status show_under_own_keys(vko_classes::Graph& store, DisplayMap& displays, ShownAs shown);
py::Status show_under_own_keys(vko_classes::digraph::DiGraph& store, DisplayMap& displays, ShownAs shown);

// A new Graph around `store` (taken over as it stands, its policy and
// decision records included; mirrors and caches empty, attribute dicts made
// on first access). Node names "0", "1", ..., "n-1" in node order read back
// as ints through the lazy int range, with no display object stored;
// otherwise every node shows by ShownAs::int_or_str under its display's key
// (show_under_own_keys). `int_nodes`: the caller knows the names are
// "0".."n-1" in order, so they are not read again.
py::PyResult graph_store_to_py(vko_classes::Graph store, bool int_nodes = false);
// A new DiGraph around `store` (taken over as it stands): every node shows by
// ShownAs::int_or_str under its display's key; with `node_dicts` every node
// starts with an empty live dict.
py::PyResult digraph_store_to_py(vko_classes::digraph::DiGraph store, bool node_dicts);

// A new Graph holding a copy of `result` with a fresh policy of its mode;
// nodes display by ShownAs::int_or_str, under their displays' keys.
py::PyResult accel_graph_to_py_standalone(const vko_classes::Graph& result);
// The same for a store the caller gives up: taken over rather than copied.
py::PyResult accel_graph_to_py_standalone(vko_classes::Graph&& result);

// A new Graph around `result` (taken over as its store, policy included) and
// otherwise as freshly made: every node displays as the str of the key the
// kernel gave it (an int node 3 as the str 3), under that str's key;
// attribute dicts made on first access.
py::PyResult accel_graph_keys_to_py(vko_classes::Graph result);

// A new Graph rebuilt from `result` node by node and edge by edge (reference
// edge order, no attributes), continuing the policy of the first operand's
// store as it stands; nodes display as the first operand's objects, else the
// second's; every node and edge starts with an empty live dict. A store
// refusal raises PlexanthError with the store's text.
py::PyResult accel_graph_to_py_binary(const vko_classes::Graph& result, GraphRef& first, GraphRef& second);

// A new Graph of the nodes `nodes` of `store` (the undirected store of
// `source`: its own or a projection, same node indices) and the edges
// `edges` among them (the store's walk order), filled as Graph.subgraph
// fills its own: a node's live dict (an edge's, for a Graph source)
// converted and copied, else the store's map; nodes display as the source's
// objects; the graph dict is empty. The result keeps a copy of `policy`,
// without records of its own insertions. An edge the store would refuse
// raises PlexanthError with the store's text.
py::PyResult selection_graph_to_py(const GraphRef& source, const vko_classes::Graph& store,
                                   const vko_runtime::RuntimePolicy& policy,
                                   std::span<const std::uint32_t> nodes,
                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> edges);

// A new DiGraph around `result`, a store a kernel built, taken as it stands
// (its policy and decision records included); nodes display as ints where
// the key is a decimal integer text, else as strs.
py::PyResult accel_digraph_to_py(vko_classes::digraph::DiGraph result);
// A new DiGraph holding a copy of `result` with a fresh policy of its mode
// (none of the records made while it was built); every node displays as the
// str of its key, under that str's key.
py::PyResult accel_digraph_to_py_standalone(const vko_classes::digraph::DiGraph& result);
py::PyResult accel_digraph_to_py_standalone(vko_classes::digraph::DiGraph&& result);
// A new DiGraph around `result` (taken over as its store): nodes display as
// `source`'s objects, every node starts with an empty live dict, edges get
// theirs on first access; the graph dict is a new empty dict.
py::PyResult accel_digraph_to_py(vko_classes::digraph::DiGraph result, const GraphRef& source);

// A new DiGraph rebuilt from `blueprint` on a copy of `source`'s policy as it
// stands: nodes in node order, then edges in out-edge order (sources in node
// order, successor rows in order), by recorded insertions without
// attributes; nodes display as `source`'s objects and every node and edge
// starts with an empty live dict. A store refusal raises PlexanthError
// naming the edge.
py::PyResult accel_digraph_rebuilt_to_py(const vko_classes::digraph::DiGraph& blueprint,
                                         const GraphRef& source);

}  // namespace _vko::bridge
