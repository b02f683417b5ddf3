// The engine's JSON graph document: its pretty writer (one body for Graph and
// DiGraph), its reader (document, else snapshot shape) and the top-level flag
// skim of node-link texts.
#include "readwrite/json_graph.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <type_traits>

#include "classes/graph_prefetch.hpp"
#include "classes/snapshot_reader.hpp"
#include "readwrite/compact_values.hpp"
#include "readwrite/engine.hpp"
#include "readwrite/store_fill.hpp"
#include "runtime/json.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite {

using vko_runtime::JsonValue;

namespace {

constexpr std::string_view kReadOp = "read_json_graph";
constexpr double kReadRisk = 0.09;
constexpr double kWriteRisk = 0.03;

// ---- writing ----

// Two-space pretty printing into one buffer: members and elements each on a
// line of their own, indented by their depth; empty containers as {} and [].
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    out_ += bracket;
    first_ = false;
  }
  // Starts the next element of the open container.
  void element() {
    if (!first_) out_ += ',';
    newline();
    first_ = false;
  }
  void key(std::string_view name) {
    element();
    vko_runtime::append_json_string(out_, name);
    out_ += ": ";
  }
  void string(std::string_view text) { vko_runtime::append_json_string(out_, text); }
  // Counts an element of the open container whose separator, line break and
  // indent the caller writes itself; whether it is the first.
  bool raw_element() noexcept {
    const bool first = first_;
    first_ = false;
    return first;
  }
  // A map as the value of a member of a container `depth` deep.
  void attrs_at(const vko_runtime::AttrMap& map, std::size_t depth) {
    const std::size_t saved = depth_;
    depth_ = depth;
    attrs(map);
    depth_ = saved;
  }
  // The map {name: value} there, as attrs_at writes it.
  void one_entry_at(std::string_view name, const vko_runtime::RoveVazir& v, std::size_t depth) {
    const std::size_t saved = depth_;
    depth_ = depth;
    open('{');
    key(name);
    value(v);
    close('}');
    depth_ = saved;
  }

  void attrs(const vko_runtime::AttrMap& map) {
    if (map.empty()) {
      out_ += "{}";
      return;
    }
    open('{');
    for (const auto& [name, value] : map) {
      key(name);
      this->value(value);
    }
    close('}');
  }

  void value(const vko_runtime::RoveVazir& v) {
    using Kind = vko_runtime::RoveVazir::Kind;
    switch (v.kind()) {
      case Kind::Bool: out_ += *v.if_bool() ? "true" : "false"; return;
      case Kind::Int: vko_runtime::append_decimal(out_, *v.if_int()); return;
      case Kind::Float: vko_runtime::append_json_number(out_, *v.if_float()); return;
      case Kind::String: string(*v.if_string()); return;
      case Kind::Map: attrs(*v.if_map()); return;
    }
  }

 private:
  void newline() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }

  std::string& out_;
  std::size_t depth_ = 0;
  bool first_ = true;
};

// An edge's map when it holds at most one entry: {name: *value}, or empty
// when `value` is null.
struct OneEntry {
  std::string_view name;
  const vko_runtime::RoveVazir* value;
};

