// What many_predicate, and_predicate and or_predicate share: the record,
// the constructor, the type object and the walk that decides an answer.
#pragma once

#include <Python.h>

#include "calls.hpp"
#include "constructor.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

namespace quandrel {

// The record of many_predicate and of its subtypes and_predicate and
// or_predicate, which add nothing to it.
struct ManyPredicate {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    PyObject* weakreflist;  // head of the weak-reference list (not owned)
    // followed by Py_SIZE(self) predicates (owned)
};

inline PyObject** predicates_of(PyObject* op) {
    return trailing<PyObject*>(reinterpret_cast<ManyPredicate*>(op));
}

// A many_predicate subtype's instance over the constructor's argument
// tuple, called through `call`.
PyObject* create_many(PyTypeObject* type, PyObject* args, vectorcallfunc call);

// The construction entry of a compound type: the predicates in the record's
// items, keywords ignored as by its constructor.
// `Check` (when given) refuses predicates as the constructor does: 0, or -1
// with the error.
using CheckPredicates = int (*)(PyTypeObject* type, PyObject* const* items, Py_ssize_t n);

template <PyTypeObject* Type, CheckPredicates Check, vectorcallfunc Call>
PyObject* build_many(PyObject* const* args, Py_ssize_t nargs, PyObject* /*kwnames: ignored*/) {
    if constexpr (Check != nullptr) {
        if (Check(Type, args, nargs) < 0) {
            return nullptr;
        }
    }
    PyObject* op = allocate_exact<ManyPredicate>(Type, nargs);
    if (op == nullptr) {
        return nullptr;
    }
    store_all(predicates_of(op), args, nargs);
    reinterpret_cast<ManyPredicate*>(op)->vectorcall = Call;
    PyObject_GC_Track(op);
    return op;
}

// Copies what a subtype of many_predicate shares with it: the record's
// size and vectorcall position and its collector slots. Runs at load,
// before the entry point; many_predicate's type object is constant-
// initialised, so it is complete by then.
inline bool share_record(PyTypeObject& subtype, const PyTypeObject& base) {
    subtype.tp_basicsize = base.tp_basicsize;
    subtype.tp_itemsize = base.tp_itemsize;
    subtype.tp_vectorcall_offset = base.tp_vectorcall_offset;
    subtype.tp_traverse = base.tp_traverse;
    subtype.tp_clear = base.tp_clear;
    return true;
}

// The type object of and_predicate or or_predicate: a many_predicate with
// its own name, docstring and constructor; share_record adds the rest at
// load. The call slot is what it would inherit, set before readying as a
// vectorcall type must have it.
constexpr PyTypeObject compound_type(const char* name, const char* doc, newfunc create,
                                     vectorcallfunc construct) {
    return {
        .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
        .tp_name = name,
        .tp_call = PyVectorcall_Call,
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
        .tp_doc = doc,
        .tp_base = &ManyPredicate_Type,
        .tp_new = create,
        .tp_vectorcall = construct,
    };
}

// The call entry of an instance the collector emptied.
inline PyObject* refuse_emptied(PyObject* op, PyObject* const* /*args*/, size_t /*nargsf*/,
                                PyObject* /*kwnames*/) {
    return uninitialized(op);
}

// The walk of and_predicate (Stop false) and or_predicate (Stop true): the
// first predicate whose answer is Stop decides; with none, the other answer.
template <bool Stop>
PyObject* decide(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // The predicates never change and the instance owns them: no hold
    // needed. The collector's clear puts `refuse_emptied` in place of this
    // walk, so no item read here is NULL.
    PyObject** predicates = predicates_of(op);
    Py_ssize_t n = Py_SIZE(op);
    for (Py_ssize_t i = 0; i < n; ++i) {
        int truth = run_predicate(predicates[i], args, nargsf, kwnames);
        if (truth < 0) {
            return nullptr;
        }
        if (truth == static_cast<int>(Stop)) {
            return PyBool_FromLong(Stop);
        }
    }
    return PyBool_FromLong(!Stop);
}

}  // namespace quandrel
