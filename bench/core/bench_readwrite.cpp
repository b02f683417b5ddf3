// The format engine's readers and writers on their texts alone, no Python:
// a Graph store with 2e5 nodes and 1e6 edges, each weighted by a random
// float (the weighted workload of the Python bench), written by each writer,
// and that text read back by its reader. The rate column reads as bytes of
// text per second (the text a writer gives, the text a reader takes).
//   edgelist_read      read_edgelist on "u v weight=w" lines (the store);
//                      edgelist_read_rows the same leaving rows (what the
//                      module's read_edgelist runs without the lock)
//   fast_chunk_parse   the fast reader's chunk parser on "u v w" lines, one
//                      thread (parse_edgelist_chunk, mode weight_float);
//                      fast_parse_threads the whole parse on 1-8 threads,
//                      fast_parse_work the same cut into 1-8 chunks run on
//                      one thread (the work the chunked numbering adds)
//   gml_*, graphml_*, gexf_*, json_graph_*
//                      each format's writer and reader; gml_read_rows,
//                      graphml_read_rows and gexf_read_rows what the
//                      module's readers run without the lock (GML:
//                      read_declared_gml, here the byte pass and the read
//                      of a token stream leaving rows; gml_read_rows_listed
//                      the whole token list and the pre-scan, the road of a
//                      text naming "directed")
//   gexf_read_attrs    read_gexf (gexf_read_attrs_rows: leaving rows) on
//                      the writer's text of a graph of 2e4 nodes and 1e5
//                      edges, each edge with a weight and a `kind` text,
//                      every second node with a `color` (attvalues blocks
//                      among the tags)
//   gml_tokenize       the GML tokenizer alone over the GML text
//   xml_tokenize       the XML pull tokenizer alone over the GraphML text
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <variant>

#include <tbb/task_arena.h>

#include "random_edges.hpp"
#include "readwrite/engine.hpp"
#include "readwrite/fast_text.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/xml/xml.hpp"
#include "runtime/number_text.hpp"

namespace {

using vko_readwrite::EdgeListEngine;
using vko_runtime::CompatibilityMode;

const vko_classes::Graph& weighted_graph() {
  static const vko_classes::Graph g = [] {
    vko_classes::Graph g(CompatibilityMode::strict);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (const auto& [u, v] : vko_bench::random_tree_plus_edges(200000, 1000000)) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      const double w = static_cast<double>(x >> 11) * 0x1.0p-53;
      (void)g.add_edge_with_attrs(u, v, vko_runtime::AttrMap{{"weight", vko_runtime::RoveVazir(w)}});
    }
    return g;
  }();
  return g;
}

// A graph of 2e4 nodes and 1e5 edges, each edge weighted by a random float
// and holding a `kind` of five texts, every second node a `color`.
const vko_classes::Graph& attributed_graph() {
  static const vko_classes::Graph g = [] {
    constexpr std::size_t kNodes = 20000;
    vko_classes::Graph g(CompatibilityMode::strict);
    for (std::size_t i = 0; i < kNodes; ++i) {
      vko_runtime::AttrMap attrs;
      if (i % 2 == 0) attrs.insert_or_assign("color", vko_runtime::RoveVazir(std::string("red")));
      g.add_node_with_attrs(std::to_string(i), std::move(attrs));
    }
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (const auto& [u, v] : vko_bench::random_tree_plus_edges(kNodes, 100000)) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      const double w = static_cast<double>(x >> 11) * 0x1.0p-53;
      (void)g.add_edge_with_attrs(u, v,
                                  vko_runtime::AttrMap{{"weight", vko_runtime::RoveVazir(w)},
                                                       {"kind", vko_runtime::RoveVazir("k" + std::to_string(x % 5))}});
    }
    return g;
  }();
  return g;
}

