// A naive model of the DiGraph store for randomised tests: the node list,
// per-node successor and predecessor lists in insertion order, and the edge
// storage order, where a removed arc's place takes the last arc (a removed
// node's out-arcs go in row order, then its in-arcs).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vko_classes::digraph::testing {

struct DiGraphModel {
  using Names = std::vector<std::string>;
  Names nodes;
  std::map<std::string, Names> succ;
  std::map<std::string, Names> pred;
  std::vector<std::pair<std::string, std::string>> storage;

  bool has(const std::string& k) const { return succ.count(k) != 0; }
  void add_node(const std::string& k) {
    if (has(k)) return;
    nodes.push_back(k);
    succ[k];
    pred[k];
  }
  void add_edge(const std::string& s, const std::string& t) {
    add_node(s);
    add_node(t);
    auto& out = succ[s];
    if (std::find(out.begin(), out.end(), t) != out.end()) return;
    out.push_back(t);
    pred[t].push_back(s);
    storage.emplace_back(s, t);
  }
  bool remove_edge(const std::string& s, const std::string& t) {
    if (!has(s) || !has(t)) return false;
    auto& out = succ[s];
    auto it = std::find(out.begin(), out.end(), t);
    if (it == out.end()) return false;
    out.erase(it);
    auto& in = pred[t];
    in.erase(std::find(in.begin(), in.end(), s));
    drop_stored(s, t);
    return true;
  }
  bool remove_node(const std::string& k) {
    if (!has(k)) return false;
    for (const auto& t : succ[k]) drop_stored(k, t);
    for (const auto& s : pred[k]) drop_stored(s, k);
    nodes.erase(std::find(nodes.begin(), nodes.end(), k));
    succ.erase(k);
    pred.erase(k);
    for (auto& [n, row] : succ) row.erase(std::remove(row.begin(), row.end(), k), row.end());
    for (auto& [n, row] : pred) row.erase(std::remove(row.begin(), row.end(), k), row.end());
    return true;
  }
  // "s>t" texts, nodes in order, each successor row in row order.
  Names out_edges() const {
    Names out;
    for (const auto& n : nodes)
      for (const auto& t : succ.at(n)) out.push_back(n + ">" + t);
    return out;
  }
  // "s>t" texts in storage order.
  Names stored() const {
    Names out;
    for (const auto& [s, t] : storage) out.push_back(s + ">" + t);
    return out;
  }

 private:
  void drop_stored(const std::string& s, const std::string& t) {
    auto it = std::find(storage.begin(), storage.end(), std::pair{s, t});
    if (it == storage.end()) return;
    *it = storage.back();
    storage.pop_back();
  }
};

}  // namespace vko_classes::digraph::testing
