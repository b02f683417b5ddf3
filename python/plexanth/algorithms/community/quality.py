"""Partition quality measures (stand-in: the exception class only)."""
from plexanth.exception import PlexanthError

__all__ = ["NotAPartition"]


class NotAPartition(PlexanthError):
    """Raised if a given collection is not a partition of the nodes of a graph."""
