"""quorbel_plexanth: a fast native graph library."""
from . import _vko
from ._vko import *  # noqa: F401,F403

__all__ = list(_vko.__all__)
__version__ = _vko.__version__


def _reconstruct_atlas_view(row):
    """A read-only mapping over a copy of a pickled adjacency row."""
    from types import MappingProxyType

    return MappingProxyType(dict(row))


class _InMultiEdgeDataView(list):
    """The in-edges of a multigraph with one attribute value each, as a list."""

    __slots__ = ()
