"""quorbel_plexanth: a fast native graph library."""
from . import _vko  # noqa: F401
