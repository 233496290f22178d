// What inspect, functools.wraps and tools like click and pytest read from an
// instance: its signature, and for the types that do not forward attribute
// reads, a name. The package's Python side computes each answer on access:
// introspection is cold, so nothing is stored per instance and no call path
// changes.
#pragma once

#include <Python.h>

namespace quandrel::introspection {

// Puts the descriptors into a readied type's dictionary: __signature__ on
// every callable type; __name__ and __qualname__ on those that do not
// forward; memoize_one_arg also answers __wrapped__, __module__ and __doc__
// from its target. Returns false with an error set.
bool install(PyTypeObject* type);  // introspection.cpp

}  // namespace quandrel::introspection
