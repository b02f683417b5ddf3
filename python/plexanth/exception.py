"""Exception classes of the reference library."""

__all__ = [
    "HasACycle",
    "NodeNotFound",
    "PowerIterationFailedConvergence",
    "PlexanthAlgorithmError",
    "PlexanthError",
    "PlexanthException",
    "PlexanthNoCycle",
    "PlexanthNoPath",
    "PlexanthNotImplemented",
    "PlexanthPointlessConcept",
    "PlexanthUnbounded",
    "PlexanthUnfeasible",
]


class PlexanthException(Exception):
    """Base class for exceptions in plexanth."""


class PlexanthError(PlexanthException):
    """Exception for a serious error in plexanth."""


class PlexanthPointlessConcept(PlexanthException):
    """Raised when a null graph is provided as input to an algorithm that cannot use it."""


class PlexanthAlgorithmError(PlexanthException):
    """Exception for unexpected termination of algorithms."""


class PlexanthUnfeasible(PlexanthAlgorithmError):
    """Exception raised by algorithms trying to solve a problem instance that has no
    feasible solution."""


class PlexanthNoPath(PlexanthUnfeasible):
    """Exception for algorithms that should return a path when running on graphs where
    such a path does not exist."""


class PlexanthNoCycle(PlexanthUnfeasible):
    """Exception for algorithms that should return a cycle when running on graphs where
    such a cycle does not exist."""


class HasACycle(PlexanthException):
    """Raised if a graph has a cycle when an algorithm expects that it will have no
    cycles."""


class PlexanthUnbounded(PlexanthAlgorithmError):
    """Exception raised by algorithms trying to solve a maximization or a minimization
    problem instance that is unbounded."""


class PlexanthNotImplemented(PlexanthException):
    """Exception raised by algorithms not implemented for a type of graph."""


class NodeNotFound(PlexanthException):
    """Exception raised if requested node is not present in the graph."""


class PowerIterationFailedConvergence(PlexanthException):
    """Raised when the power iteration method fails to converge within a given
    iteration limit.

    `num_iterations` is the number of iterations that have been completed when this
    exception was raised.
    """

    def __init__(self, num_iterations, *args, **kw):
        msg = f"power iteration failed to converge within {num_iterations} iterations"
        self.num_iterations = num_iterations
        super().__init__(msg, *args, **kw)
