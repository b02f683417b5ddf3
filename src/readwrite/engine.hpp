// The format engine: what every reader and writer of the file formats shares.
//
// One `EdgeListEngine` is built per Python call, for the compatibility mode
// that call chose, and dropped when the call returns. It holds
//   - a backend registry with one backend, "native_edgelist", asked before a
//     read or write whether the operation may run (`dispatch_check`);
//   - a runtime policy of its own, into whose ledger `record` files the
//     operation's decision records; a reader's store leaves with a copy of it
//     (`finish_read`), so the new graph's records begin with the read's;
//   - the mode, which readers build their stores in and consult where strict
//     and hardened behave differently.
//
// How a new format goes on the engine:
//   reader:  dispatch_check(op, risk) -> new store in mode() -> parse with the
//            text toolkit (readwrite/text.hpp), adding through
//            readwrite/store_fill.hpp (the store's insertions without the
//            records the read would drop); a strict refusal returns ReadWriteError::fail_closed,
//            a tolerated problem goes to the report's warnings (and, where the
//            format says so, a full_validate record) -> record(op, allow,
//            "... parse completed", 0.04) -> finish_read(store).
//   writer:  dispatch_check(op, risk) -> render the text from a GraphLikeRead
//            (one body for Graph and DiGraph) -> record(...) -> the text.
// The engine knows nothing of Python; src/python/readwrite turns a
// ReadWriteError into IOError and a report into a Python graph.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/dispatch/backend_registry.hpp"
#include "runtime/policy.hpp"

namespace vko_readwrite {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;

// The error of every engine operation. `message()` is the text Python shows:
// a dispatch or store error as its own text, a format problem as
// "readwrite `{operation}` failed closed: {reason}".
struct ReadWriteError {
  struct FailClosed {
    std::string_view operation;  // static text naming the engine operation
    std::string reason;
  };
  std::variant<vko_dispatch::DispatchError, vko_classes::GraphError, FailClosed> value;

  static ReadWriteError fail_closed(std::string_view operation, std::string reason) {
    return ReadWriteError{FailClosed{operation, std::move(reason)}};
  }
  std::string message() const;
};

// Either a T or a ReadWriteError.
template <class T>
using RwResult = std::variant<T, ReadWriteError>;

// What a reader that builds an undirected (directed) store returns: the store,
// whose policy is a copy of the engine's at the end of the read; one warning
// per problem tolerated in hardened mode, in the order met; graph attributes
// of formats that have them.
struct ReadWriteReport {
  vko_classes::Graph graph;
  std::vector<std::string> warnings;
  AttrMap graph_attrs;
};
struct DiReadWriteReport {
  vko_classes::digraph::DiGraph graph;
  std::vector<std::string> warnings;
  AttrMap graph_attrs;
};
// A read whose store kind the text decides.
using GmlRead = std::variant<ReadWriteError, ReadWriteReport, DiReadWriteReport>;

// One writer body over either simple store. Operations in slot order:
//   nodes_ordered       node names, insertion order (views into the store)
//   node_attrs_at       the map of the node at an index of that order
//   edges_ordered       owned edge copies: a Graph's reference order (rows in
//                       node order, neighbours visited before skipped, a
//                       self-loop once); a DiGraph's out-edge order
//   gml_edges           (left index, right index, storage position): a
//                       Graph's storage-slot order with the endpoints ordered
//                       by name; a DiGraph's out-edge order
//   edge_attrs_at       the map of the edge at a storage position
// Valid while the store is not mutated.
class GraphLikeRead {
 public:
  struct EdgeView {
    vko_classes::NodeIndex left;
    vko_classes::NodeIndex right;
    std::size_t position;
  };
  virtual ~GraphLikeRead() = default;
  virtual std::vector<std::string_view> nodes_ordered() const = 0;
  virtual const AttrMap& node_attrs_at(std::size_t index) const = 0;
  virtual std::vector<vko_classes::EdgeSnapshot> edges_ordered() const = 0;
  virtual std::vector<EdgeView> gml_edges() const = 0;
  // A view (or a one-entry map held in the answer).
  virtual vko_runtime::AttrMapRef edge_attrs_at(std::size_t position) const = 0;
};

// The two implementations, each over a store it borrows.
class GraphRead final : public GraphLikeRead {
 public:
  explicit GraphRead(const vko_classes::Graph& g) : g_(g) {}
  std::vector<std::string_view> nodes_ordered() const override;
  const AttrMap& node_attrs_at(std::size_t index) const override;
  std::vector<vko_classes::EdgeSnapshot> edges_ordered() const override;
  std::vector<EdgeView> gml_edges() const override;
  vko_runtime::AttrMapRef edge_attrs_at(std::size_t position) const override;

