// Directed multigraph store: seeded random operation sequences replayed and
// dumped whole (nodes and their attributes, both row maps with their keys,
// the pair map in storage order with every key's attributes, the edge count,
// the revision and every decision record with its evidence). The digests
// below were recorded from a store known to be right; any change in an
// order, a key choice, a counter or a record shows up as a different digest.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::FreshIndexEdgeItem;
using vko_classes::digraph::KeyedEdgeItem;
using vko_classes::digraph::KeyedEdgeRef;
using vko_runtime::RoveVazir;

std::string attrs_text(const AttrMap& attrs) {
  std::string out = "{";
  for (const auto& [name, value] : attrs) out += name + "=" + value.to_json() + ";";
  return out + "}";
}

std::string dump(const MultiDiGraph& g) {
  std::string out;
  for (const auto& node : g.nodes()) out += "node " + node.first + attrs_text(node.second) + "\n";
  for (const auto* rows : {&g.succ(), &g.pred()}) {
    out += rows == &g.succ() ? "succ\n" : "pred\n";
    for (const auto& row : *rows) out += " " + row.first + ": " + row_text(*rows, row.first) + "\n";
  }
  for (const auto& pair : g.edges()) {
    out += "pair " + pair.first.source + ">" + pair.first.target;
    for (const auto& [key, attrs] : pair.second) out += " #" + std::to_string(key) + attrs_text(attrs);
    out += "\n";
  }
  out += "edges " + std::to_string(g.edge_count()) + " pairs " + std::to_string(g.pair_count()) +
         " revision " + std::to_string(g.revision()) + " attrs_seen " +
         std::to_string(g.edges_may_carry_attrs()) + "\n";
  for (const auto& r : records(g)) {
    out += "record " + std::string(r.operation) + " " +
           std::to_string(static_cast<int>(r.action)) + " " +
           std::to_string(r.incompatibility_probability);
    for (const auto& t : r.evidence) {
      out += " " + std::string(t.signal) + "=" + std::string(t.observed_value) + "/" +
             std::to_string(t.log_likelihood_ratio);
    }
    out += "\n";
  }
  return out;
}

