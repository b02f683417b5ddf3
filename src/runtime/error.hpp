// The one error value of the library: what failed (a kind naming the exception
// family the caller raises) and its details (the message, or the number the
// exception is built from).
//
//     return Error::no_path("No path between " + a + " and " + b + ".");
//     return Error::not_converged(max_iter);          // the exception takes the count
//
// Kernels return it as a value (`std::variant<T, Error>`, `std::optional<Error>`);
// the Python layer turns it into the exception class of its kind with the text
// unchanged, in one table (python/binding/exceptions.cpp). Nothing here knows
// Python: a kind is a family, not a class object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vko_runtime {

// The exception families, one per class the library raises. The first group
// are the library's own classes, the second the interpreter's built-in ones.
enum class ErrorKind : std::uint8_t {
  base,               // the root of the library's classes
  general,            // the library's general error
  pointless_concept,  // a question without meaning for the input (no nodes ...)
  algorithm_error,    // an algorithm could not finish
  unfeasible,         // no solution exists
  no_path,            // no path between the nodes asked
  no_cycle,           // no cycle where one was sought
  unbounded,          // the optimum is unbounded (a negative cycle ...)
  not_implemented,    // not defined for this graph type or these parameters
  not_a_partition,    // a community split that is not a partition
  not_a_tree,         // a tree coding given a graph that is not a tree
  node_not_found,     // a node argument that is not in the graph
  has_a_cycle,        // an order asked of a graph with a cycle
  not_converged,      // an iteration that did not settle (details: the count)
  value,              // built-in ValueError
  type,               // built-in TypeError
  key,                // built-in KeyError
  index,              // built-in IndexError
  overflow,           // built-in OverflowError
  runtime,            // built-in RuntimeError
  attribute,          // built-in AttributeError
  zero_division,      // built-in ZeroDivisionError
  os,                 // built-in OSError (files and streams)
  memory,             // out of memory (no details)
};

class Error {
 public:
  // The count an exception is built from, kept with its sign.
  using Details = std::variant<std::string, std::int64_t, std::uint64_t>;

  Error(ErrorKind kind, std::string text) : kind_(kind), details_(std::move(text)) {}
  Error(ErrorKind kind, std::int64_t count) : kind_(kind), details_(count) {}
  Error(ErrorKind kind, std::uint64_t count) : kind_(kind), details_(count) {}

  static Error general(std::string text) { return {ErrorKind::general, std::move(text)}; }
  static Error pointless_concept(std::string text) { return {ErrorKind::pointless_concept, std::move(text)}; }
  static Error algorithm_error(std::string text) { return {ErrorKind::algorithm_error, std::move(text)}; }
  static Error unfeasible(std::string text) { return {ErrorKind::unfeasible, std::move(text)}; }
  static Error no_path(std::string text) { return {ErrorKind::no_path, std::move(text)}; }
  static Error no_cycle(std::string text) { return {ErrorKind::no_cycle, std::move(text)}; }
  static Error unbounded(std::string text) { return {ErrorKind::unbounded, std::move(text)}; }
  static Error not_implemented(std::string text) { return {ErrorKind::not_implemented, std::move(text)}; }
  static Error node_not_found(std::string text) { return {ErrorKind::node_not_found, std::move(text)}; }
  static Error has_a_cycle(std::string text) { return {ErrorKind::has_a_cycle, std::move(text)}; }
  static Error not_converged(std::int64_t count) { return {ErrorKind::not_converged, count}; }
  static Error not_converged(std::uint64_t count) { return {ErrorKind::not_converged, count}; }
  static Error value(std::string text) { return {ErrorKind::value, std::move(text)}; }
  static Error overflow(std::string text) { return {ErrorKind::overflow, std::move(text)}; }
  static Error memory() { return {ErrorKind::memory, std::string()}; }

  ErrorKind kind() const noexcept { return kind_; }
  const Details& details() const noexcept { return details_; }
  // The message; empty when the details are a count.
  const std::string& text() const noexcept {
    static const std::string none;
    const auto* t = std::get_if<std::string>(&details_);
    return t ? *t : none;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  Details details_;
};

}  // namespace vko_runtime
