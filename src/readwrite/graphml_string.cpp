/*
 * Turns a Graph or DiGraph into GraphML text built up in one string. Both public writers hand
 * their start tag to write_impl, which walks the store twice: the first walk gathers the value
 * types met under each name and scope, the second writes the nodes and edges that refer to the
 * resulting keys. A Writer carries the state between the walks, so add_types must have seen every
 * map before make_keys runs, and make_keys must run before key_lines, node, edge or data_lines.
 * The stores are borrowed from throughout and must not change during a call.
 */
#include "readwrite/graphml_string.hpp"

#include <map>
#include <utility>

#include "runtime/number_text.hpp"
#include "runtime/xml_escape.hpp"

namespace vko_readwrite::graphml_string {

namespace {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

// Indexed by the numeric value of GraphMLScope, so the order here must follow that enum.
constexpr std::string_view kScopeWords[] = {"node", "edge", "graph"};

// A value's class: its own kind when inferring numeric types, else "string".
GraphMLType value_class(const RoveVazir& v, bool infer) noexcept {
  if (!infer) return GraphMLType::string;
  switch (v.kind()) {
    case RoveVazir::Kind::Bool:
      return GraphMLType::boolean;
    case RoveVazir::Kind::Int:
      return GraphMLType::long_;
    case RoveVazir::Kind::Float:
      return GraphMLType::double_;
    // Strings and maps both land here, and one such value makes generalize answer string for the
    // whole key.
    default:
      return GraphMLType::string;
  }
}

// A key's attribute name and scope. The name is held here: an edge's map may
// be made for the one visit (a weight kept in a column), and gone by the
// time the keys are written.
using KeyName = std::pair<std::string, GraphMLScope>;
using KeyView = std::pair<std::string_view, GraphMLScope>;

// Orders keys by name, then scope; looked up by a borrowed name.
struct KeyLess {
  using is_transparent = void;
  // Stored and borrowed keys are both reduced to views, so a lookup builds no string.
  static KeyView view(const KeyName& k) noexcept { return {k.first, k.second}; }
  static KeyView view(const KeyView& k) noexcept { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    // Pairs compare by name first, then by scope value: "weight" on nodes sorts just before
    // "weight" on edges.
    return view(a) < view(b);
  }
};

struct Key {
  std::string id;
  GraphMLType type = GraphMLType::string;
};

// The line layout of one call.
struct Layout {
  // The pieces are views of string literals, so they stay valid however the Layout is copied.
  explicit Layout(bool pretty)
      : nl(pretty ? "\n" : ""), ind1(pretty ? "  " : ""), ind2(pretty ? "    " : ""), ind3(pretty ? "      " : "") {}
  std::string_view nl, ind1, ind2, ind3;
};

// Visits every edge in the store's order: fn(left, right, map or null).
template <class F>
void for_each_edge(const vko_classes::Graph& g, F&& fn) {
  for (const auto& e : g.edges_ordered_borrowed()) {
    // Held in a local until fn returns, because the map may exist for this visit alone; fn must
    // not keep the pointer.
    const vko_runtime::AttrMapRef attrs = g.edge_attrs_at(e.position);
    fn(e.left, e.right, attrs.get());
  }
}
template <class F>
void for_each_edge(const vko_classes::digraph::DiGraph& g, F&& fn) {
  for (const auto& e : g.edges_ordered_borrowed()) fn(e.left, e.right, e.attrs);
}

// These two overloads hide the stores' different accessor names, which lets write_impl have one
// body.
std::string_view node_name(const vko_classes::Graph& g, std::size_t i) { return g.node_name(i); }
std::string_view node_name(const vko_classes::digraph::DiGraph& g, std::size_t i) { return g.node_key(i); }

class Writer {
 public:
  // The config and the output string are kept by reference, so both must outlive the Writer.
  Writer(const GraphMLWriteConfig& config, std::string& out) : config_(config), lay_(config.prettyprint), out_(out) {}