// The document of a store: `nodes` its names in order, `for_each_edge(fn)`
// calls fn(left, right, attrs) per edge in the store's edge order, attrs a
// map pointer (null: empty) or a OneEntry.
template <class ForEachEdge>
std::string render_document(vko_runtime::CompatibilityMode mode, bool directed, const vko_runtime::AttrMap& graph_attrs,
                            std::size_t node_count, std::string_view (*node_name)(const void*, std::size_t),
                            const void* store, std::size_t edge_count, ForEachEdge&& for_each_edge) {
  // Room for the text as it mostly is (names without escapes, a one-entry
  // map per edge), so that it is seldom moved while it grows; room never
  // written costs no memory.
  std::size_t name_bytes = 0;
  for (std::size_t i = 0; i < node_count; ++i) name_bytes += node_name(store, i).size();
  const std::size_t mean_name = node_count == 0 ? 0 : name_bytes / node_count + 1;
  std::string out;
  out.reserve(std::min<std::size_t>(128 + name_bytes + node_count * 8 + edge_count * (136 + 2 * mean_name),
                                    std::size_t{1} << 30));
  PrettyWriter w(out);
  w.open('{');
  w.key("mode");
  w.string(vko_runtime::compatibility_mode_name(mode));
  w.key("directed");
  out += directed ? "true" : "false";
  w.key("graph_attrs");
  w.attrs(graph_attrs);
  w.key("nodes");
  if (node_count == 0) {
    out += "[]";
  } else {
    w.open('[');
    for (std::size_t i = 0; i < node_count; ++i) {
      w.element();
      w.string(node_name(store, i));
    }
    w.close(']');
  }
  w.key("edges");
  if (edge_count == 0) {
    out += "[]";
  } else {
    // Every edge object stands at the same depth (the list two deep, its
    // members three): the text between its values is fixed.
    w.open('[');
    for_each_edge([&](std::string_view left, std::string_view right, const auto& attrs) {
      out += w.raw_element() ? std::string_view("\n    {\n      \"left\": ")
                             : std::string_view(",\n    {\n      \"left\": ");
      w.string(left);
      out += ",\n      \"right\": ";
      w.string(right);
      out += ",\n      \"attrs\": ";
      if constexpr (std::is_same_v<std::decay_t<decltype(attrs)>, OneEntry>) {
        if (attrs.value) {
          w.one_entry_at(attrs.name, *attrs.value, 3);
        } else {
          out += "{}";
        }
      } else if (attrs && !attrs->empty()) {
        w.attrs_at(*attrs, 3);
      } else {
        out += "{}";
      }
      out += "\n    }";
    });
    w.close(']');
  }
  w.close('}');
  return out;
}

}  // namespace

CompactValues compact_values(const vko_classes::Graph& g) {
  g.settle();
  CompactValues out;
  const std::size_t m = g.edge_count();
  out.cells.resize(m);
  bool named = false;
  vko_runtime::RoveVazir scratch;
  for (std::size_t p = 0; p < m; ++p) {
    if (g.edge_attrs_empty_at(p)) continue;
    if (!named) {
      const vko_runtime::AttrMapRef first = g.edge_attrs_at(p);
      out.name = first.get()->begin()->first;
      named = true;
    }
    const vko_runtime::RoveVazir* v = g.edge_attr_at(p, out.name, scratch);
    if (!v) continue;
    CompactValues::Cell& c = out.cells[p];
    if (const bool* b = v->if_bool()) {
      c.kind = CompactValues::Cell::boolean;
      c.b = *b;
    } else if (const std::int64_t* i = v->if_int()) {
      c.kind = CompactValues::Cell::integer;
      c.i = *i;
    } else if (const double* f = v->if_float()) {
      c.kind = CompactValues::Cell::real;
      c.f = *f;
    }
  }
  return out;
}

namespace {

// ---- reading ----

// A problem the build finds in the document: strict ends the read, hardened
// notes it (a warning) and reads on. Each is recorded as it is met.
class Problems {
 public:
  explicit Problems(EdgeListEngine& engine) : engine_(engine) {}

  std::optional<ReadWriteError> operator()(std::string_view text) {
    if (engine_.mode() == vko_runtime::CompatibilityMode::strict) {
      engine_.record("read_json_graph", DecisionAction::fail_closed, text, 1.0);
      return ReadWriteError::fail_closed(kReadOp, std::string(text));
    }
    engine_.record("read_json_graph", DecisionAction::full_validate, text, 0.7);
    warnings_.emplace_back(text);
    return std::nullopt;
  }
  // A read into a store of the other direction than the document declares.
  std::optional<ReadWriteError> direction(const JsonGraphPayload& payload, bool directed_reader) {
    if (!payload.directed || *payload.directed == directed_reader) return std::nullopt;
    return (*this)(directed_reader ? "json graph directed=false but read into directed DiGraph"
                                   : "json graph directed=true but read into undirected Graph");
  }
  std::vector<std::string> take_warnings() { return std::move(warnings_); }

