"""Stand-in for the reference library: only the exception classes that the compiled
module binds at import time."""
from plexanth.exception import *  # noqa: F401,F403
