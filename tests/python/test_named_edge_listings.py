"""G.edges(data=name) on Graph: every road a value may come from (the store,
the weight column, live dicts handed out and edited, a missing value with its
default), in the reference walk order, and a lookup that raises part way
through the walk."""
import sys

import pytest

import quorbel_plexanth._vko as vko


def model(G, name, default=None):
    return [(u, v, G[u][v].get(name, default)) for u, v in G.edges()]


def same(got, want):
    # Values the store keeps natively are shown as new objects on each read:
    # equal values of one type; a held object is shown as itself.
    assert len(got) == len(want)
    for (a, b, x), (c, d, y) in zip(got, want):
        assert a is c and b is d and type(x) is type(y) and x == y, ((a, b, x), (c, d, y))


def weighted(n=300):
    return [(i, (i * 7 + 3) % n, float(i) / 3) for i in range(n) if i != (i * 7 + 3) % n]


def built(road):
    if road == "triples":
        G = vko.Graph()
        G.add_weighted_edges_from(weighted(), weight="w")
    elif road == "dicts":
        G = vko.Graph([(u, v, {"w": x, "other": u}) for u, v, x in weighted()])
    elif road == "one_by_one":
        G = vko.Graph()
        for u, v, x in weighted():
            G.add_edge(u, v, w=x)
    elif road == "mixed":
        G = vko.Graph([(u, v, {"w": x} if u % 3 else {}) for u, v, x in weighted()])
        G.add_edge("a", 1.0, w="text")
        G.add_edge((1, 2), "a")
    elif road == "edited":
        G = vko.Graph([(u, v, {"w": x}) for u, v, x in weighted()])
        for k, (u, v, d) in enumerate(G.edges(data=True)):
            if k % 5 == 0:
                d["w"] = [k]
            elif k % 5 == 1:
                del d["w"]
    elif road == "mst":
        G = vko.minimum_spanning_tree(vko.Graph([(u, v, {"w": x}) for u, v, x in weighted()]), weight="w")
    return G


@pytest.mark.parametrize("road", ["triples", "dicts", "one_by_one", "mixed", "edited", "mst"])
def test_named_listing_matches_the_edge_dicts(road):
    G = built(road)
    default = object()
    for args in [{"data": "w"}, {"data": "w", "default": default}, {"data": "absent", "default": 0}]:
        got = list(G.edges(**args))
        nbunch = list(G)[::7]
        got_bunch = list(G.edges(nbunch=nbunch, **args))
        same(got, model(G, args["data"], args.get("default")))
        want_bunch = [(u, v, x) for u, v, x in got if u in set(nbunch) or v in set(nbunch)]
        assert sorted(map(repr, got_bunch)) == sorted(map(repr, want_bunch))


class Clash(str):
    """A key that hashes as "w" and cannot be compared."""

    def __hash__(self):
        return hash("w")

    def __eq__(self, other):
        raise ArithmeticError("no comparing")


def test_a_lookup_that_raises_part_way_ends_the_listing_and_keeps_every_value():
    values = [float(i) + 0.5 for i in range(50)]
    G = vko.Graph()
    for i, x in enumerate(values):
        G.add_edge(i, i + 1, w=x)
    d = G[30][31]
    del d["w"]
    d[Clash("z")] = 1
    before = [sys.getrefcount(x) for x in values]
    for _ in range(3):
        with pytest.raises(ArithmeticError, match="no comparing"):
            list(G.edges(data="w"))
    assert [sys.getrefcount(x) for x in values] == before
    del d[next(k for k in d if isinstance(k, Clash))]
    got = list(G.edges(data="w", default="gone"))
    assert got[30] == (30, 31, "gone") and got[29][2] is values[29]