 private:
  EdgeListEngine& engine_;
  std::vector<std::string> warnings_;
};

constexpr std::string_view kEmptyNode = "empty node id in json graph";
constexpr std::string_view kEmptyEndpoint = "empty edge endpoint in json graph";

// The undirected document's nodes and edges gathered while the text is read
// (a StagedGraph, so no list of edge records is kept): what the build would
// do with each, its problems and a store refusal kept in document order for
// the build to file once the whole text has read well. Edges met before the
// node list wait for it.
class StagedDocument {
 public:
  StagedDocument(vko_runtime::CompatibilityMode mode, std::size_t text_size)
      : graph_(mode, text_size), rule_(mode), strict_(mode == vko_runtime::CompatibilityMode::strict) {}

  void nodes(std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (name.empty()) {
        problem(kEmptyNode);
        continue;
      }
      if (live()) graph_.add_node(name, {});
    }
    std::vector<std::string>().swap(names);
    nodes_read_ = true;
    for (vko_classes::EdgeSnapshot& e : waiting_) edge(e);
    std::vector<vko_classes::EdgeSnapshot>().swap(waiting_);
  }
  // An edge is placed some edges after it is read: the table places of its
  // names are asked for as it comes, its endpoints numbered (and the place
  // of the edge asked for) half way. Every decision on an edge is its own,
  // taken in order, so the edges before it need not be placed yet.
  void edge(vko_classes::EdgeSnapshot& e) {
    if (!nodes_read_) {
      waiting_.push_back(std::move(e));
      return;
    }
    if (seen_ - placed_ == kAhead) place(ahead_[placed_++ % kAhead]);
    Ahead& a = ahead_[seen_++ % kAhead];
    a.edge = std::move(e);
    graph_.prefetch_names(a.edge.left, a.edge.right);
    if (seen_ - resolved_ > kAhead / 2) resolve(ahead_[resolved_++ % kAhead]);
  }

  // The build: the direction check, the problems in order, the refusal, then
  // the store (or `rows`).
  RwResult<ReadWriteReport> finish(EdgeListEngine& engine, JsonGraphPayload& payload, EdgeRows* rows,
                                   std::string_view done_message) {
    while (resolved_ < seen_) resolve(ahead_[resolved_++ % kAhead]);
    while (placed_ < seen_) place(ahead_[placed_++ % kAhead]);
    Problems problem(engine);
    if (auto failed = problem.direction(payload, false)) return std::move(*failed);
    for (const std::string_view text : problems_) {
      if (auto failed = problem(text)) return std::move(*failed);
    }
    if (refused_) return ReadWriteError{vko_classes::fail_closed_add_edge()};
    vko_classes::Graph g = take_read_store(graph_, rows);
    engine.record("read_json_graph", DecisionAction::allow, done_message, 0.04);
    return engine.finish_read(std::move(g), problem.take_warnings(), std::move(payload.graph_attrs));
  }

 private:
  static constexpr std::size_t kAhead = 16;
  struct Ahead {
    vko_classes::EdgeSnapshot edge;
    bool placed = false;  // to be placed (decided by resolve)
    std::size_t left = 0, right = 0;
  };