  void add_types(const AttrMap* attrs, GraphMLScope scope) {
    if (!attrs) return;
    for (const auto& [name, value] : *attrs) {
      auto it = types_.find(KeyView{name, scope});
      // The name is copied just once, when a name and scope are first met; later values add to the
      // same set.
      if (it == types_.end()) it = types_.emplace(KeyName{std::string(name), scope}, GraphMLTypeSet{}).first;
      it->second.insert(value_class(value, config_.infer_numeric_types));
    }
  }

  void make_keys() {
    // One counter runs across all scopes in map order. With "color" on nodes and "weight" on nodes
    // and edges, color is d0, the node weight d1 and the edge weight d2.
    std::uint64_t counter = 0;
    for (const auto& [name, types] : types_) {
      Key key;
      key.type = config_.infer_numeric_types ? generalize(types) : GraphMLType::string;
      if (config_.named_key_ids) {
        key.id = name.first;
      } else {
        key.id = "d";
        vko_runtime::append_decimal(key.id, counter++);
      }
      keys_.emplace(name, std::move(key));
    }
  }

  void key_lines() {
    for (const auto& [name, key] : keys_) {
      out_ += lay_.ind1;
      out_ += "<key id=\"";
      vko_runtime::append_xml_escaped(out_, key.id);
      out_ += "\" for=\"";
      out_ += kScopeWords[static_cast<int>(name.second)];
      out_ += "\" attr.name=\"";
      vko_runtime::append_xml_escaped(out_, name.first);
      out_ += "\" attr.type=\"";
      out_ += type_word(key.type);
      out_ += "\"/>";
      out_ += lay_.nl;
    }
  }

  void data_lines(const AttrMap& attrs, GraphMLScope scope, std::string_view indent) {
    for (const auto& [name, value] : attrs) {
      // The scope is part of the lookup, so a node's "weight" finds its own key and not the edges'
      // one.
      const auto key = keys_.find(KeyView{name, scope});
      if (key == keys_.end()) continue;  // (keys come from the same maps)
      out_ += indent;
      out_ += "<data key=\"";
      vko_runtime::append_xml_escaped(out_, key->second.id);
      out_ += "\">";
      // The text comes from the value alone; the key's type, perhaps widened from long to double,
      // is not consulted.
      vko_runtime::append_xml_value_content(out_, value);
      out_ += "</data>";
      out_ += lay_.nl;
    }
  }

  void node(std::string_view name, const AttrMap* attrs) {
    out_ += lay_.ind2;
    out_ += "<node id=\"";
    vko_runtime::append_xml_escaped(out_, name);
    // An empty map is treated like a null one: the element closes itself and has no body.
    if (!attrs || attrs->empty()) {
      out_ += "\"/>";
      out_ += lay_.nl;
      return;
    }
    out_ += "\">";
    out_ += lay_.nl;
    data_lines(*attrs, GraphMLScope::node, lay_.ind3);
    out_ += lay_.ind2;
    out_ += "</node>";
    out_ += lay_.nl;
  }

  void edge(std::string_view left, std::string_view right, const AttrMap* attrs) {
    out_ += lay_.ind2;
    out_ += "<edge source=\"";
    vko_runtime::append_xml_escaped(out_, left);
    out_ += "\" target=\"";
    vko_runtime::append_xml_escaped(out_, right);
    out_ += '"';
    // The chosen attribute also stays among the data lines below. An edge that lacks it gets no
    // id.
    if (config_.edge_id_from_attribute && attrs) {
      const auto id = attrs->find(*config_.edge_id_from_attribute);
      if (id != attrs->end()) {
        out_ += " id=\"";
        vko_runtime::append_xml_value_text(out_, id->second);
        out_ += '"';
      }
    }
    if (!attrs || attrs->empty()) {
      out_ += "/>";
      out_ += lay_.nl;
      return;
    }
    out_ += '>';
    out_ += lay_.nl;
    data_lines(*attrs, GraphMLScope::edge, lay_.ind3);
    out_ += lay_.ind2;
    out_ += "</edge>";
    out_ += lay_.nl;
  }

  const Layout& layout() const noexcept { return lay_; }

