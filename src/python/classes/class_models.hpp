// The object models of the four graph classes in one place, for the files of
// one class that build or read another: absorbing a Graph into a fresh
// DiGraph, MultiGraph or MultiDiGraph, and the direction changes and
// conversions between the classes. A class folder reaches another class's
// object model only through this header; everything else the classes share
// lives beside it in python/classes.
#pragma once

#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"
