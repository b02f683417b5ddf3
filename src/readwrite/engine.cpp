#include "readwrite/engine.hpp"

#include <algorithm>
#include <utility>

namespace vko_readwrite {

namespace {

constexpr std::string_view kBackendName = "native_edgelist";
constexpr std::uint32_t kBackendPriority = 100;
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

std::vector<std::string> engine_backend_features() {
  const auto spec = engine_backend();
  return {spec.supported_features.begin(), spec.supported_features.end()};
}

EdgeListEngine::EdgeListEngine(CompatibilityMode mode)
    : registry_(mode), policy_(mode), mode_(mode) {
  registry_.register_backend(engine_backend());
}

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
  vko_runtime::EvidenceTerm term{"message", vko_runtime::PolicyText::copy_of(message),
                                 action == DecisionAction::allow ? -1.0 : 2.0};
  policy_.decision_log.record(vko_runtime::now_unix_ms(), std::move(operation), policy_.mode, action, p,
                              vko_runtime::PolicyText::copy_of(message), std::span<vko_runtime::EvidenceTerm>(&term, 1));
}

ReadWriteReport EdgeListEngine::finish_read(vko_classes::Graph graph, std::vector<std::string> warnings,
                                            AttrMap graph_attrs) const {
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
const AttrMap* GraphRead::node_attrs(std::string_view name) const { return g_.node_attrs(name); }
std::vector<vko_classes::EdgeSnapshot> GraphRead::edges_ordered() const { return g_.edges_ordered(); }
std::vector<GraphLikeRead::EdgeView> GraphRead::gml_edges_borrowed() const {
  std::vector<EdgeView> out;
  out.reserve(g_.edge_count());
  for (const auto& e : g_.edges_storage_order_borrowed()) {
    out.push_back(EdgeView{e.left, e.right, g_.edge_attrs_at(e.position)});
  }
  return out;
}

std::vector<std::string_view> DiGraphRead::nodes_ordered() const {
  return node_names_in_order(g_, &vko_classes::digraph::DiGraph::node_key);
}
const AttrMap* DiGraphRead::node_attrs(std::string_view name) const { return g_.node_attrs(name); }
std::vector<vko_classes::EdgeSnapshot> DiGraphRead::edges_ordered() const { return g_.edges_ordered(); }
std::vector<GraphLikeRead::EdgeView> DiGraphRead::gml_edges_borrowed() const {
  std::vector<EdgeView> out;
  out.reserve(g_.edge_count());
  for (const auto& e : g_.edges_ordered_borrowed()) {
    out.push_back(EdgeView{e.left, e.right, vko_runtime::AttrMapRef(e.attrs)});
  }
  return out;
}

}  // namespace vko_readwrite
