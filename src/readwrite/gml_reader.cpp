// GML's reader: one reader body for both simple stores (Graph and DiGraph),
// the directedness answer and the engine's read entry points.
#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/gml_detail.hpp"
#include "readwrite/store_fill.hpp"
#include "readwrite/text.hpp"
#include "readwrite/token_table.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;
using gml_detail::quoted_message;

namespace {
constexpr std::string_view kReadOp = "read_gml";
}  // namespace

// ---------------------------------------------------------------------------
// The engine's readers

namespace {

std::string id_message(std::string_view head, std::int64_t id, std::string_view tail = {}) {
  std::string m(head);
  vko_runtime::append_decimal(m, id);
  m.append(tail);
  return m;
}

std::string id_text(std::int64_t id) {
  std::string s;
  vko_runtime::append_decimal(s, id);
  return s;
}

std::string too_deep_message(std::string_view key) {
  std::string m = quoted_message("gml attribute ", key, " nested deeper than ");
  vko_runtime::append_decimal(m, static_cast<std::uint64_t>(vko_runtime::kMaxAttrNestingDepth));
  m += " levels";
  return m;
}

void append_some(std::string& out, const std::optional<std::int64_t>& id) {
  if (!id) {
    out += "None";
    return;
  }
  out += "Some(";
  vko_runtime::append_decimal(out, *id);
  out += ')';
}

// One read: the store, the reader state, and the rule for problems (strict:
// the first ends the read; hardened: a warning and a full_validate record).
template <class Store>
class GmlReader {
 public:
  // With `rows` (an undirected read), the nodes and edges wait in rows
  // while the store would take them as they come (see staged_); the first
  // that it would not sends them into the store, and the read goes on there.
  GmlReader(EdgeListEngine& engine, const GmlTokens& toks, EdgeRows* rows = nullptr)
      : engine_(engine),
        toks_(toks),
        g_(engine.mode()),
        strict_(engine.mode() == CompatibilityMode::strict),
        rows_(rows),
        staged_(rows != nullptr) {}

  // Reads the whole token list; false when a strict problem ended it.
  bool run() {
    if (!toks_.has(0)) return true;
    std::size_t open = 0;
    bool found = false;
    for (std::size_t pos = 0; toks_.has(pos); ++pos) {
      if (toks_[pos].is("graph") && toks_.has(pos + 1) && toks_[pos + 1].is_open()) {
        open = pos + 1;
        found = true;
        break;
      }
      if (toks_[pos].is_close() && !problem("expected EOF, found ']' in GML prologue")) return false;
    }
    if (!found || !toks_.has(open + 1)) return problem("expected ']', found EOF in GML stream");
    reserve_blocks();
    std::size_t pos = open + 1;
    bool ended = false;
    while (toks_.has(pos)) {
      const GmlTok key = toks_[pos];
      const bool has_value = toks_.has(pos + 1);
      const GmlTok value_tok = has_value ? toks_[pos + 1] : key;
      const GmlTok* value = has_value ? &value_tok : nullptr;
      if (has_value && value->is_open() && (key.is("node") || key.is("edge"))) {
        const bool ok = key.is("node") ? read_node(pos) : read_edge(pos);
        if (!ok) return false;
        continue;
      }
      if (has_value && key.is("directed")) {
        const std::string_view t = text::trim(value->text());
        if (t == "0" || t == "1") {
          directed_value_ = t == "1";
          directed_seen_ = true;
        } else {
          if (!problem(quoted_message("gml directed value ", value->text(), " must be 0 or 1"))) return false;
          directed_seen_ = false;
          directed_value_ = false;
        }
        pos += 2;
        continue;
      }
      if (has_value && value->is_open()) {
        GmlNested nested = parse_gml_nested_attr(toks_, pos + 1);
        if (nested.end == GmlListEnd::closed) {
          graph_attrs_.insert_or_assign(key.text(), RoveVazir(std::move(nested.map)));
        } else if (!problem(list_problem(nested.end, "gml graph attribute ", key.text()))) {
          return false;
        }
        pos = nested.next;
        continue;
      }
      if (key.is_close()) {
        ended = true;
        ++pos;
        break;
      }
      if (!has_value || value->is_close()) {
        ++pos;
        continue;
      }
      graph_attrs_.insert_or_assign(key.text(), gml_scalar_value(*value));
      pos += 2;
    }
    if (!ended) return problem("expected ']', found EOF in GML stream");
    for (; toks_.has(pos); ++pos) {
      if (toks_[pos].is_close() && !problem("expected EOF, found ']' after GML graph block")) return false;
    }
    return true;
  }

