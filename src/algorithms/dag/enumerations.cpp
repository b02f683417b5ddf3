// The enumerations whose results can explode: all topological sorts and all
// antichains. Both keep their nesting in explicit stacks and charge every
// result they build against a memory budget.
#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>

#include "algorithms/dag/dag_detail.hpp"

namespace vko_algorithms {

using namespace dag_detail;

std::size_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string label;
  std::size_t kib = 0;
  std::string unit;
  while (meminfo >> label >> kib >> unit) {
    if (label == "MemAvailable:") return kib * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
}

namespace dag_detail {

ResultBudget::ResultBudget(EnumerationLimit limit)
    : left_(limit.memory_limit ? *limit.memory_limit : available_memory()) {}

std::size_t names_bytes(std::size_t count, std::size_t text_bytes) {
  return sizeof(NameList) + count * sizeof(std::string) + text_bytes;
}

namespace {

// Heap bytes of a std::string holding `key`: none while it fits the inline
// buffer (the capacity of an empty string).
std::size_t heap_text(std::string_view key) {
  static const std::size_t inline_text = std::string().capacity();
  return key.size() > inline_text ? key.size() + 1 : 0;
}

// The names of `indices`, charged to `budget` first.
NameList charged_names(const DiGraph& g, const std::vector<std::uint32_t>& indices,
                       ResultBudget& budget) {
  std::size_t text = 0;
  for (const std::uint32_t i : indices) text += heap_text(g.node_key(i));
  // The list's slot in the result may be doubled by the result's growth.
  budget.charge(names_bytes(indices.size(), text) + sizeof(NameList));
  NameList out;
  out.reserve(indices.size());
  for (const std::uint32_t i : indices) out.emplace_back(g.node_key(i));
  return out;
}

}  // namespace
}  // namespace dag_detail

std::vector<NameList> all_topological_sorts(const DiGraph& g, EnumerationLimit limit) {
  ResultBudget budget(limit);
  const std::size_t n = g.node_count();
  const auto succ = nested(g.succ_rows());
  std::vector<std::uint32_t> indegree(n);
  for (std::size_t i = 0; i < n; ++i) {
    indegree[i] = static_cast<std::uint32_t>(g.pred_rows()[i].size());
  }
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::uint32_t> order;  // the partial ordering
  order.reserve(n);
  // cursor[d]: the next candidate index of depth d; depth d has chosen
  // order[d] once it moved past it. One frame per depth replaces one level of
  // recursion.
  std::vector<std::uint32_t> cursor{0};
  cursor.reserve(n + 1);
  std::vector<NameList> out;
  const auto undo_last = [&] {
    const std::uint32_t i = order.back();
    for (const auto s : succ(i)) {
      if (s < n) ++indegree[s];
    }
    order.pop_back();
    visited[i] = 0;
  };
  while (!cursor.empty()) {
    if (order.size() == n) {
      out.push_back(charged_names(g, order, budget));
      cursor.pop_back();
      if (!order.empty()) undo_last();
      continue;
    }
    std::uint32_t& next = cursor.back();
    std::size_t i = next;
    while (i < n && (visited[i] || indegree[i] != 0)) ++i;
    if (i == n) {
      cursor.pop_back();
      if (!cursor.empty()) undo_last();
      continue;
    }
    next = static_cast<std::uint32_t>(i + 1);
    visited[i] = 1;
    order.push_back(static_cast<std::uint32_t>(i));
    for (const auto s : succ(i)) {
      if (s < n) --indegree[s];
    }
    cursor.push_back(0);
  }
  return out;
}

std::vector<NameList> antichains(const DiGraph& g, EnumerationLimit limit) {
  ResultBudget budget(limit);
  const std::size_t n = g.node_count();
  std::vector<NameList> out;
  budget.charge(names_bytes(0, 0));
  out.emplace_back();
  if (n == 0) return out;
  if (n > std::numeric_limits<std::size_t>::max() / n) throw std::bad_alloc();
  budget.charge(n * n);
  // reach[i * n + j]: j is reached from i by a path of any length (i itself).
  std::vector<std::uint8_t> reach(n * n, 0);
  const auto succ = nested(g.succ_rows());
  std::vector<std::uint32_t> stack;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* row = &reach[i * n];
    row[i] = 1;
    stack.assign(1, static_cast<std::uint32_t>(i));
    while (!stack.empty()) {
      const std::uint32_t x = stack.back();
      stack.pop_back();
      for (const auto y : succ(x)) {
        if (y >= n || row[y]) continue;
        row[y] = 1;
        stack.push_back(y);
      }
    }
  }
  const auto compatible = [&](const std::vector<std::uint32_t>& members, std::size_t c) {
    for (const std::uint32_t m : members) {
      if (reach[m * n + c] || reach[c * n + m]) return false;
    }
    return true;
  };
  std::vector<std::uint32_t> current;
  // cursor[d]: the next candidate of the enumeration nested d deep; the
  // antichain `current` holds one member per frame below the top.
  std::vector<std::uint32_t> cursor{0};
  while (!cursor.empty()) {
    std::size_t c = cursor.back();
    while (c < n && !compatible(current, c)) ++c;
    if (c == n) {
      cursor.pop_back();
      if (!current.empty()) current.pop_back();
      continue;
    }
    cursor.back() = static_cast<std::uint32_t>(c + 1);
    current.push_back(static_cast<std::uint32_t>(c));
    out.push_back(charged_names(g, current, budget));
    cursor.push_back(static_cast<std::uint32_t>(c + 1));
  }
  return out;
}

}  // namespace vko_algorithms