 private:
  const vko_classes::Graph& g_;
};
class DiGraphRead final : public GraphLikeRead {
 public:
  explicit DiGraphRead(const vko_classes::digraph::DiGraph& g) : g_(g) {}
  std::vector<std::string_view> nodes_ordered() const override;
  const AttrMap& node_attrs_at(std::size_t index) const override;
  std::vector<vko_classes::EdgeSnapshot> edges_ordered() const override;
  std::vector<EdgeView> gml_edges() const override;
  vko_runtime::AttrMapRef edge_attrs_at(std::size_t position) const override;

 private:
  const vko_classes::digraph::DiGraph& g_;
};

// A read's graph before any store holds it: the node names in node order
// (views of the read's text, or of `owned` for names the read made), their
// maps by node (empty when no node has attributes), and the edges as the
// store the read would fill lists them in reference order (edges_ordered),
// each with the storage position that store would give it; the edges' maps
// by storage position, as that store's column would hold them, but for the
// entries named `kEdgeIdName` that the column does not hold: those wait in
// `ids` (none past its end). A read hands string ids to the column, whose
// texted form keeps a map of an id and one number (each GEXF edge) as a
// cell. `filled` tells whether the read gave it.
struct EdgeRows {
  static constexpr std::string_view kEdgeIdName = "id";

  bool filled = false;
  std::vector<std::string_view> names;
  std::deque<std::string> owned;
  std::vector<AttrMap> node_attrs;
  std::vector<vko_classes::IndexPair> pairs;
  std::vector<std::uint32_t> positions;
  vko_classes::EdgeAttrColumn attrs;
  std::vector<std::optional<vko_runtime::RoveVazir>> ids;

  // The whole map of storage position `pos`: its map in `attrs` with its id.
  AttrMap edge_map(std::size_t pos) const;
  // The same, the id moved out of `ids` (each position taken once).
  AttrMap take_edge_map(std::size_t pos);
};

class GmlTokens;  // readwrite/gml.hpp
class TextOut;     // readwrite/text_out.hpp

// What a direction pre-scan found: the declared direction (true: directed),
// none when nothing usable was declared, and the warning of a tolerated
// problem.
struct DirectionFlag {
  std::optional<std::string> warning;
  std::optional<bool> directed;
};

class EdgeListEngine {
 public:
  // The registry with its one backend, and a fresh policy; cannot fail.
  explicit EdgeListEngine(CompatibilityMode mode);

  CompatibilityMode mode() const noexcept { return mode_; }
  const vko_dispatch::BackendRegistry& registry() const noexcept { return registry_; }
  const vko_runtime::RuntimePolicy& policy() const noexcept { return policy_; }

  // Asks the registry whether `operation` may run (one required feature, the
  // operation itself; no requested backend). The registry files its record in
  // its own policy. A refusal is ReadWriteError holding the DispatchError.
  std::optional<ReadWriteError> dispatch_check(std::string_view operation, double risk);

  // Files one record into the engine's policy: probability lowered to 1.0
  // above it; the posterior takes it as one observation of one term; one
  // evidence term ("message", the message, -1.0 for allow else 2.0).
  void record(vko_runtime::PolicyText operation, DecisionAction action, std::string_view message,
              double probability);

