// The module's registry: every type object and heap-type PyType_Spec
// table, each beside the source that defines it (and, for a bound type, its
// name in the module), and the builders behind the module functions.
#pragma once

#include <Python.h>

#include <cstddef>

namespace quandrel {

// Public static types, bound in the module.
extern PyTypeObject CallAll_Type;                   // fanout/callall.cpp: callall
extern PyTypeObject Compose_Type;                   // composition/compose.cpp: composeN
extern PyTypeObject SideEffect_Type;                // composition/sideeffect.cpp: side_effect
extern PyTypeObject ManyPredicate_Type;             // predicates/manypredicate.cpp: many_predicate
extern PyTypeObject NotPredicate_Type;              // predicates/notpredicate.cpp: not_predicate
extern PyTypeObject AndPredicate_Type;              // predicates/andpredicate.cpp: and_predicate
extern PyTypeObject OrPredicate_Type;               // predicates/orpredicate.cpp: or_predicate
extern PyTypeObject SpreadAnd_Type;                 // predicates/spreadpredicate.cpp: spread_and
extern PyTypeObject SpreadOr_Type;                  // predicates/spreadpredicate.cpp: spread_or
extern PyTypeObject Iterate_Type;                   // traversal/iterate.cpp: iterate
extern PyTypeObject TypePredicate_Type;             // predicates/typepredicate.cpp: TypePredicate
extern PyTypeObject TransformArgs_Type;             // arguments/transformargs.cpp: mapargs
extern PyTypeObject MapCall_Type;                   // arguments/mapcall.cpp: mapcall
extern PyTypeObject First_Type;                     // fallback/first.cpp: first
extern PyTypeObject Advice_Type;                    // hooks/advice.cpp: advice
extern PyTypeObject WhenPredicate_Type;             // branching/whenpredicate.cpp: when_predicate
extern PyTypeObject Memoize_Type;                   // traversal/memoize.cpp: memoize_one_arg
extern PyTypeObject Partial_Type;                   // adaptation/partial.cpp: partial
extern PyTypeObject MethodInvoker_Type;             // hooks/methodinvoker.cpp: method_invoker
extern PyTypeObject Intercept_Type;                 // hooks/intercept.cpp: intercept
extern PyTypeObject Indexer_Type;                   // extraction/indexer.cpp: indexed
extern PyTypeObject Param_Type;                     // extraction/param.cpp: param
extern PyTypeObject PackCall_Type;                  // adaptation/packcall.cpp: pack_call
extern PyTypeObject ApplyList_Type;                 // adaptation/applylist.cpp: apply_list
extern PyTypeObject PositionalParam_Type;           // extraction/positionalparam.cpp: positional_param
extern PyTypeObject PositionalParamTransform_Type;  // arguments/positionalparamtransform.cpp: positional_param_transform
extern PyTypeObject TernaryPredicate_Type;          // branching/ternarypredicate.cpp: ternary_predicate
extern PyTypeObject IfThenElse_Type;                // branching/ifthenelse.cpp: if_then_else
extern PyTypeObject AnyArgs_Type;                   // arguments/anyargs.cpp: anyargs
extern PyTypeObject Walker_Type;                    // traversal/walker.cpp: walker
extern PyTypeObject Always_Type;                    // hooks/always.cpp: always
extern PyTypeObject SelfApply_Type;                 // composition/selfapply.cpp: selfapply
extern PyTypeObject Spread_Type;                    // fanout/usewith.cpp: spread
extern PyTypeObject Constantly_Type;                // hooks/constantly.cpp: constantly
extern PyTypeObject Either_Type;                    // fallback/either.cpp: either
extern PyTypeObject Compose2_Type;                  // composition/compose2.cpp: compose
extern PyTypeObject Vector_Type;                    // fanout/vector.cpp: juxt
extern PyTypeObject DeepWrap_Type;                  // composition/deepwrap.cpp: deepwrap
extern PyTypeObject WhenNotNone_Type;               // branching/whennotnone.cpp: when_not_none
extern PyTypeObject When_Type;                      // branching/whennot.cpp: when
extern PyTypeObject WhenNot_Type;                   // branching/whennot.cpp: when_not
extern PyTypeObject Lazy_Type;                      // adaptation/lazy.cpp: lazy
extern PyTypeObject ArityDispatch_Type;             // branching/aritydispatch.cpp: arity_dispatch
extern PyTypeObject CatchException_Type;            // hooks/catchexception.cpp: catch_exception

// PyType_Spec tables of the heap types, made into types at import.
extern PyType_Spec Repeatedly_Spec;                 // adaptation/repeatedly.cpp: repeatedly
extern PyType_Spec DropArgs_Spec;                   // arguments/dropargs.cpp: dropargs

// Hidden static types: readied, never bound; built by module functions.
extern PyTypeObject FirstOf_Type;                   // fallback/firstof.cpp
extern PyTypeObject InstanceTest_Type;              // predicates/instancetest.cpp
extern PyTypeObject CasePredicate_Type;             // branching/casepredicate.cpp

// The extension module's own import name.
inline constexpr char native_module[] = "_quandrel_functional_debug";

// Builders behind the module functions. Each returns a new reference or
// NULL with an exception set.
PyObject* firstof(PyObject* const* args, size_t nargs);        // fallback/firstof.cpp
PyObject* dispatch(PyObject* const* args, size_t nargs);       // branching/casepredicate.cpp
PyObject* instanceof(PyObject* cls);                           // predicates/instancetest.cpp
PyObject* instanceof_andnot(PyObject* cls, PyObject* andnot);  // predicates/instancetest.cpp
PyObject* instance_test(PyObject* cls);                        // predicates/instancetest.cpp
PyObject* notinstance_test(PyObject* cls);                     // predicates/instancetest.cpp

}  // namespace quandrel