  void resolve(Ahead& a) {
    a.placed = false;
    const vko_classes::EdgeSnapshot& e = a.edge;
    if (e.left.empty() || e.right.empty()) {
      problem(kEmptyEndpoint);
      return;
    }
    if (!live()) return;
    if (rule_.refuses_edge(e.left == e.right, e.attrs)) {
      refused_ = true;
      return;
    }
    a.left = graph_.endpoint(e.left);
    a.right = e.left == e.right ? a.left : graph_.endpoint(e.right);
    graph_.prefetch_edge(a.left, a.right);
    a.placed = true;
  }
  void place(Ahead& a) {
    if (!a.placed) return;
    (void)graph_.add_edge(a.edge.left, a.left, a.edge.right, a.right, std::move(a.edge.attrs));
  }
  // Whether the build would still be placing nodes and edges here.
  bool live() const noexcept { return !refused_ && !(strict_ && !problems_.empty()); }
  void problem(std::string_view text) {
    if (live()) problems_.push_back(text);
  }

  StagedGraph graph_;
  const vko_classes::Graph rule_;
  bool strict_;
  bool nodes_read_ = false;
  bool refused_ = false;
  std::vector<std::string_view> problems_;
  std::vector<vko_classes::EdgeSnapshot> waiting_;
  // The edges read and not yet placed: from placed_ to seen_ (of all the
  // edges read), those from resolved_ on not yet numbered.
  std::array<Ahead, kAhead> ahead_;
  std::size_t seen_ = 0, resolved_ = 0, placed_ = 0;
};

// The document; with `staged`, its nodes and edges go there as they are read
// (the payload keeps neither).
bool read_payload(vko_classes::SnapshotReader& reader, JsonGraphPayload& out, StagedDocument* staged = nullptr) {
  using Field = vko_classes::SnapshotReader::Field;
  static constexpr Field kFields[] = {
      {"mode", true}, {"directed", false}, {"graph_attrs", false}, {"nodes", true}, {"edges", true}};
  return reader.read_text("JsonGraphPayload", kFields, [&](std::size_t i, std::size_t depth) {
    switch (i) {
      case 0: return reader.read_mode(out.mode, depth);
      case 1: return reader.read_optional_bool(out.directed);
      case 2: return reader.read_attrs(out.graph_attrs, depth);
      case 3:
        if (!reader.read_names(out.nodes, depth)) return false;
        if (staged) staged->nodes(out.nodes);
        return true;
      default:
        if (!staged) return reader.read_edges(out.edges, depth);
        return reader.read_edges_each(depth, [&](vko_classes::EdgeSnapshot& e) {
          staged->edge(e);
          return true;
        });
    }
  });
}

// The snapshot shape; its node attributes are checked and dropped.
bool read_snapshot_shape(vko_classes::SnapshotReader& reader, std::string_view name, JsonGraphPayload& out) {
  using Field = vko_classes::SnapshotReader::Field;
  static constexpr Field kFields[] = {{"mode", true}, {"nodes", true}, {"node_attrs", false}, {"edges", true}};
  return reader.read_text(name, kFields, [&](std::size_t i, std::size_t depth) {
    switch (i) {
      case 0: return reader.read_mode(out.mode, depth);
      case 1: return reader.read_names(out.nodes, depth);
      case 2: {
        std::map<std::string, vko_runtime::AttrMap> dropped;
        return reader.read_node_attrs(dropped, depth);
      }
      default: return reader.read_edges(out.edges, depth);
    }
  });
}