  // The end of a read that ran to its end: the direction test, the
  // completion record, the store with the engine's policy.
  template <class Report>
  RwResult<Report> finish(bool directed_store) {
    if (directed_seen_ && directed_value_ != directed_store) {
      const bool ok = problem(directed_store ? "GML declares directed=0 but read into directed DiGraph"
                                             : "GML declares directed=1 but read into undirected Graph");
      if (!ok) return std::move(*failure_);
    }
    engine_.record("read_gml", DecisionAction::allow,
                   directed_store ? "digraph gml parse completed" : "gml parse completed", 0.04);
    if (staged_) staged_into_rows();
    return engine_.finish_read(std::move(g_), std::move(warnings_), std::move(graph_attrs_));
  }

  ReadWriteError take_failure() { return std::move(*failure_); }

 private:
  // An attribute of an edge block kept apart from its map.
  struct OneAttr {
    std::string_view name;
    RoveVazir value;
  };

  // A node that a block named, or that an edge introduced in hardened mode.
  struct Known {
    std::string name;
    std::optional<std::size_t> index;  // in the store, once the node is there
  };

  // Room in the store for the node and edge blocks after the graph block's
  // "[" (a hint: blocks that fail to register leave some unused).
  void reserve_blocks() {
    const bool listed = !toks_.streamed();
    const std::size_t nodes = listed ? toks_.scan().node_blocks() : 0;
    const std::size_t edges = listed ? toks_.scan().edge_blocks() : 0;
    taken_ = TokenTable(nodes);
    if (staged_) {
      // A stream knows a bound on all its blocks at most: that much room
      // for each of the staged lists (pages never written are never
      // touched); the name table grows as it must.
      const std::size_t bound = toks_.stream_blocks();
      staged_node_attrs_.reserve(std::max(nodes, bound));
      staged_pairs_.reserve(std::max(edges, bound));
      staged_edge_attrs_.reserve(std::max(edges, bound), true);
    } else {
      g_.reserve_capacity(nodes, edges);
    }
  }

  std::size_t node_count() const noexcept { return staged_ ? staged_node_attrs_.size() : g_.node_count(); }

  // The staged nodes and edges into the store, in the order they came (nodes
  // go in before edges: an edge joins nodes already there by index, so the
  // store ends as the interleaved insertions leave it); from here on the
  // read fills the store.
  void unstage() {
    if (!staged_) return;
    staged_ = false;
    g_.reserve_capacity(staged_node_attrs_.size(), staged_pairs_.size());
    for (std::size_t i = 0; i < staged_node_attrs_.size(); ++i)
      add_read_node(g_, known_[i].name, std::move(staged_node_attrs_[i]));
    for (std::size_t e = 0; e < staged_pairs_.size(); ++e) {
      const auto [l, r] = staged_pairs_[e];
      // Admitted when staged: the store's rule depends on the map and the
      // loop alone.
      AttrMap attrs(*staged_edge_attrs_.at(e));
      if (l == r)
        (void)add_read_edge(g_, known_[l].name, l, known_[l].name, std::nullopt, std::move(attrs));
      else
        (void)add_read_edge(g_, {}, l, {}, r, std::move(attrs));
    }
    std::vector<AttrMap>().swap(staged_node_attrs_);
    std::vector<vko_classes::IndexPair>().swap(staged_pairs_);
    staged_edge_attrs_ = vko_classes::EdgeAttrColumn();
  }