 private:
  const GraphMLWriteConfig& config_;
  Layout lay_;
  std::string& out_;
  std::map<KeyName, GraphMLTypeSet, KeyLess> types_;
  std::map<KeyName, Key, KeyLess> keys_;
};

template <class Store>
std::string write_impl(const Store& g, const AttrMap* graph_attrs, const GraphMLWriteConfig& config,
                       std::string_view graph_start) {
  std::string out;
  Writer w(config, out);
  w.add_types(graph_attrs, GraphMLScope::graph);
  const std::size_t n = g.node_count();
  for (std::size_t i = 0; i < n; ++i) w.add_types(g.node_attrs(node_name(g, i)), GraphMLScope::node);
  std::size_t m = 0;
  for_each_edge(g, [&](std::string_view, std::string_view, const AttrMap* attrs) {
    w.add_types(attrs, GraphMLScope::edge);
    ++m;
  });
  w.make_keys();

  // A size guess that does not affect the text: 100 nodes and 200 edges reserve 256 + 6400 + 19200
  // = 25856 bytes. The edges were counted during the first walk.
  out.reserve(256 + 64 * n + 96 * m);
  const Layout& lay = w.layout();
  graphml_emit_header(out, lay.nl);
  w.key_lines();
  out += lay.ind1;
  out += graph_start;
  out += lay.nl;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = node_name(g, i);
    w.node(name, g.node_attrs(name));
  }
  for_each_edge(g, [&](std::string_view left, std::string_view right, const AttrMap* attrs) {
    w.edge(left, right, attrs);
  });
  // Graph data sits inside the graph element, hence the same indent as nodes and edges.
  if (graph_attrs) w.data_lines(*graph_attrs, GraphMLScope::graph, lay.ind2);
  out += lay.ind1;
  out += "</graph>";
  out += lay.nl;
  out += "</graphml>";
  out += lay.nl;
  return out;
}

}  // namespace

GraphMLType generalize(GraphMLTypeSet types) noexcept {
  using T = GraphMLType;
  // value_class yields just boolean, long, double and string, so three types from it must include
  // boolean or string.
  if (types.empty() || types.contains(T::string) || types.size() > 2) return T::string;
  if (types.contains(T::double_) || types.contains(T::float_)) {
    // One or two types remain here: long with double gives double, boolean with double gives
    // string, and a lone float widens to double.
    const bool numeric = !types.contains(T::boolean);
    return numeric ? T::double_ : T::string;
  }
  if (types.contains(T::long_) && types.contains(T::int_)) return T::long_;
  if (types.size() == 1) {
    // The single type left can be boolean, int or long, as the other three have returned above;
    // the loop finds its bit.
    for (int t = 0; t < 6; ++t) {
      if (types.contains(static_cast<T>(t))) return static_cast<T>(t);
    }
  }
  // Reached by boolean paired with int or long, which have no common numeric type.
  return T::string;
}

std::string_view type_word(GraphMLType t) noexcept {
  // Indexed by the enum's value, so the words must keep the order of GraphMLType.
  static constexpr std::string_view kWords[] = {"boolean", "int", "long", "float", "double", "string"};
  return kWords[static_cast<int>(t)];
}

void graphml_emit_header(std::string& out, std::string_view line_break) {
  out += vko_runtime::kXmlDeclaration;
  out += line_break;
  out += vko_runtime::kGraphmlStartTag;
  out += line_break;
}

std::string write_graphml_string_config_with_graph_attrs(const vko_classes::Graph& g,
                                                         const vko_runtime::AttrMap* graph_attrs,
                                                         const GraphMLWriteConfig& config) {
  // The start tag is the sole difference between the two writers' calls. A null graph_attrs yields
  // neither graph keys nor graph data.
  return write_impl(g, graph_attrs, config, "<graph id=\"G\" edgedefault=\"undirected\">");
}

std::string write_graphml_string_directed_config_with_graph_attrs(const vko_classes::digraph::DiGraph& g,
                                                                  const vko_runtime::AttrMap* graph_attrs,
                                                                  const GraphMLWriteConfig& config) {
  return write_impl(g, graph_attrs, config, "<graph id=\"G\" edgedefault=\"directed\">");
}

}  // namespace vko_readwrite::graphml_string