// Steps shared by both readers once the payload is read: direction check,
// nodes, edges, record, the store's policy from the engine.
template <class Store, class Report>
RwResult<Report> build_from_payload(EdgeListEngine& engine, JsonGraphPayload payload, bool directed_reader,
                                    std::string_view done_message) {
  Problems problem(engine);
  if (auto failed = problem.direction(payload, directed_reader)) return std::move(*failed);
  // Problems first, in document order (nodes, then edges), and the store's
  // refusal of an edge, which ends the read in both modes; then the store is
  // filled as its single insertions would fill it (a name present keeps its
  // place, missing endpoints come left first, a repeated edge merges its
  // attributes). An undirected store takes one batch of numbered names (the
  // node list, then endpoints left first) and edges; a directed one two
  // batches by name. The insertions' own records would be replaced by the
  // engine's at the end, so none is filed.
  constexpr bool kNumbered = std::is_same_v<Store, vko_classes::Graph>;
  EdgeBatch batch(kNumbered ? payload.edges.size() * 64 : 0);
  std::vector<std::string_view> nodes;
  if (!kNumbered) nodes.reserve(payload.nodes.size());
  for (const std::string& name : payload.nodes) {
    if (name.empty()) {
      if (auto failed = problem(kEmptyNode)) return std::move(*failed);
      continue;
    }
    if (kNumbered)
      batch.add_node(name);
    else
      nodes.push_back(name);
  }
  const vko_classes::Graph rule(engine.mode());
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> edges;
  if (!kNumbered) edges.reserve(payload.edges.size());
  for (vko_classes::EdgeSnapshot& e : payload.edges) {
    if (e.left.empty() || e.right.empty()) {
      if (auto failed = problem(kEmptyEndpoint)) return std::move(*failed);
      continue;
    }
    if (rule.refuses_edge(e.left == e.right, e.attrs)) return ReadWriteError{vko_classes::fail_closed_add_edge()};
    if (kNumbered)
      batch.add(e.left, e.right, std::move(e.attrs));
    else
      edges.push_back({e.left, e.right, std::move(e.attrs)});
  }
  Store g(engine.mode());
  if constexpr (kNumbered) {
    batch.into(g);
  } else {
    g.extend_nodes_unrecorded(std::span<const std::string_view>(nodes));
    nodes = {};
    g.extend_edges_with_attrs_unrecorded(std::move(edges));
  }
  payload.nodes = {};
  payload.edges = {};
  engine.record("read_json_graph", DecisionAction::allow, done_message, 0.04);
  return engine.finish_read(std::move(g), problem.take_warnings(), std::move(payload.graph_attrs));
}

// Parse failure: strict fails closed; hardened gives an empty store and the
// one warning.
template <class Store, class Report>
RwResult<Report> parse_failure(EdgeListEngine& engine, const std::string& description) {
  std::string text = "json parse error: " + description;
  if (engine.mode() == vko_runtime::CompatibilityMode::strict) {
    engine.record("read_json_graph", DecisionAction::fail_closed, text, 1.0);
    return ReadWriteError::fail_closed(kReadOp, std::move(text));
  }
  engine.record("read_json_graph", DecisionAction::full_validate, text, 0.8);
  std::vector<std::string> warnings;
  warnings.push_back(std::move(text));
  return engine.finish_read(Store(engine.mode()), std::move(warnings));
}

template <class Store, class Report>
RwResult<Report> read_document(EdgeListEngine& engine, std::string_view text, bool directed_reader,
                               std::string_view done_message) {
  if (auto refused = engine.dispatch_check("read_json_graph", kReadRisk)) return std::move(*refused);
  JsonGraphPayload payload;
  std::string error;
  if (!parse_json_graph_payload(text, directed_reader, payload, error)) {
    return parse_failure<Store, Report>(engine, error);
  }
  return build_from_payload<Store, Report>(engine, std::move(payload), directed_reader, done_message);
}

// The undirected read. For rows the document is built as it is read; a
// text that is no document goes the way above (the snapshot shape, or its
// description). For a store the way above is the faster (its edges go in as
// one batch).
RwResult<ReadWriteReport> read_undirected_document(EdgeListEngine& engine, std::string_view text, EdgeRows* rows) {
  constexpr std::string_view kDone = "json graph parse completed";
  if (!rows) return read_document<vko_classes::Graph, ReadWriteReport>(engine, text, false, kDone);
  if (auto refused = engine.dispatch_check("read_json_graph", kReadRisk)) return std::move(*refused);
  std::string error;
  {
    StagedDocument staged(engine.mode(), text.size());
    JsonGraphPayload payload;
    vko_classes::SnapshotReader reader(text);
    if (read_payload(reader, payload, &staged)) return staged.finish(engine, payload, rows, kDone);
    error = reader.error().full();
  }
  vko_classes::SnapshotReader reader(text);
  JsonGraphPayload snapshot;
  if (!read_snapshot_shape(reader, "GraphSnapshot", snapshot)) {
    return parse_failure<vko_classes::Graph, ReadWriteReport>(engine, error);
  }
  snapshot.directed = false;
  return build_from_payload<vko_classes::Graph, ReadWriteReport>(engine, std::move(snapshot), false, kDone);
}

}  // namespace