  // What the store would list, as rows: node i is known_[i] (every node the
  // staged read met got its index when it was registered); the distinct
  // edges with their maps merged in order, as the store's column merges them.
  void staged_into_rows() {
    EdgeRows& rows = *rows_;
    const std::size_t n = staged_node_attrs_.size();
    rows.names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) rows.names.push_back(rows.owned.emplace_back(std::move(known_[i].name)));
    if (std::any_of(staged_node_attrs_.begin(), staged_node_attrs_.end(), [](const AttrMap& m) { return !m.empty(); }))
      rows.node_attrs = std::move(staged_node_attrs_);
    std::vector<vko_classes::IndexPair> stored;
    std::vector<std::uint32_t> position_of;
    distinct_edges(staged_pairs_.size(), [&](std::size_t e) { return staged_pairs_[e]; }, stored, position_of);
    merge_staged_maps(staged_edge_attrs_, staged_pairs_.size(), stored.size(), position_of, rows.attrs);
    reference_walk(n, stored, rows.pairs, rows.positions);
    rows.filled = true;
  }

  // An id's entry (null: unknown) and, once its node is in the store, the
  // node's index; a dense id answers both from its slot.
  struct Found {
    Known* known;
    std::optional<std::size_t> index;
  };

  [[gnu::always_inline]] Found find_known(std::int64_t id) {
    if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
      const Slot& slot = dense_[static_cast<std::size_t>(id)];
      if (slot.known != 0) {
        return {&known_[slot.known - 1], slot.index != 0 ? std::optional<std::size_t>(slot.index - 1) : std::nullopt};
      }
    }
    if (sparse_.empty()) return {nullptr, std::nullopt};
    const auto it = sparse_.find(id);
    if (it == sparse_.end()) return {nullptr, std::nullopt};
    return {it->second, it->second->index};
  }

  // Asks for the slot find_known(id) reads, which lies anywhere in a large
  // read: the rest of the edge block is read meanwhile.
  [[gnu::always_inline]] void prefetch_known(std::int64_t id) const noexcept {
    if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) __builtin_prefetch(&dense_[static_cast<std::size_t>(id)]);
  }

  // `id` must not be known yet.
  Known& add_known(std::int64_t id, Known known) {
    Known& k = known_.emplace_back(std::move(known));
    const std::uint64_t room = 4 * static_cast<std::uint64_t>(known_.size()) + 4096;
    // A slot numbers entries and nodes in 32 bits (a node index is no wider).
    if (id >= 0 && static_cast<std::uint64_t>(id) < room && known_.size() < UINT32_MAX) {
      const auto at = static_cast<std::size_t>(id);
      if (at >= dense_.size()) dense_.resize(std::max<std::size_t>(at + 1, 2 * dense_.size()));
      dense_[at] = Slot{static_cast<std::uint32_t>(known_.size()), k.index ? static_cast<std::uint32_t>(*k.index + 1) : 0};
    } else {
      sparse_.emplace(id, &k);
    }
    return k;
  }

  void set_index(std::int64_t id, Known& known, std::size_t index) {
    known.index = index;
    // The table may have grown over an id that went to sparse_: its slot is
    // empty then.
    if (id < 0 || static_cast<std::uint64_t>(id) >= dense_.size()) return;
    Slot& slot = dense_[static_cast<std::size_t>(id)];
    if (slot.known != 0 && &known_[slot.known - 1] == &known) slot.index = static_cast<std::uint32_t>(index + 1);
  }

  // Takes `name` (its view until the caller sets it to the name's place in
  // known_); false when it is taken already.
  bool take_name(std::string_view name) {
    const std::size_t before = taken_names_.size();
    const std::uint32_t id = taken_.intern(name, taken_names_);
    // More names than any store holds.
    if (id == kNoTokenId) throw std::length_error("read_gml: too many node names");
    return taken_names_.size() > before;
  }

  // Handles one problem; false when it ends the read.
  bool problem(std::string m, double probability = 0.7) {
    if (failure_) return false;
    if (strict_) {
      engine_.record("read_gml", DecisionAction::fail_closed, m, 1.0);
      failure_ = ReadWriteError::fail_closed(kReadOp, std::move(m));
      return false;
    }
    engine_.record("read_gml", DecisionAction::full_validate, m, probability);
    warnings_.push_back(std::move(m));
    return true;
  }

  static std::string list_problem(GmlListEnd end, std::string_view head, std::string_view key) {
    return end == GmlListEnd::too_deep ? too_deep_message(key) : quoted_message(head, key, " missing closing bracket");
  }

  // The keys of a block other than its own (label/id, source/target): as in
  // a nested list. Moves `pos` on; false when a strict problem ended the
  // read; sets `skip` when the block is to be left out (an unclosed list,
  // after which the tokens are used up).
  bool block_attr(std::size_t& pos, AttrMap& attrs, std::string_view head, bool& skip) {
    const GmlTok key = toks_[pos];
    if (!toks_.has(pos + 1)) {
      ++pos;
      return true;
    }
    const GmlTok value = toks_[pos + 1];
    if (value.is_close()) {
      ++pos;
      return true;
    }
    if (value.is_open()) {
      GmlNested nested = parse_gml_nested_attr(toks_, pos + 1);
      pos = nested.next;
      if (nested.end == GmlListEnd::closed) {
        attrs.insert_or_assign(key.text(), RoveVazir(std::move(nested.map)));
        return true;
      }
      if (nested.end == GmlListEnd::unclosed) skip = true;
      return problem(list_problem(nested.end, head, key.text()));
    }
    attrs.insert_or_assign(key.text(), gml_scalar_value(value));
    pos += 2;
    return true;
  }

  // parse_gml_node and the registration of its node; `pos` at the "node"
  // key, left after the block.
  bool read_node(std::size_t& pos) {
    pos += 2;
    std::optional<std::string> label;
    std::optional<std::int64_t> id;
    AttrMap attrs;
    bool skip = false;
    while (toks_.has(pos)) {
      const GmlTok key = toks_[pos];
      if (key.is_close()) {
        ++pos;
        if (skip) return true;
        if (!id) return problem("gml node missing id");
        return register_node(*id, std::move(label), std::move(attrs));
      }
      if (key.is("label") && toks_.has(pos + 1)) {
        label = gml_unescape(toks_[pos + 1].text());
        pos += 2;
        continue;
      }
      if (key.is("id") && toks_.has(pos + 1)) {
        if (const auto v = vko_runtime::parse_int64(toks_[pos + 1].text())) {
          id = v;
        } else {
          if (!problem(quoted_message("invalid node id ", toks_[pos + 1].text(), ""))) return false;
          skip = true;
        }
        pos += 2;
        continue;
      }
      bool unclosed = false;
      if (!block_attr(pos, attrs, "gml node attribute ", unclosed)) return false;
      if (unclosed) return true;
    }
    return problem("gml node missing closing bracket");
  }

  bool register_node(std::int64_t id, std::optional<std::string> label, AttrMap attrs) {
    if (find_known(id).known) return problem(id_message("node id ", id, " is duplicated"));
    if (!label) {
      if (!problem(id_message("gml node ", id, " missing label"), 0.6)) return false;
      label = id_text(id);
    }
    if (!take_name(*label)) return problem(quoted_message("gml node duplicate label ", *label, ""));
    // A name not taken is not in the store: the node goes in last.
    Known& known = add_known(id, Known{std::move(*label), node_count()});
    taken_names_.back() = known.name;
    if (staged_)
      staged_node_attrs_.push_back(std::move(attrs));
    else
      add_read_node(g_, known.name, std::move(attrs));
    return true;
  }

  bool read_edge(std::size_t& pos) {
    pos += 2;
    // The ids and whether each was read, kept apart: an optional per end
    // would be written in two halves and read back whole.
    std::int64_t ends[2] = {0, 0};
    bool has_end[2] = {false, false};
    AttrMap attrs;
    // The block's only other key while it has a scalar value (a weighted
    // edge): no map is made for it when the staged column can keep it.
    std::optional<OneAttr> one;
    bool skip = false;
    while (toks_.has(pos)) {
      const GmlTok key = toks_[pos];
      if (key.is_close()) {
        ++pos;
        if (skip) return true;
        if (!has_end[0] || !has_end[1]) {
          std::string m = "gml edge missing source/target: source=";
          append_some(m, has_end[0] ? std::optional<std::int64_t>(ends[0]) : std::nullopt);
          m += " target=";
          append_some(m, has_end[1] ? std::optional<std::int64_t>(ends[1]) : std::nullopt);
          return problem(std::move(m));
        }
        return register_edge(ends[0], ends[1], std::move(attrs), one);
      }
      const int which = key.is("source") ? 0 : key.is("target") ? 1 : -1;
      if (which >= 0 && toks_.has(pos + 1)) {
        if (const vko_runtime::Int64Read v = vko_runtime::read_int64(toks_[pos + 1].text()); v.ok != 0) {
          ends[which] = v.value;
          has_end[which] = true;
          prefetch_known(v.value);
        } else {
          const std::string_view head = which == 0 ? "invalid edge source id " : "invalid edge target id ";
          if (!problem(quoted_message(head, toks_[pos + 1].text(), ""))) return false;
          skip = true;
        }
        pos += 2;
        continue;
      }
      if (attrs.empty() && !one && toks_.has(pos + 1) && !toks_[pos + 1].is_open() && !toks_[pos + 1].is_close()) {
        one = OneAttr{key.text(), gml_scalar_value(toks_[pos + 1])};
        pos += 2;
        continue;
      }
      if (one) {
        attrs.insert_or_assign(one->name, std::move(one->value));
        one.reset();
      }
      bool unclosed = false;
      if (!block_attr(pos, attrs, "gml edge attribute ", unclosed)) return false;
      if (unclosed) return true;
    }
    return problem("gml edge missing closing bracket");
  }

  // The name of an edge endpoint's id; null when the edge is to be dropped
  // (hardened: the id's text was taken by another node). `ok` false when a
  // strict problem ended the read.
  // Inline where called: the answer stays in registers (a returned Found
  // would be written and read back in pieces of other widths).
  [[gnu::always_inline]] Found endpoint(std::int64_t id, std::string_view role, bool& ok) {
    if (const Found found = find_known(id); found.known) return found;
    return missing_endpoint(id, role, ok);
  }
  [[gnu::noinline]] Found missing_endpoint(std::int64_t id, std::string_view role, bool& ok) {
    std::string m = "gml edge references missing ";
    m.append(role);
    m += ' ';
    vko_runtime::append_decimal(m, id);
    if (!problem(std::move(m))) {
      ok = false;
      return {nullptr, std::nullopt};
    }
    std::string name = id_text(id);
    if (!take_name(name)) return {nullptr, std::nullopt};
    // A node without an index: the store takes it with the edge.
    unstage();
    Known& known = add_known(id, Known{std::move(name), std::nullopt});
    taken_names_.back() = known.name;
    return {&known, std::nullopt};
  }

  bool register_edge(std::int64_t source, std::int64_t target, AttrMap attrs, std::optional<OneAttr>& one) {
    bool ok = true;
    const Found s = endpoint(source, "source", ok);
    if (!ok) return false;
    const Found t = endpoint(target, "target", ok);
    if (!ok) return false;
    if (!s.known || !t.known) return true;
    // The store only grows during the read, so a known index stays the
    // node's. Between two nodes of known index the names are not needed
    // (nor read: the entries stay out of the cache); a self-loop names its
    // node once, as the store's own path does.
    const bool loop = s.known == t.known;
    if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
      const std::size_t e = staged_pairs_.size();
      const vko_classes::IndexPair pair{static_cast<vko_classes::NodeIndex>(s.index.value_or(0)),
                                        static_cast<vko_classes::NodeIndex>(t.index.value_or(0))};
      if (staged_ && s.index && t.index && one && !one->name.starts_with(vko_classes::kIncompatiblePrefix) &&
          !g_.refuses_edge(loop, attrs) && staged_edge_attrs_.keeps_compact(one->name, one->value)) {
        staged_edge_attrs_.reserve_value(e + 1, one->name);
        staged_pairs_.push_back(pair);
        staged_edge_attrs_.assign_value(e, one->value);
        return true;
      }
      if (one) {
        attrs.insert_or_assign(one->name, std::move(one->value));
        one.reset();
      }
      if (staged_ && s.index && t.index && !g_.refuses_edge(loop, attrs)) {
        staged_pairs_.push_back(pair);
        staged_edge_attrs_.assign(e, std::move(attrs));
        return true;
      }
    }
    if (one) attrs.insert_or_assign(one->name, std::move(one->value));
    unstage();
    const bool by_index = !loop && s.index && t.index;
    auto added = add_read_edge(g_, by_index ? std::string_view{} : std::string_view(s.known->name), s.index,
                               by_index ? std::string_view{} : std::string_view(t.known->name),
                               loop ? std::nullopt : t.index, std::move(attrs));
    if (!added) {
      // The store's refusal ends the read in both modes, as in every engine reader.
      failure_ = ReadWriteError{std::move(added.error())};
      return false;
    }
    if (!s.index) set_index(source, *s.known, *g_.node_index(s.known->name));
    if (!t.index && !loop) set_index(target, *t.known, *g_.node_index(t.known->name));
    return true;
  }

  EdgeListEngine& engine_;
  const GmlTokens& toks_;
  Store g_;
  const bool strict_;
  std::vector<std::string> warnings_;
  AttrMap graph_attrs_;
  // Names by id: ids from 0 up to a few times the number of names so far
  // are found by position (the common numbering), the others by hash.
  // Known entries in blocks of 1,024 that never move (an entry keeps its
  // address: a block is reserved whole and never grows past it), found by
  // position with a shift and a mask. Only the entries in use are made.
  class KnownList {
   public:
    Known& emplace_back(Known known) {
      if (size_ % kBlock == 0) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlock);
      }
      Known& at = blocks_.back().emplace_back(std::move(known));
      ++size_;
      return at;
    }
    Known& operator[](std::size_t i) noexcept { return blocks_[i >> kBits][i & (kBlock - 1)]; }
    std::size_t size() const noexcept { return size_; }

   private:
    static constexpr unsigned kBits = 10;
    static constexpr std::size_t kBlock = std::size_t{1} << kBits;
    std::vector<std::vector<Known>> blocks_;
    std::size_t size_ = 0;
  };
  KnownList known_;
  // Eight bytes, so that the slots of a large read stay in cache.
  struct Slot {
    std::uint32_t known = 0;  // 1 + place in known_; 0: none
    std::uint32_t index = 0;  // 1 + node index; 0: not in the store yet
  };
  std::vector<Slot> dense_;
  std::unordered_map<std::int64_t, Known*> sparse_;
  // The names of known_, each taken once; an entry's view is set to its
  // name in known_ as soon as that is there.
  TokenTable taken_{0};
  std::vector<std::string_view> taken_names_;
  bool directed_value_ = false;
  bool directed_seen_ = false;
  std::optional<ReadWriteError> failure_;
  // While staged_, the store is empty and the nodes (names in known_, maps
  // here) and edges (by node index) it would have taken wait in order.
  EdgeRows* rows_;
  bool staged_;
  std::vector<AttrMap> staged_node_attrs_;
  std::vector<vko_classes::IndexPair> staged_pairs_;
  vko_classes::EdgeAttrColumn staged_edge_attrs_;  // by place in staged_pairs_
};