  // Reader end: the store takes a copy of the engine's policy (the records
  // its insertions filed during the read go with its old one).
  ReadWriteReport finish_read(vko_classes::Graph graph, std::vector<std::string> warnings,
                              AttrMap graph_attrs = {}) const;
  DiReadWriteReport finish_read(vko_classes::digraph::DiGraph graph, std::vector<std::string> warnings,
                                AttrMap graph_attrs = {}) const;

  // ---- formats (each in its own file) ----

  // Edge list: "left right [name=value;...]" lines (edgelist.cpp).
  RwResult<ReadWriteReport> read_edgelist(std::string_view text);
  // The same for a caller that fills its own store: when every edge went
  // into one batch (the store refused none), `rows` (when given) is filled
  // with what that store would list and the report's store stays empty
  // (its policy is the read's all the same); otherwise as read_edgelist.
  RwResult<ReadWriteReport> read_edgelist_rows(std::string_view text, EdgeRows* rows);
  // Adjacency list: "name neighbour..." lines (adjlist.cpp). The writers give
  // one line per node, joined by "\n", no final line feed.
  RwResult<ReadWriteReport> read_adjlist(std::string_view text);
  // The same leaving `rows` (when given) instead of a store, as
  // read_edgelist_rows does.
  RwResult<ReadWriteReport> read_adjlist_rows(std::string_view text, EdgeRows* rows);
  RwResult<std::string> write_adjlist(const vko_classes::Graph& g);
  RwResult<std::string> write_digraph_adjlist(const vko_classes::digraph::DiGraph& g);
  // The JSON graph document (json_graph.hpp): two-space pretty text of a
  // store with the caller's graph attributes; readers of the document or the
  // store snapshot shape.
  RwResult<std::string> write_json_graph_with_graph_attrs(const vko_classes::Graph& g, const AttrMap& graph_attrs);
  RwResult<std::string> write_digraph_json_graph_with_graph_attrs(const vko_classes::digraph::DiGraph& g,
                                                                  const AttrMap& graph_attrs);
  RwResult<ReadWriteReport> read_json_graph(std::string_view text);
  RwResult<DiReadWriteReport> read_digraph_json_graph(std::string_view text);

  // GraphML (graphml.cpp, on the XML layer of readwrite/xml). The pre-scan
  // finds the direction the first graph element declares (nullopt: none, or
  // a tolerated problem whose message is the warning); the readers build a
  // store from keys, nodes, edges and typed data; the writers give the whole
  // document, keys typed by value kind, defaults from the graph attributes
  // `node_default` and `edge_default`.
  RwResult<DirectionFlag> graphml_directed_flag(std::string_view text);
  RwResult<ReadWriteReport> read_graphml(std::string_view text);
  // The same with the graph gathered apart from a store: `rows` (when
  // given) is filled with what the store would list and the report's store
  // stays empty, unless an edge the store refuses sent the read to the
  // store; without `rows`, as read_graphml.
  RwResult<ReadWriteReport> read_graphml_rows(std::string_view text, EdgeRows* rows);
  RwResult<DiReadWriteReport> read_digraph_graphml(std::string_view text);
  RwResult<std::string> write_graphml_with_graph_attrs(const vko_classes::Graph& g, const AttrMap& graph_attrs);
  RwResult<std::string> write_digraph_graphml_with_graph_attrs(const vko_classes::digraph::DiGraph& g,
                                                               const AttrMap& graph_attrs);
  // The same into a TextOut, as the GML `_to` forms below.
  std::optional<ReadWriteError> write_graphml_to(const vko_classes::Graph& g, const AttrMap& graph_attrs,
                                                 TextOut& text);
  std::optional<ReadWriteError> write_digraph_graphml_to(const vko_classes::digraph::DiGraph& g,
                                                         const AttrMap& graph_attrs, TextOut& text);