bool parse_json_graph_payload(std::string_view text, bool directed_snapshot, JsonGraphPayload& out, std::string& error) {
  {
    vko_classes::SnapshotReader reader(text);
    out = JsonGraphPayload{};
    if (read_payload(reader, out)) return true;
    error = reader.error().full();
  }
  // The snapshot shape, read afresh; its own description is never shown.
  vko_classes::SnapshotReader reader(text);
  JsonGraphPayload snapshot;
  if (!read_snapshot_shape(reader, directed_snapshot ? "DiGraphSnapshot" : "GraphSnapshot", snapshot)) return false;
  snapshot.directed = directed_snapshot;
  out = std::move(snapshot);
  error.clear();
  return true;
}

JsonTopLevelFlags json_top_level_flags(std::string_view text) {
  using Flag = JsonTopLevelFlags::Flag;
  JsonTopLevelFlags flags;
  vko_classes::SnapshotReader reader(text);
  Flag multigraph = Flag::absent;
  Flag directed = Flag::absent;
  bool is_object = false;
  // The last occurrence of a key counts.
  const bool ok = reader.read_text_object(is_object, [&](const std::string& key) {
    Flag* flag = key == "multigraph" ? &multigraph : key == "directed" ? &directed : nullptr;
    vko_runtime::JsonValue value;
    if (!reader.read_skimmed(value, 1)) return false;
    if (flag) *flag = !value.is_bool() ? Flag::not_bool : value.boolean ? Flag::is_true : Flag::is_false;
    return true;
  });
  if (!ok) return flags;
  flags.valid = true;
  flags.is_object = is_object;
  flags.multigraph = multigraph;
  flags.directed = directed;
  return flags;
}

bool json_flags_surely_unset(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto skip_ws = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  };
  // From just after an opening quote to just after its closing one.
  auto skip_string = [&] {
    while (i < n) {
      const void* quote = std::memchr(s.data() + i, '"', n - i);
      if (!quote) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - s.data());
      std::size_t run = at;
      while (run > i && s[run - 1] == '\\') --run;
      i = at + 1;
      if ((at - run) % 2 == 0) return;
    }
    i = n;
  };
  static constexpr auto kStructural = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {'"', '{', '[', '}', ']', ','}) t[c] = true;
    return t;
  }();
  skip_ws();
  if (i == n || s[i] != '{') return true;
  ++i;
  std::size_t depth = 1;
  bool member_ahead = true;
  while (i < n) {
    if (member_ahead) {
      member_ahead = false;
      skip_ws();
      if (i == n || s[i] != '"') return true;  // an empty object, or no JSON
      const std::size_t start = ++i;
      skip_string();
      const std::string_view name = s.substr(start, i - 1 - start);
      if (name.find('\\') != std::string_view::npos) return false;
      skip_ws();
      if (i == n || s[i] != ':') return true;
      ++i;
      skip_ws();
      if ((name == "multigraph" || name == "directed") && s.substr(i, 5) != "false") return false;
      continue;
    }
    while (i < n && !kStructural[static_cast<unsigned char>(s[i])]) ++i;
    if (i == n) break;
    switch (s[i++]) {
      case '"': skip_string(); break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return true;
        break;
      default:  // ','
        member_ahead = depth == 1;
        break;
    }
  }
  return true;
}