template <class Store, class Report>
RwResult<Report> read_gml_into(EdgeListEngine& engine, const GmlTokens& toks, bool directed_store,
                               EdgeRows* rows = nullptr) {
  GmlReader<Store> reader(engine, toks, rows);
  if (!reader.run()) return reader.take_failure();
  return reader.template finish<Report>(directed_store);
}

// The pre-scan's answer from the value of the first "directed" (null:
// none): 0 or 1, or a problem.
RwResult<bool> declared_direction(EdgeListEngine& engine, const GmlTok* value) {
  if (!value) return false;
  const std::string_view t = text::trim(value->text());
  if (t == "0" || t == "1") return t == "1";
  std::string m = quoted_message("gml directed value ", value->text(), " must be 0 or 1");
  if (engine.mode() == CompatibilityMode::strict) {
    engine.record("read_gml", DecisionAction::fail_closed, m, 1.0);
    return ReadWriteError::fail_closed(kReadOp, std::move(m));
  }
  engine.record("read_gml", DecisionAction::full_validate, m, 0.7);
  return false;
}

}  // namespace

// The lexer stops at the answer.
RwResult<bool> EdgeListEngine::gml_declares_directed(std::string_view text) {
  if (!gml_text_scan(text).may_declare_direction) return false;
  std::deque<std::string> copies;  // where the value's unescaped text lives
  const std::optional<GmlTok> value = gml_detail::lexed_directed_value(text, copies);
  return declared_direction(*this, value ? &*value : nullptr);
}

