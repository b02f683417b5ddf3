// What the reader fuzz targets share: the entry macro, the check that ends
// the run on a broken invariant, a canonical text of a graph (to compare two
// reads), the consistency checks of a store and of a read's rows.
//
// Each target is one source file with one FUZZ_ENTRY body. Under libFuzzer
// (VKO_FUZZ_LIBFUZZER) the body is LLVMFuzzerTestOneInput; otherwise it is
// filed under its name in the replay driver's table (replay_main.cpp), which
// feeds every kept input through it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "classes/store_common.hpp"
#include "readwrite/engine.hpp"
#include "runtime/attr_value.hpp"

namespace vko_fuzz {

using Entry = int (*)(const std::uint8_t*, std::size_t);

// The replay driver's table of targets (filled before main).
struct Registration {
  Registration(const char* name, Entry entry);
};

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

// With VKO_FUZZ_VERBOSE set, a text the target made (a written document,
// a reader's error) goes to stderr: what a broken round trip looked like.
inline void note(const char* what, std::string_view text) {
  static const bool verbose = std::getenv("VKO_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "---- %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// ---- canonical texts ----

// A value with its kind; a float by its bits (every NaN alike).
inline void canon_value(std::string& out, const vko_runtime::RoveVazir& v);
inline void canon_map(std::string& out, const vko_runtime::AttrMap& m) {
  out += '{';
  for (const auto& [name, value] : m) {  // name order
    out += std::to_string(name.size());
    out += ':';
    out += name;
    out += '=';
    canon_value(out, value);
    out += ';';
  }
  out += '}';
}
inline void canon_value(std::string& out, const vko_runtime::RoveVazir& v) {
  if (const bool* b = v.if_bool()) {
    out += *b ? "b1" : "b0";
  } else if (const std::int64_t* i = v.if_int()) {
    out += 'i';
    out += std::to_string(*i);
  } else if (const double* f = v.if_float()) {
    out += 'f';
    if (std::isnan(*f)) {
      out += "nan";
    } else {
      std::uint64_t bits;
      std::memcpy(&bits, f, sizeof bits);
      out += std::to_string(bits);
    }
  } else if (const std::string* s = v.if_string()) {
    out += 's';
    out += std::to_string(s->size());
    out += ':';
    out += *s;
  } else if (const vko_runtime::AttrMap* m = v.if_map()) {
    out += 'm';
    canon_map(out, *m);
  }
}
inline void canon_name(std::string& out, std::string_view name) {
  out += std::to_string(name.size());
  out += ':';
  out += name;
}

// The graph as a reader hands it on: nodes in order with their maps, edges
// in reference order with their maps (`with_attrs` false: names only).
inline std::string canon_graph(const vko_readwrite::GraphLikeRead& g, bool with_attrs = true) {
  std::string out = "nodes\n";
  const auto nodes = g.nodes_ordered();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    canon_name(out, nodes[i]);
    if (with_attrs) canon_map(out, g.node_attrs_at(i));
    out += '\n';
  }
  out += "edges\n";
  for (const auto& e : g.edges_ordered()) {
    canon_name(out, e.left);
    out += ' ';
    canon_name(out, e.right);
    if (with_attrs) canon_map(out, e.attrs);
    out += '\n';
  }
  return out;
}

// Whether some edge holds an attribute under the reserved prefix. A reader
// may give one (a key's default reaches the edges at the end of a read,
// where nothing is refused), but a document that names it on an edge is
// refused, as every recorded edge insertion refuses it: such a graph does
// not read back.
inline bool has_reserved_edge_attr(const vko_readwrite::GraphLikeRead& g) {
  for (const auto& e : g.edges_ordered())
    if (vko_classes::has_incompatible_attr(e.attrs)) return true;
  return false;
}

// The same of a read's rows.
inline std::string canon_rows(const vko_readwrite::EdgeRows& rows, bool with_attrs = true) {
  static const vko_runtime::AttrMap kNone;
  std::string out = "nodes\n";
  for (std::size_t i = 0; i < rows.names.size(); ++i) {
    canon_name(out, rows.names[i]);
    if (with_attrs) canon_map(out, rows.node_attrs.empty() ? kNone : rows.node_attrs[i]);
    out += '\n';
  }
  out += "edges\n";
  for (std::size_t k = 0; k < rows.pairs.size(); ++k) {
    canon_name(out, rows.names[rows.pairs[k].first]);
    out += ' ';
    canon_name(out, rows.names[rows.pairs[k].second]);
    if (with_attrs) canon_map(out, rows.edge_map(rows.positions[k]));
    out += '\n';
  }
  return out;
}

// The node set and the edge set by names (an undirected edge with its
// names ordered), for formats whose round trip keeps those but not orders.
inline std::string canon_sets(const vko_readwrite::GraphLikeRead& g, bool directed) {
  std::set<std::string> nodes;
  for (std::string_view n : g.nodes_ordered()) nodes.emplace(n);
  std::set<std::pair<std::string, std::string>> edges;
  for (auto& e : g.edges_ordered()) {
    if (!directed && e.right < e.left) std::swap(e.left, e.right);
    edges.emplace(std::move(e.left), std::move(e.right));
  }
  std::string out;
  for (const auto& n : nodes) {
    canon_name(out, n);
    out += '\n';
  }
  out += "--\n";
  for (const auto& [l, r] : edges) {
    canon_name(out, l);
    out += ' ';
    canon_name(out, r);
    out += '\n';
  }
  return out;
}

}  // namespace vko_fuzz

#define FUZZ_CHECK(cond) \
  do {                                                     \
    if (!(cond)) ::vko_fuzz::fail(#cond, __FILE__, __LINE__); \
  } while (0)

namespace vko_fuzz {

// A store a read returned: counts agree with what it lists, every listed
// node is found at its index, every edge joins listed nodes, no edge twice.
template <class Store, class Read>
void check_store(const Store& g, bool directed) {
  const Read read(g);
  const auto nodes = read.nodes_ordered();
  FUZZ_CHECK(nodes.size() == g.node_count());
  std::set<std::string_view> distinct(nodes.begin(), nodes.end());
  FUZZ_CHECK(distinct.size() == nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto at = g.node_index(nodes[i]);
    FUZZ_CHECK(at && *at == i);
  }
  const auto edges = read.edges_ordered();
  FUZZ_CHECK(edges.size() == g.edge_count());
  FUZZ_CHECK(read.gml_edges().size() == g.edge_count());
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& e : edges) {
    FUZZ_CHECK(g.has_node(e.left) && g.has_node(e.right));
    std::pair<std::string, std::string> key(e.left, e.right);
    if (!directed && key.second < key.first) std::swap(key.first, key.second);
    FUZZ_CHECK(seen.insert(std::move(key)).second);
  }
}
inline void check_graph(const vko_classes::Graph& g) { check_store<vko_classes::Graph, vko_readwrite::GraphRead>(g, false); }
inline void check_digraph(const vko_classes::digraph::DiGraph& g) {
  check_store<vko_classes::digraph::DiGraph, vko_readwrite::DiGraphRead>(g, true);
}

// A read's rows: indices inside the names, positions distinct, maps by node
// or none.
inline void check_rows(const vko_readwrite::EdgeRows& rows) {
  FUZZ_CHECK(rows.filled);
  std::set<std::string_view> distinct(rows.names.begin(), rows.names.end());
  FUZZ_CHECK(distinct.size() == rows.names.size());
  FUZZ_CHECK(rows.node_attrs.empty() || rows.node_attrs.size() == rows.names.size());
  FUZZ_CHECK(rows.positions.size() == rows.pairs.size());
  std::vector<bool> taken(rows.pairs.size(), false);
  for (std::size_t k = 0; k < rows.pairs.size(); ++k) {
    FUZZ_CHECK(rows.pairs[k].first < rows.names.size() && rows.pairs[k].second < rows.names.size());
    FUZZ_CHECK(rows.positions[k] < taken.size() && !taken[rows.positions[k]]);
    taken[rows.positions[k]] = true;
  }
  FUZZ_CHECK(rows.ids.size() <= rows.pairs.size());
}

// A reader's answer: exactly one of a report and an error (a variant holds
// one), and an error has a message.
template <class Report>
const Report* report_of(const vko_readwrite::RwResult<Report>& r) {
  if (const auto* e = std::get_if<vko_readwrite::ReadWriteError>(&r)) {
    note("reader error", e->message());
    FUZZ_CHECK(!e->message().empty());
    FUZZ_CHECK(!std::holds_alternative<Report>(r));
    return nullptr;
  }
  return &std::get<Report>(r);
}

template <class T>
const T& value_of(const vko_readwrite::RwResult<T>& r) {
  if (const auto* e = std::get_if<vko_readwrite::ReadWriteError>(&r)) {
    std::fprintf(stderr, "unexpected error: %s\n", e->message().c_str());
    fail("a write of a graph just read failed", __FILE__, __LINE__);
  }
  return std::get<T>(r);
}

constexpr vko_runtime::CompatibilityMode kModes[] = {vko_runtime::CompatibilityMode::strict,
                                                     vko_runtime::CompatibilityMode::hardened};

// The modes an input is read in. Under libFuzzer one, picked by the input's
// length (even: strict, odd: hardened): an input costs one read per road,
// and the fuzzer's insertions and deletions move an input between the modes
// while its other mutations keep it in one, so coverage is learned per mode.
// The replay reads every kept input in both.
inline std::span<const vko_runtime::CompatibilityMode> modes_of(std::size_t size) {
#if defined(VKO_FUZZ_LIBFUZZER)
  return {kModes + (size & 1), 1};
#else
  (void)size;
  return kModes;
#endif
}

}  // namespace vko_fuzz

#if defined(VKO_FUZZ_LIBFUZZER)
#define FUZZ_ENTRY(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define FUZZ_ENTRY(name)                                                           \
  static int vko_fuzz_entry_##name(const std::uint8_t* data, std::size_t size);     \
  static const ::vko_fuzz::Registration vko_fuzz_reg_##name(#name, &vko_fuzz_entry_##name); \
  static int vko_fuzz_entry_##name(const std::uint8_t* data, std::size_t size)
#endif