RwResult<std::string> EdgeListEngine::write_json_graph_with_graph_attrs(const vko_classes::Graph& g,
                                                                        const AttrMap& graph_attrs) {
  if (auto refused = dispatch_check("write_json_graph", kWriteRisk)) return std::move(*refused);
  g.settle();
  auto name = [](const void* s, std::size_t i) { return static_cast<const vko_classes::Graph*>(s)->node_name(i); };
  std::string out;
  if (g.edge_attrs_compact()) {
    // A column of one-entry maps (a weighted graph) is read once in storage
    // order into an array the walk below fetches ahead of itself.
    const CompactValues column = compact_values(g);
    out = render_document(g.mode(), false, graph_attrs, g.node_count(), +name, &g, g.edge_count(),
                          [&](auto&& emit) {
                            const auto edges = g.edges_ordered_borrowed();
                            for (std::size_t k = 0; k < edges.size(); ++k) {
                              prefetch_column_edge(column, edges, k);
                              const std::optional<vko_runtime::RoveVazir> v = column.value_at(edges[k].position);
                              emit(edges[k].left, edges[k].right, OneEntry{column.name, v ? &*v : nullptr});
                            }
                          });
  } else {
    out = render_document(g.mode(), false, graph_attrs, g.node_count(), +name, &g, g.edge_count(),
                          [&](auto&& emit) {
                            // Reference order visits the maps' storage positions out of order:
                            // each is fetched some edges ahead (its place, then what it points at).
                            constexpr std::size_t kFar = 32;
                            constexpr std::size_t kNear = 16;
                            const auto edges = g.edges_ordered_borrowed();
                            for (std::size_t k = 0; k < edges.size(); ++k) {
                              if (k + kFar < edges.size()) g.prefetch_edge_attrs_at(edges[k + kFar].position, false);
                              if (k + kNear < edges.size()) {
                                vko_classes::prefetch_edge_map_entries(g, edges[k + kNear].position);
                                __builtin_prefetch(edges[k + kNear].left.data());
                                __builtin_prefetch(edges[k + kNear].right.data());
                              }
                              const vko_runtime::AttrMapRef attrs = g.edge_attrs_at(edges[k].position);
                              emit(edges[k].left, edges[k].right, attrs.get());
                            }
                          });
  }
  record("write_json_graph", DecisionAction::allow, "json graph serialization completed", 0.02);
  return out;
}

RwResult<std::string> EdgeListEngine::write_digraph_json_graph_with_graph_attrs(
    const vko_classes::digraph::DiGraph& g, const AttrMap& graph_attrs) {
  if (auto refused = dispatch_check("write_json_graph", kWriteRisk)) return std::move(*refused);
  auto name = [](const void* s, std::size_t i) {
    return static_cast<const vko_classes::digraph::DiGraph*>(s)->node_key(i);
  };
  std::string out = render_document(g.mode(), true, graph_attrs, g.node_count(), +name, &g, g.edge_count(),
                                    [&](auto&& emit) {
                                      // The heads' names lie anywhere in memory.
                                      constexpr std::size_t kAhead = 16;
                                      const auto edges = g.edges_ordered_borrowed();
                                      for (std::size_t k = 0; k < edges.size(); ++k) {
                                        if (k + kAhead < edges.size()) __builtin_prefetch(edges[k + kAhead].right.data());
                                        emit(edges[k].left, edges[k].right, edges[k].attrs);
                                      }
                                    });
  record("write_json_graph", DecisionAction::allow, "digraph json graph serialization completed", 0.02);
  return out;
}

RwResult<ReadWriteReport> EdgeListEngine::read_json_graph(std::string_view text) {
  return read_json_graph_rows(*this, text, nullptr);
}

RwResult<ReadWriteReport> read_json_graph_rows(EdgeListEngine& engine, std::string_view text, EdgeRows* rows) {
  return read_undirected_document(engine, text, rows);
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_json_graph(std::string_view text) {
  return read_document<vko_classes::digraph::DiGraph, DiReadWriteReport>(*this, text, true,
                                                                          "digraph json graph parse completed");
}

}  // namespace vko_readwrite