  // GEXF 1.2draft (gexf.cpp), the same shapes as GraphML.
  RwResult<DirectionFlag> gexf_directed_flag(std::string_view text);
  RwResult<ReadWriteReport> read_gexf(std::string_view text);
  // As read_graphml_rows.
  RwResult<ReadWriteReport> read_gexf_rows(std::string_view text, EdgeRows* rows);
  RwResult<DiReadWriteReport> read_digraph_gexf(std::string_view text);
  RwResult<std::string> write_gexf_with_graph_attrs(const vko_classes::Graph& g, const AttrMap& graph_attrs);
  RwResult<std::string> write_digraph_gexf_with_graph_attrs(const vko_classes::digraph::DiGraph& g,
                                                            const AttrMap& graph_attrs);
  // GML (gml_reader.cpp, gml_writer.cpp; tokens and values in gml.hpp).
  // No dispatch request. The pre-scan answers whether the first graph block
  // declares "directed 1"; the readers build the store of their name. The
  // writers end the text with "]\n"; the two integer paths number nodes by
  // position and take a Graph whose node names are all integers. A caller
  // that has the text's tokens (gml_tokenize) gives them to the pre-scan and
  // the reader alike, so the text is split once; so do the readers of a text.
  RwResult<bool> gml_declares_directed(std::string_view text);
  RwResult<bool> gml_declares_directed(const GmlTokens& toks);
  RwResult<ReadWriteReport> read_gml(std::string_view text);
  RwResult<ReadWriteReport> read_gml(const GmlTokens& toks);
  // The same leaving `rows` (when given) instead of a store, as
  // read_edgelist_rows does, when the store would have taken every node and
  // edge without a refusal or a node made for an unknown endpoint.
  RwResult<ReadWriteReport> read_gml_rows(const GmlTokens& toks, EdgeRows* rows);
  // A text read as a stream; `blocks` bounds its blocks (0: unknown).
  RwResult<ReadWriteReport> read_gml_rows(std::string_view text, std::size_t blocks, EdgeRows* rows);
  RwResult<DiReadWriteReport> read_digraph_gml(std::string_view text);
  RwResult<DiReadWriteReport> read_digraph_gml(const GmlTokens& toks);
  // A text read into the graph kind it declares, leaving `rows` (when
  // given) as read_gml_rows does: a text of 16 MB or more that cannot
  // declare a direction is read as a stream (its token list would take more
  // memory than the text); any other is split once for the pre-scan and the
  // reader.
  GmlRead read_declared_gml(std::string_view text, EdgeRows* rows);
  // The `_to` forms put the text into a TextOut (text_out.hpp): a refusal
  // comes before the first line, so a streamed text is never cut short by
  // one; the others give the whole text.
  RwResult<std::string> write_gml_impl(const GraphLikeRead& g, const AttrMap& graph_attrs, bool directed);
  RwResult<std::string> write_plexanth_int_noattr_gml(const vko_classes::Graph& g);
  RwResult<std::string> write_plexanth_int_edge_attrs_gml(const vko_classes::Graph& g);
  std::optional<ReadWriteError> write_gml_to(const GraphLikeRead& g, const AttrMap& graph_attrs, bool directed,
                                             TextOut& text);
  std::optional<ReadWriteError> write_plexanth_int_noattr_gml_to(const vko_classes::Graph& g, TextOut& text);
  std::optional<ReadWriteError> write_plexanth_int_edge_attrs_gml_to(const vko_classes::Graph& g, TextOut& text);

 private:
  vko_dispatch::BackendRegistry registry_;
  vko_runtime::RuntimePolicy policy_;
  CompatibilityMode mode_;
};

// The twelve features of the engine's backend, in ascending byte order.
std::vector<std::string> engine_backend_features();

// Decodes the edge list's attribute escapes (%0D %0d %0A %0a %09 %20 %23 %3B
// %3b %3D %3d, then %25 last, so "%2523" gives "%23"); other "%" sequences
// stay. Copies only when `text` holds a "%".
std::string attr_unescape(std::string_view text);

}  // namespace vko_readwrite
