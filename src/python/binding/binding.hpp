// The binding layer in one include: references, errors, argument binders, function records,
// classes, the lock guard, the log bridge and the imported exception classes.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/function.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/log.hpp"
#include "python/binding/ref.hpp"
