"""A plain model of a directed multigraph's keyed arcs as nested dicts.

A dict keeps the key object it was first given, so the nodes (the keys of
`succ`) and every row entry show the objects that made them."""


def file_key(kd, key, attr):
    """Files an edge of a pair's key dict `kd`: no key takes the first free int
    from the key count on; given attributes merge into the key's dict."""
    if key is None:
        key = len(kd)
        while key in kd:
            key += 1
    kd.setdefault(key, {}).update(attr)
    return key


def drop_key(kd, key):
    """Removes the given key of a pair's key dict, or the newest without one."""
    if key is None:
        kd.popitem()
    else:
        del kd[key]


class Model:
    def __init__(self):
        self.succ = {}
        self.pred = {}

    def add_node(self, n):
        if n not in self.succ:
            self.succ[n] = {}
            self.pred[n] = {}

    def add_edge(self, u, v, key=None, **attr):
        self.add_node(u)
        self.add_node(v)
        kd = self.succ[u].get(v)
        if kd is None:
            kd = self.succ[u][v] = self.pred[v][u] = {}
        return file_key(kd, key, attr)

    def remove_edge(self, u, v, key=None):
        kd = self.succ[u][v]
        drop_key(kd, key)
        if not kd:
            del self.succ[u][v]
            del self.pred[v][u]

    def arcs(self):
        return [(u, v, k) for u, row in self.succ.items() for v, kd in row.items() for k in kd]

    def in_arcs(self):
        return [(u, v, k) for v, row in self.pred.items() for u, kd in row.items() for k in kd]

    def out_degree(self, n):
        return sum(len(kd) for kd in self.succ[n].values())

    def in_degree(self, n):
        return sum(len(kd) for kd in self.pred[n].values())

    def weights(self, n, out, w):
        rows = self.succ[n] if out else self.pred[n]
        return [d.get(w, 1) for kd in rows.values() for d in kd.values()]

    def remove_node(self, n):
        for v in self.succ.pop(n):
            if v != n:
                del self.pred[v][n]
        for u in self.pred.pop(n):
            if u != n:
                del self.succ[u][n]
