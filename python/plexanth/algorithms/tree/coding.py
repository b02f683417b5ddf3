"""Tree encodings (stand-in: the exception class only)."""
from plexanth.exception import PlexanthException

__all__ = ["NotATree"]


class NotATree(PlexanthException):
    """Raised when a function expects a tree (that is, a connected undirected graph with
    no cycles) but gets a non-tree graph as input instead."""
