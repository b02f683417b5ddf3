// The seeded random generator functions: each converts its arguments in
// signature order by kind, builds one GraphGenerator for the caller's
// compatibility mode, runs the model with the lock released and turns the
// report into a new Graph or DiGraph (ValueError with the debug text of a
// GenerationError).
#include "python/generators/args.hpp"
#include "python/generators/generators.hpp"
#include "python/lib/registry.hpp"

namespace _vko::generators {

namespace {

using vko_generators::DiGraphReport;
using vko_generators::GenResult;
using vko_generators::GraphGenerator;
using vko_generators::GraphReport;

// The two overloads let run_model finish any model with one call: the report type alone decides
// whether a Graph or a DiGraph is built.
py::PyResult to_py(GenResult<GraphReport> result) { return graph_result_to_py(std::move(result)); }
py::PyResult to_py(GenResult<DiGraphReport> result) { return digraph_result_to_py(std::move(result)); }

// Shared last step of every wrapper here. The callers convert all Python arguments to plain
// numbers first, so the model lambda touches no Python object while the lock is released. Turning
// the report into a graph happens after released() has returned, because building Python objects
// needs the lock again.
template <class Model>
py::PyResult run_model(Model&& model) {
    // The mode is read before the lock is released. The generator is local to this call, so two
    // threads running models at the same time share no generator.
    GraphGenerator gen(resolved_compatibility_mode());
    return to_py(bridge::released([&] { return model(gen); }));
}

// gnp_random_graph / erdos_renyi_graph / gnp_random_digraph (n, p, seed).
template <auto Method>
py::PyResult n_p_seed(py::Args& a) {
    // The order of these lines decides which error the caller sees: when both n and p are bad, the
    // one for n is raised and p is not looked at.
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(double p, args::real(a, 1));
    // The seed is a required argument here; wrappers whose signature lets it be left out use
    // args::seed_or instead.
    VKO_TRY(std::uint64_t seed, args::seed(a, 2));
    // The lambda captures by reference, which is fine because run_model calls it before this frame
    // ends.
    return run_model([&](GraphGenerator& g) { return (g.*Method)(n, p, seed); });
}

// The same function under its second name (one body per registered name).
py::PyResult erdos_renyi_graph(py::Args& a) { return n_p_seed<&GraphGenerator::gnp_random_graph>(a); }

// gnm_random_graph / gnm_random_digraph / barabasi_albert_graph (n, m, seed).
template <auto Method>
py::PyResult n_m_seed(py::Args& a) {
    // Both numbers are read as counts, and m is not compared with n here; a model that refuses the
    // pair reports that through its GenResult.
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(std::uint64_t m, args::count(a, 1));
    VKO_TRY(std::uint64_t seed, args::seed(a, 2));
    return run_model([&](GraphGenerator& g) { return (g.*Method)(n, m, seed); });
}

// watts_strogatz_graph / newman_watts_strogatz_graph (n, k, p, seed) and
// powerlaw_cluster_graph (n, m, p, seed).
template <auto Method>
py::PyResult n_k_p_seed(py::Args& a) {
    // The second count is passed on by place, not by meaning: it is k for the two small-world
    // models and m for powerlaw_cluster_graph.
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(std::uint64_t k, args::count(a, 1));
    VKO_TRY(double p, args::real(a, 2));
    VKO_TRY(std::uint64_t seed, args::seed(a, 3));
    return run_model([&](GraphGenerator& g) { return (g.*Method)(n, k, p, seed); });
}

// gn_graph / gnc_graph (n, seed=None, create_using=None).
template <auto Method>
py::PyResult growing(py::Args& a) {
    // Only n is required: gn_graph(10) is a full call, and seed_or then supplies the seed.
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(std::uint64_t seed, args::seed_or(a, 1));
    return run_model([&](GraphGenerator& g) { return (g.*Method)(n, seed); });
}

// Takes n, p and seed as n_p_seed does, but cannot share that template because its seed may be
// left out.
py::PyResult gnr_graph(py::Args& a) {
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(double p, args::real(a, 1));
    VKO_TRY(std::uint64_t seed, args::seed_or(a, 2));
    return run_model([&](GraphGenerator& g) { return g.gnr_graph(n, p, seed); });
}

// Has its own wrapper because two of its five arguments are optional. With tries left out, the
// model gets a limit of 100.
py::PyResult connected_watts_strogatz_graph(py::Args& a) {
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(std::uint64_t k, args::count(a, 1));
    VKO_TRY(double p, args::real(a, 2));
    VKO_TRY(std::uint64_t tries, args::count_or(a, 3, 100));
    VKO_TRY(std::uint64_t seed, args::seed_or(a, 4));
    return run_model([&](GraphGenerator& g) { return g.connected_watts_strogatz_graph(n, k, p, tries, seed); });
}

// One Python function over two C++ methods: the directed flag picks the method, and the type of
// its report then picks the class of the graph returned.
py::PyResult fast_gnp_random_graph(py::Args& a) {
    VKO_TRY(std::uint64_t n, args::count(a, 0));
    VKO_TRY(double p, args::real(a, 1));
    VKO_TRY(std::uint64_t seed, args::seed_or(a, 2));
    // The flag is converted before either model starts, so a bad value raises without any graph
    // having been generated.
    VKO_TRY(bool directed, args::flag_or(a, 3, false));
    if (directed) return run_model([&](GraphGenerator& g) { return g.fast_gnp_random_digraph(n, p, seed); });
    return run_model([&](GraphGenerator& g) { return g.fast_gnp_random_graph(n, p, seed, false); });
}

}  // namespace

// Adds the seeded functions to the module. Each entry instantiates a wrapper template for one
// GraphGenerator method, so a new model with a known argument shape needs just a new line in the
// table.
py::Status register_seeded(PyObject* module) {
    using G = GraphGenerator;
    // The parameter order in each signature text must match the positions its wrapper reads. In
    // connected_watts_strogatz_graph, for example, tries is the fourth parameter and is read at
    // index 3, and seed at index 4.
    return py::add_entries(module, {
        py::fn<&n_p_seed<&G::gnp_random_graph>>("gnp_random_graph(n, p, seed)",
                                                "G(n, p): each pair an edge with probability p."),
        py::fn<&erdos_renyi_graph>("erdos_renyi_graph(n, p, seed)",
                                                "G(n, p): each pair an edge with probability p."),
        py::fn<&n_p_seed<&G::gnp_random_digraph>>("gnp_random_digraph(n, p, seed)",
                                                  "Directed G(n, p): each ordered pair an edge with probability p."),
        py::fn<&n_m_seed<&G::gnm_random_graph>>("gnm_random_graph(n, m, seed)",
                                                "G(n, m): m edges drawn uniformly."),
        py::fn<&n_m_seed<&G::gnm_random_digraph>>("gnm_random_digraph(n, m, seed)",
                                                  "Directed G(n, m): m arcs drawn uniformly."),
        py::fn<&growing<&G::gn_graph>>("gn_graph(n, seed=None, create_using=None)",
                                       "Growing network: each new node links to one node chosen by degree."),
        py::fn<&growing<&G::gnc_graph>>("gnc_graph(n, seed=None, create_using=None)",
                                        "Growing network with copying."),
        py::fn<&gnr_graph>("gnr_graph(n, p, seed=None, create_using=None)", "Growing network with redirection."),
        py::fn<&n_k_p_seed<&G::watts_strogatz_graph>>("watts_strogatz_graph(n, k, p, seed)",
                                                      "Watts-Strogatz small world: a rewired ring lattice."),
        py::fn<&n_k_p_seed<&G::newman_watts_strogatz_graph>>(
            "newman_watts_strogatz_graph(n, k, p, seed)", "Newman-Watts-Strogatz small world: a lattice with shortcuts."),
        py::fn<&connected_watts_strogatz_graph>("connected_watts_strogatz_graph(n, k, p, tries=100, seed=0)",
                                                "Watts-Strogatz graphs drawn until one is connected."),
        py::fn<&n_m_seed<&G::barabasi_albert_graph>>("barabasi_albert_graph(n, m, seed)",
                                                     "Barabasi-Albert preferential attachment."),
        py::fn<&n_k_p_seed<&G::powerlaw_cluster_graph>>("powerlaw_cluster_graph(n, m, p, seed)",
                                                        "Holme-Kim preferential attachment with triangles."),
        py::fn<&fast_gnp_random_graph>("fast_gnp_random_graph(n, p, seed=None, directed=False, create_using=None)",
                                       "G(n, p) by geometric skips over absent pairs."),
    });
}

}  // namespace _vko::generators