// "u v weight=w" lines (`named`) or "u v w" lines, w in the float text of
// the writers.
std::string edge_lines(bool named) {
  const auto& g = weighted_graph();
  std::string out;
  for (const auto& e : g.edges_ordered_borrowed()) {
    out.append(e.left);
    out.push_back(' ');
    out.append(e.right);
    out += named ? " weight=" : " ";
    const vko_runtime::AttrMapRef m = g.edge_attrs_at(e.position);
    vko_runtime::append_json_number(out, *m->begin()->second.if_float());
    out.push_back('\n');
  }
  return out;
}

template <class T>
const T& ok(const vko_readwrite::RwResult<T>& r) {
  if (const auto* e = std::get_if<vko_readwrite::ReadWriteError>(&r)) throw std::runtime_error(e->message());
  return std::get<T>(r);
}

// A writer: text per iteration, bytes of text per second.
template <class Write>
void run_writer(benchmark::State& state, Write write) {
  EdgeListEngine engine(CompatibilityMode::hardened);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = write(engine);
    bytes = ok(out).size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// A reader of `text`.
template <class Read>
void run_reader(benchmark::State& state, const std::string& text, Read read) {
  EdgeListEngine engine(CompatibilityMode::hardened);
  for (auto _ : state) {
    auto out = read(engine, text);
    benchmark::DoNotOptimize(ok(out));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

const std::string& gml_text() {
  static const std::string t = [] {
    EdgeListEngine engine(CompatibilityMode::hardened);
    return ok(engine.write_gml_impl(vko_readwrite::GraphRead(weighted_graph()), {}, false));
  }();
  return t;
}
const std::string& graphml_text() {
  static const std::string t = [] {
    EdgeListEngine engine(CompatibilityMode::hardened);
    return ok(engine.write_graphml_with_graph_attrs(weighted_graph(), {}));
  }();
  return t;
}
const std::string& gexf_text() {
  static const std::string t = [] {
    EdgeListEngine engine(CompatibilityMode::hardened);
    return ok(engine.write_gexf_with_graph_attrs(weighted_graph(), {}));
  }();
  return t;
}
const std::string& gexf_attrs_text() {
  static const std::string t = [] {
    EdgeListEngine engine(CompatibilityMode::hardened);
    return ok(engine.write_gexf_with_graph_attrs(attributed_graph(), {}));
  }();
  return t;
}
const std::string& json_text() {
  static const std::string t = [] {
    EdgeListEngine engine(CompatibilityMode::hardened);
    return ok(engine.write_json_graph_with_graph_attrs(weighted_graph(), {}));
  }();
  return t;
}

void BM_edgelist_read(benchmark::State& state) {
  static const std::string text = edge_lines(true);
  run_reader(state, text, [](EdgeListEngine& e, std::string_view t) { return e.read_edgelist(t); });
}
BENCHMARK(BM_edgelist_read)->Unit(benchmark::kMillisecond);

// A reader of `text` that leaves rows (`read` given the engine, the text and
// the rows).
template <class Read>
void run_rows_reader(benchmark::State& state, const std::string& text, Read read) {
  EdgeListEngine engine(CompatibilityMode::hardened);
  for (auto _ : state) {
    vko_readwrite::EdgeRows rows;
    auto out = read(engine, text, &rows);
    benchmark::DoNotOptimize(ok(out));
    if (!rows.filled) throw std::runtime_error("no rows");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_edgelist_read_rows(benchmark::State& state) {
  static const std::string text = edge_lines(true);
  run_rows_reader(state, text, [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* rows) {
    return e.read_edgelist_rows(t, rows);
  });
}
BENCHMARK(BM_edgelist_read_rows)->Unit(benchmark::kMillisecond);

void BM_fast_chunk_parse(benchmark::State& state) {
  static const std::string text = edge_lines(false);
  for (auto _ : state) {
    auto table = vko_readwrite::fast::parse_edgelist_chunk(text, vko_readwrite::fast::EdgelistMode::weight_float);
    if (!table) throw std::runtime_error("declined");
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_fast_chunk_parse)->Unit(benchmark::kMillisecond);

// The whole parse (chunks, numbering, merge) on an arena of 1, 2, 4, 6 and 8
// threads: its scaling (wall time) and the work all threads do (CPU time of
// the process).
void BM_fast_parse_threads(benchmark::State& state) {
  static const std::string text = edge_lines(false);
  const auto threads = static_cast<std::size_t>(state.range(0));
  tbb::task_arena arena(static_cast<int>(threads));
  for (auto _ : state) {
    arena.execute([&] {
      auto parse = vko_readwrite::fast::parse_edgelist(text, vko_readwrite::fast::EdgelistMode::weight_float, threads);
      if (!parse) throw std::runtime_error("declined");
      benchmark::DoNotOptimize(parse);
    });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_fast_parse_threads)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The same parse cut into 1-8 chunks, all run on one thread: the work the
// chunks and their numbering add to the single pass (Arg 1), apart from the
// pool's waiting and a shared machine's load.
void BM_fast_parse_work(benchmark::State& state) {
  static const std::string text = edge_lines(false);
  const auto chunks = static_cast<std::size_t>(state.range(0));
  tbb::task_arena arena(1);
  for (auto _ : state) {
    arena.execute([&] {
      auto parse = vko_readwrite::fast::parse_edgelist(text, vko_readwrite::fast::EdgelistMode::weight_float, chunks);
      if (!parse) throw std::runtime_error("declined");
      benchmark::DoNotOptimize(parse);
    });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_fast_parse_work)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_gml_write(benchmark::State& state) {
  const vko_readwrite::GraphRead view(weighted_graph());
  run_writer(state, [&](EdgeListEngine& e) { return e.write_gml_impl(view, {}, false); });
}
BENCHMARK(BM_gml_write)->Unit(benchmark::kMillisecond);

void BM_gml_read(benchmark::State& state) {
  run_reader(state, gml_text(), [](EdgeListEngine& e, std::string_view t) { return e.read_gml(t); });
}
BENCHMARK(BM_gml_read)->Unit(benchmark::kMillisecond);

// What the module's read_gml runs without the lock (read_declared_gml: on
// this text, which cannot declare a direction, the byte pass and the read
// leaving rows on a stream of tokens), or (`listed`) the read leaving rows on
// the whole token list after the pre-scan, the road of a text that names
// "directed" or is under 16 MB.
void gml_read_rows(benchmark::State& state, bool listed) {
  const std::string& text = gml_text();
  EdgeListEngine engine(CompatibilityMode::hardened);
  for (auto _ : state) {
    vko_readwrite::EdgeRows rows;
    if (listed) {
      const vko_readwrite::GmlTokens toks = vko_readwrite::gml_tokenize(text);
      benchmark::DoNotOptimize(ok(engine.gml_declares_directed(toks)));
      benchmark::DoNotOptimize(ok(engine.read_gml_rows(toks, &rows)));
    } else {
      vko_readwrite::GmlRead read = engine.read_declared_gml(text, &rows);
      if (const auto* e = std::get_if<vko_readwrite::ReadWriteError>(&read)) throw std::runtime_error(e->message());
      benchmark::DoNotOptimize(read);
    }
    if (!rows.filled) throw std::runtime_error("no rows");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void BM_gml_read_rows(benchmark::State& state) { gml_read_rows(state, false); }
BENCHMARK(BM_gml_read_rows)->Unit(benchmark::kMillisecond);
void BM_gml_read_rows_listed(benchmark::State& state) { gml_read_rows(state, true); }
BENCHMARK(BM_gml_read_rows_listed)->Unit(benchmark::kMillisecond);

void BM_gml_tokenize(benchmark::State& state) {
  const std::string& text = gml_text();
  for (auto _ : state) {
    const vko_readwrite::GmlTokens toks = vko_readwrite::gml_tokenize(text);
    benchmark::DoNotOptimize(toks.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_gml_tokenize)->Unit(benchmark::kMillisecond);

void BM_graphml_write(benchmark::State& state) {
  run_writer(state, [](EdgeListEngine& e) { return e.write_graphml_with_graph_attrs(weighted_graph(), {}); });
}
BENCHMARK(BM_graphml_write)->Unit(benchmark::kMillisecond);

void BM_graphml_read(benchmark::State& state) {
  run_reader(state, graphml_text(), [](EdgeListEngine& e, std::string_view t) { return e.read_graphml(t); });
}
BENCHMARK(BM_graphml_read)->Unit(benchmark::kMillisecond);

// What the module's read_graphml runs without the lock on an undirected
// document: the pre-scan and the read leaving rows.
void BM_graphml_read_rows(benchmark::State& state) {
  run_rows_reader(state, graphml_text(), [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* rows) {
    benchmark::DoNotOptimize(ok(e.graphml_directed_flag(t)));
    return e.read_graphml_rows(t, rows);
  });
}
BENCHMARK(BM_graphml_read_rows)->Unit(benchmark::kMillisecond);

void BM_xml_tokenize(benchmark::State& state) {
  const std::string& text = graphml_text();
  for (auto _ : state) {
    vko_readwrite::xml::Tokenizer tok(text);
    vko_readwrite::xml::Event ev;
    std::size_t events = 0;
    while (tok.next(ev) && ev.kind != vko_readwrite::xml::EventKind::eof) ++events;
    if (!tok.error().empty()) throw std::runtime_error(tok.error());
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_xml_tokenize)->Unit(benchmark::kMillisecond);

void BM_gexf_write(benchmark::State& state) {
  run_writer(state, [](EdgeListEngine& e) { return e.write_gexf_with_graph_attrs(weighted_graph(), {}); });
}
BENCHMARK(BM_gexf_write)->Unit(benchmark::kMillisecond);

void BM_gexf_read(benchmark::State& state) {
  run_reader(state, gexf_text(), [](EdgeListEngine& e, std::string_view t) { return e.read_gexf(t); });
}
BENCHMARK(BM_gexf_read)->Unit(benchmark::kMillisecond);

// The same for read_gexf.
void BM_gexf_read_rows(benchmark::State& state) {
  run_rows_reader(state, gexf_text(), [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* rows) {
    benchmark::DoNotOptimize(ok(e.gexf_directed_flag(t)));
    return e.read_gexf_rows(t, rows);
  });
}
BENCHMARK(BM_gexf_read_rows)->Unit(benchmark::kMillisecond);

void BM_gexf_read_attrs(benchmark::State& state) {
  run_reader(state, gexf_attrs_text(), [](EdgeListEngine& e, std::string_view t) { return e.read_gexf(t); });
}
BENCHMARK(BM_gexf_read_attrs)->Unit(benchmark::kMillisecond);

void BM_gexf_read_attrs_rows(benchmark::State& state) {
  run_rows_reader(state, gexf_attrs_text(), [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* rows) {
    benchmark::DoNotOptimize(ok(e.gexf_directed_flag(t)));
    return e.read_gexf_rows(t, rows);
  });
}
BENCHMARK(BM_gexf_read_attrs_rows)->Unit(benchmark::kMillisecond);

void BM_json_graph_write(benchmark::State& state) {
  run_writer(state, [](EdgeListEngine& e) { return e.write_json_graph_with_graph_attrs(weighted_graph(), {}); });
}
BENCHMARK(BM_json_graph_write)->Unit(benchmark::kMillisecond);

void BM_json_graph_read(benchmark::State& state) {
  run_reader(state, json_text(), [](EdgeListEngine& e, std::string_view t) { return e.read_json_graph(t); });
}
BENCHMARK(BM_json_graph_read)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
