"""Calls that share their work out over threads, under a sweep of
address-space limits: each answers as it does without a limit or raises
MemoryError, and the process goes on. A thread that cannot be started (its
stack, its thread-local state, the pool's own allocations) must never end the
process, so every limit runs in a child process of its own."""
import hashlib
import subprocess
import sys

import pytest

# Graphs past the sizes where each call hands its work to threads.
SETUP = """
import quorbel_plexanth._vko as vko
g = vko.gnm_random_graph(600, 2400, seed=1)
w = vko.gnm_random_graph(300, 1200, seed=2)
for i, (u, v) in enumerate(list(w.edges)):
    w[u][v]["weight"] = (i * 7) % 11 + 1
flow = vko.gnm_random_graph(160, 480, seed=3)
comm = vko.gnm_random_graph(30, 60, seed=4)
"""

# name: call
ROADS = {
    "betweenness": "vko.betweenness_centrality(g)",
    "edge betweenness": "vko.edge_betweenness_centrality(g)",
    "closeness": "vko.closeness_centrality(g)",
    "closeness, one search per source": "vko._closeness_centrality_arm(g, 'persource')",
    "harmonic": "vko.harmonic_centrality(g)",
    "all pairs lengths": "dict(vko.all_pairs_shortest_path_length(g))",
    "length matrix": "vko.shortest_path_length_matrix(g, list(g))",
    "average length": "vko.average_shortest_path_length(g)",
    "average length, one search per source": "vko._average_shortest_path_length_arm(g, 'persource')",
    "eccentricity": "vko.eccentricity(g)",
    "global efficiency": "vko.global_efficiency(g)",
    "triangles": "vko.triangles(g)",
    "weighted all pairs": "dict(vko.all_pairs_dijkstra_path_length(w))",
    "current-flow betweenness": "vko.current_flow_betweenness_centrality_accel(flow)",
    "communicability betweenness": "vko.communicability_betweenness_centrality_accel(comm)",
    "edge list text": "vko.parse_edgelist_simple_text(text, 'data_false')",
    "weighted multigraph CSR": "vko.adjacency_csr_bytes_multigraph_default_order_live_finite_checked(mg, 'weight', 1.0)",
}
# Inputs only one call needs, made for it alone.
ROAD_SETUP = {
    "edge list text": 'text = "".join(f"{i} {(i * 7919) % 100003}\\n" for i in range(400000))\n',
    "weighted multigraph CSR": "mg = vko.MultiGraph()\n"
    "mg.add_weighted_edges_from((i, (i * 7919) % 30011, float(i % 7)) for i in range(80000))\n",
}
# Extra address space in MiB for each child, where the default does not fit.
EXTRAS = {
    "all pairs lengths": range(0, 48, 6),
    "communicability betweenness": range(0, 24, 3),
    "edge list text": range(0, 160, 20),
}

CHILD = """
import hashlib, resource, sys
{setup}
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
vm = int(open("/proc/self/statm").read().split()[0]) * 4096
resource.setrlimit(resource.RLIMIT_AS, (vm + int(sys.argv[1]) * 2**20, hard))
try:
    result = {call}
except MemoryError:
    result = MemoryError
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print("MemoryError" if result is MemoryError else hashlib.sha256(repr(result).encode()).hexdigest())
"""


def digest(call, setup):
    space = {}
    exec(setup, space)
    return hashlib.sha256(repr(eval(call, space)).encode()).hexdigest()


@pytest.mark.parametrize("name", list(ROADS))
def test_threaded_calls_under_memory_limits_answer_or_raise_memory_error(name):
    call, extras = ROADS[name], EXTRAS.get(name, range(0, 40, 5))
    setup = SETUP + ROAD_SETUP.get(name, "")
    expected = digest(call, setup)
    outcomes = []
    for extra in extras:
        code = CHILD.format(setup=setup, call=call)
        out = subprocess.run([sys.executable, "-c", code, str(extra)],
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, (extra, out.returncode, out.stderr[-2000:])
        assert out.stdout.strip() in (expected, "MemoryError"), (extra, out.stderr[-2000:])
        outcomes.append(out.stdout.strip())
    # The sweep reaches past the call's needs.
    assert outcomes[-1] == expected