// Drives one store through `steps` random operations: single adds with and
// without keys and attributes, node adds, the three bulk adders, removals of
// keys, pairs' last keys and nodes (one by one and in bulk), attribute
// replacement and edge clearing; `batch` scales the batch sizes. Names mix
// short texts, long texts that outgrow small-string storage, and self-loops.
std::string replay(std::uint32_t seed, int steps, int name_pool, int batch) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto name = [&] {
    const int i = pick(name_pool);
    return i % 3 == 0 ? "a_node_name_longer_than_small_storage_" + std::to_string(i)
                      : std::to_string(i);
  };
  auto maybe_attrs = [&] {
    AttrMap attrs;
    if (pick(4) == 0) attrs.emplace("w", RoveVazir(pick(3)));
    if (pick(8) == 0) attrs.emplace("label", RoveVazir(std::string(1, 'p' + pick(3))));
    return attrs;
  };
  MultiDiGraph g = strict_store();
  if (seed % 2 == 0) {
    // Start from the fresh-store fill.
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) names.push_back(name());
    std::vector<FreshIndexEdgeItem> items;
    for (int i = 0; i < 20; ++i) {
      items.push_back({static_cast<std::size_t>(pick(7)), static_cast<std::size_t>(pick(6)),
                       static_cast<std::uint64_t>(pick(3)), maybe_attrs()});
    }
    g.extend_fresh_index_keyed_edges_with_attrs_unrecorded(std::move(names), std::move(items));
  }
  for (int step = 0; step < steps; ++step) {
    const int op = pick(100);
    if (op < 40) {
      std::optional<std::uint64_t> key;
      if (pick(3) == 0) key = static_cast<std::uint64_t>(pick(6));
      (void)g.add_edge_impl(name(), name(), key, maybe_attrs());
    } else if (op < 45) {
      g.add_node_with_attrs(name(), maybe_attrs());
    } else if (op < 55) {
      std::vector<KeyedEdgeItem> items;
      for (int i = pick(12 * batch); i >= 0; --i) {
        items.push_back({name(), name(), static_cast<std::uint64_t>(pick(5)), maybe_attrs()});
      }
      g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
    } else if (op < 60) {
      // Endpoints by position in a list of first appearances.
      std::vector<std::string> names;
      std::vector<FreshIndexEdgeItem> items;
      for (int i = pick(10 * batch); i >= 0; --i) {
        std::size_t ends[2];
        for (std::size_t& end : ends) {
          const std::string n = name();
          auto at = std::find(names.begin(), names.end(), n);
          end = static_cast<std::size_t>(at - names.begin());
          if (at == names.end()) names.push_back(n);
        }
        items.push_back({ends[0], ends[1], static_cast<std::uint64_t>(pick(5)), maybe_attrs()});
      }
      g.extend_listed_keyed_edges_with_attrs_unrecorded(names, std::move(items));
    } else if (op < 62) {
      std::vector<std::string> owned;
      for (int i = pick(6 * batch); i >= 0; --i) owned.push_back(name());
      std::vector<KeyedEdgeRef> items;
      for (std::size_t i = 0; i + 1 < owned.size(); ++i) {
        items.push_back({owned[i], owned[i + 1], static_cast<std::uint64_t>(pick(4)), maybe_attrs()});
      }
      g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
    } else if (op < 78) {
      std::optional<std::uint64_t> key;
      if (pick(2) == 0) key = static_cast<std::uint64_t>(pick(6));
      g.remove_edge(name(), name(), key);
    } else if (op < 84) {
      g.remove_node(name());
    } else if (op < 87) {
      std::vector<std::string> doomed;
      for (int i = pick(name_pool / 2 + 1); i >= 0; --i) {
        const std::string n = name();
        if (g.contains(n) && std::find(doomed.begin(), doomed.end(), n) == doomed.end()) {
          doomed.push_back(n);
        }
      }
      g.remove_nodes(doomed);
    } else if (op < 93) {
      g.replace_edge_attrs(name(), name(), static_cast<std::uint64_t>(pick(4)), maybe_attrs());
    } else if (op < 95) {
      g.clear_edges();
    } else {
      g.replace_node_attrs(name(), maybe_attrs());
    }
  }
  return dump(g);
}

struct ReplayCase {
  std::uint32_t seed;
  int steps;
  int name_pool;
  int batch;
  std::uint64_t digest;
};

const ReplayCase kReplays[] = {
    {1, 60, 5, 1, 14979487913844644961ull},      {2, 200, 8, 1, 10930397669062059656ull},
    {3, 400, 12, 1, 11352939140106822140ull},    {4, 400, 30, 1, 13524113316646850214ull},
    {5, 800, 6, 1, 10465937588347482969ull},     {6, 800, 50, 1, 3715408878924187273ull},
    {7, 1500, 20, 1, 14534847002899141367ull},   {8, 1500, 200, 1, 2648661893631233552ull},
    // Large batches: long rows, several keys per pair, many pairs per call.
    {9, 300, 40, 20, 13418887667397892505ull},     {10, 300, 300, 30, 1673030884262986315ull},
    {11, 600, 15, 10, 17597019216165846904ull},
};

TEST(MultiDiGraphReplay, SeededSequencesDumpAsRecorded) {
  for (const ReplayCase& c : kReplays) {
    const std::string text = replay(c.seed, c.steps, c.name_pool, c.batch);
    const std::uint64_t digest = XXH3_64bits(text.data(), text.size());
    EXPECT_EQ(digest, c.digest) << "seed " << c.seed << "\n"
                                << (text.size() < 4000 ? text : text.substr(0, 4000));
  }
}

}  // namespace