RwResult<bool> EdgeListEngine::gml_declares_directed(const GmlTokens& toks) {
  const std::size_t at = toks.scan().directed_value();
  return declared_direction(*this, at == GmlScan::kNone ? nullptr : &toks[at]);
}

RwResult<ReadWriteReport> EdgeListEngine::read_gml(std::string_view text) { return read_gml(gml_tokenize(text)); }

RwResult<ReadWriteReport> EdgeListEngine::read_gml(const GmlTokens& toks) { return read_gml_rows(toks, nullptr); }

RwResult<ReadWriteReport> EdgeListEngine::read_gml_rows(const GmlTokens& toks, EdgeRows* rows) {
  return read_gml_into<vko_classes::Graph, ReadWriteReport>(*this, toks, false, rows);
}

RwResult<ReadWriteReport> EdgeListEngine::read_gml_rows(std::string_view text, std::size_t blocks, EdgeRows* rows) {
  return read_gml_rows(gml_token_stream(text, blocks), rows);
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_gml(std::string_view text) {
  return read_digraph_gml(gml_tokenize(text));
}

GmlRead EdgeListEngine::read_declared_gml(std::string_view text, EdgeRows* rows) {
  auto as_read = [](auto result) -> GmlRead {
    if (auto* error = std::get_if<ReadWriteError>(&result)) return std::move(*error);
    return std::move(std::get<0>(result));
  };
  // Below the size, repeated reads measured faster with the list: freed, it
  // leaves the allocator holding pages that the next read's text and graph
  // take, where the stream's smaller pieces let them go back to the system.
  constexpr std::size_t kStreamFrom = std::size_t{16} << 20;
  if (text.size() >= kStreamFrom) {
    if (const GmlTextScan bytes = gml_text_scan(text); !bytes.may_declare_direction)
      return as_read(read_gml_rows(text, bytes.brackets, rows));
  }
  const GmlTokens toks = gml_tokenize(text);
  auto directed = gml_declares_directed(toks);
  if (auto* error = std::get_if<ReadWriteError>(&directed)) return std::move(*error);
  if (std::get<bool>(directed)) return as_read(read_digraph_gml(toks));
  return as_read(read_gml_rows(toks, rows));
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_gml(const GmlTokens& toks) {
  return read_gml_into<vko_classes::digraph::DiGraph, DiReadWriteReport>(*this, toks, true);
}

}  // namespace vko_readwrite
