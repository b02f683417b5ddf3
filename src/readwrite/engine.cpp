/*
 * Holds the common frame of every read: a gate before parsing, a running policy record during it,
 * and the wrapping of the finished store with its warnings. A reader calls dispatch_check first,
 * record as decisions fall, and finish_read last, since that is where the store receives the
 * policy state gathered so far. The second half lets writers read a Graph and a DiGraph through
 * the same calls. There gml_edges yields positions that edge_attrs_at takes back, so an edge's map
 * is fetched without looking up its endpoints again.
 */
#include "readwrite/engine.hpp"

#include <algorithm>
#include <utility>

namespace vko_readwrite {

namespace {

constexpr std::string_view kBackendName = "native_edgelist";
constexpr std::uint32_t kBackendPriority = 100;
// An operation is looked up by its own name in dispatch_check, so a new one that goes through that
// gate needs its exact name here.
constexpr std::string_view kBackendFeatures[] = {
    "read_edgelist", "read_adjlist",    "read_graphml",  "write_graphml",
    "read_gexf",     "write_gexf",      "read_pajek",    "write_pajek",
    "write_edgelist", "write_adjlist", "read_json_graph", "write_json_graph",
};

vko_dispatch::BackendSpec engine_backend() {
  vko_dispatch::BackendSpec spec;
  spec.name = std::string(kBackendName);
  for (std::string_view f : kBackendFeatures) spec.supported_features.emplace(f);
  spec.priority = kBackendPriority;
  spec.mode_support = {true, true};
  return spec;
}

}  // namespace

std::string ReadWriteError::message() const {
  struct Visit {
    std::string operator()(const vko_dispatch::DispatchError& e) const { return e.message(); }
    std::string operator()(const vko_classes::GraphError& e) const { return e.message(); }
    std::string operator()(const FailClosed& e) const {
      std::string out = "readwrite `";
      out.append(e.operation);
      out.append("` failed closed: ");
      out.append(e.reason);
      return out;
    }
  };
  return std::visit(Visit{}, value);
}

// Read back from a freshly built spec, so the order is that of the supported_features container
// and need not be the table's.
std::vector<std::string> engine_backend_features() {
  const auto spec = engine_backend();
  return {spec.supported_features.begin(), spec.supported_features.end()};
}

// The backend is registered here because dispatch_check resolves against this registry alone.
EdgeListEngine::EdgeListEngine(CompatibilityMode mode)
    : registry_(mode), policy_(mode), mode_(mode) {
  registry_.register_backend(engine_backend());
}

// Returns none when the request resolves; the chosen backend itself is dropped, as only the
// refusal matters to the caller.
std::optional<ReadWriteError> EdgeListEngine::dispatch_check(std::string_view operation, double risk) {
  vko_dispatch::DispatchRequest request;
  request.operation = std::string(operation);
  request.required_features.emplace(operation);
  request.risk_probability = risk;
  auto result = registry_.resolve(request);
  if (auto* error = std::get_if<vko_dispatch::DispatchError>(&result)) {
    return ReadWriteError{std::move(*error)};
  }
  return std::nullopt;
}

void EdgeListEngine::record(vko_runtime::PolicyText operation, DecisionAction action, std::string_view message,
                            double probability) {
  // Lowered to 1.0 above it; nothing raises a probability below 0.
  const double p = probability > 1.0 ? 1.0 : probability;
  policy_.posterior.observe(p, 1);
  // Only allow counts as negative evidence: the closing allow of read_edgelist gives -1.0, while
  // its full_validate and fail_closed both give 2.0.
  vko_runtime::EvidenceTerm term{"message", vko_runtime::PolicyText::copy_of(message),
                                 action == DecisionAction::allow ? -1.0 : 2.0};
  policy_.decision_log.record(vko_runtime::now_unix_ms(), std::move(operation), policy_.mode, action, p,
                              vko_runtime::PolicyText::copy_of(message), std::span<vko_runtime::EvidenceTerm>(&term, 1));
}

ReadWriteReport EdgeListEngine::finish_read(vko_classes::Graph graph, std::vector<std::string> warnings,
                                            AttrMap graph_attrs) const {
  // Must follow the last record call of the read, and precede the move of the graph into the
  // report.
  graph.set_runtime_policy(policy_);
  return ReadWriteReport{std::move(graph), std::move(warnings), std::move(graph_attrs)};
}

DiReadWriteReport EdgeListEngine::finish_read(vko_classes::digraph::DiGraph graph,
                                              std::vector<std::string> warnings, AttrMap graph_attrs) const {
  graph.set_runtime_policy(policy_);
  return DiReadWriteReport{std::move(graph), std::move(warnings), std::move(graph_attrs)};
}

// ---- GraphLikeRead ----

namespace {

// The member pointer lets one loop serve both stores, whose name accessors differ. The result
// holds views, not strings, so it must not outlive the text they point to.
template <class Store>
std::vector<std::string_view> node_names_in_order(const Store& g, std::string_view (Store::*name_at)(std::size_t) const) {
  const std::size_t n = g.node_count();
  std::vector<std::string_view> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back((g.*name_at)(i));
  return out;
}

}  // namespace

std::vector<std::string_view> GraphRead::nodes_ordered() const {
  return node_names_in_order(g_, &vko_classes::Graph::node_name);
}
// The index is a place in node order, as in nodes_ordered, and is not range-checked here.
const AttrMap& GraphRead::node_attrs_at(std::size_t index) const {
  return g_.node_map().values_container()[index].second;
}
std::vector<vko_classes::EdgeSnapshot> GraphRead::edges_ordered() const { return g_.edges_ordered(); }
std::vector<GraphLikeRead::EdgeView> GraphRead::gml_edges() const {
  // Endpoint pairs stand in storage order, so pair i's map is at position i.
  const std::vector<vko_classes::IndexPair> pairs = g_.endpoint_pairs();
  std::vector<EdgeView> out;
  out.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) out.push_back(EdgeView{pairs[i].first, pairs[i].second, i});
  return out;
}
vko_runtime::AttrMapRef GraphRead::edge_attrs_at(std::size_t position) const { return g_.edge_attrs_at(position); }

std::vector<std::string_view> DiGraphRead::nodes_ordered() const {
  return node_names_in_order(g_, &vko_classes::digraph::DiGraph::node_key);
}
const AttrMap& DiGraphRead::node_attrs_at(std::size_t index) const {
  return g_.node_map().values_container()[index].second;
}
std::vector<vko_classes::EdgeSnapshot> DiGraphRead::edges_ordered() const { return g_.edges_ordered(); }
// The position is the edge's place in the edge map, not in the output: with (1,0) stored before
// (0,2), the result is (0,2) at position 1, then (1,0) at position 0.
std::vector<GraphLikeRead::EdgeView> DiGraphRead::gml_edges() const {
  // Out-edge order: sources by index, each successor row in row order.
  const auto& rows = g_.succ_rows();
  const auto& edges = g_.edge_map();
  std::vector<EdgeView> out;
  out.reserve(edges.size());
  for (vko_classes::NodeIndex u = 0; u < rows.size(); ++u) {
    for (vko_classes::NodeIndex v : rows[u]) {
      auto it = edges.find(vko_classes::IndexPair{u, v});
      if (it != edges.end()) out.push_back(EdgeView{u, v, static_cast<std::size_t>(it - edges.begin())});
    }
  }
  return out;
}
vko_runtime::AttrMapRef DiGraphRead::edge_attrs_at(std::size_t position) const { return &g_.edge_attrs_at(position); }

}  // namespace vko_readwrite
