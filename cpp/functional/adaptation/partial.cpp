// partial(func, *args, required=None): func called with the bound arguments
// followed by the call's own, assembled in call-local storage.
#include "arguments.hpp"
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <climits>
#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Partial {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    PyObject* dict;     // instance attributes, made on first assignment (owned)
    FastCall function;  // the wrapped callable (owned)
    int required;       // -1 append the call's arguments; 0 ignore them; N > 0 total count
    // Calls of this instance under way, and the bound arguments replaced
    // meanwhile (a list, owned): a running call may still use them.
    Py_ssize_t running;
    PyObject* retired;
    // A bound method as `function`: its own function and self (borrowed:
    // the method owns them and never changes), so that a call puts self in
    // the argument array it builds anyway instead of going through the
    // method. Empty and NULL for any other callable.
    FastCall method_function;
    PyObject* method_self;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
    // followed by Py_SIZE(self) bound arguments `args` (owned)
};

static_assert(std::is_standard_layout_v<Partial>);

namespace partial {

Partial* cast(PyObject* op) { return reinterpret_cast<Partial*>(op); }
PyObject** bound(PyObject* op) { return trailing<PyObject*>(cast(op)); }

// The retired values, released once no call runs: taken in the critical
// section where item assignment retires them, and only while the count is
// still zero (a call that started since may use what was retired after it).
void release_retired(Partial* self) {
    PyObject* retired = nullptr;
    {
        compat::CriticalSection section(reinterpret_cast<PyObject*>(self));
        if (compat::load_shared(self->running) == 0) {
            retired = self->retired;
            compat::store_shared(self->retired, static_cast<PyObject*>(nullptr));
        }
    }
    Py_XDECREF(retired);
}

// Keeps what item assignment replaces alive until the last running call of
// the instance returns. Without the GIL the count is atomic, and a call
// counts itself before it reads the bound arguments while an assignment
// stores before it reads the count (all four in one order): either the call
// reads the new value, or the assignment sees the call and retires the old
// one. There, a call of an instance that never changed counts nothing:
// what it reads is kept (Kept) unless the instance changed meanwhile, seen
// once they are read (`recount`); then it counts itself and reads again.
class Running {
public:
    explicit Running(Partial* self) noexcept : self_(self) {
        if (!compat::free_threaded || !unchanged(self)) {
            count();
        }
    }
    ~Running() {
        if (counted_ && compat::add_shared(self_->running, -1) == 0
            && compat::load_shared(self_->retired) != nullptr) {
            release_retired(self_);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Whether what was read before must be read again.
    [[nodiscard]] bool recount() noexcept {
        if (!compat::free_threaded || counted_ || unchanged(self_)) {
            return false;
        }
        count();
        return true;
    }

private:
    void count() noexcept {
        compat::add_shared(self_->running, 1);
        counted_ = true;
    }

    Partial* self_;
    bool counted_ = false;
};

// The bound arguments into a call's array: without the GIL, where item
// assignment stores them meanwhile, loads in the order Running needs.
PyObject** copy_bound(PyObject** to, PyObject* const* from, Py_ssize_t n) noexcept {
    if constexpr (compat::free_threaded) {
        for (Py_ssize_t i = 0; i < n; ++i) {
            to[i] = compat::load_ordered(from[i]);
        }
        return to + n;
    }
    return copy_arguments(to, from, n);
}

PyObject* wrong_count(Partial* self, Py_ssize_t total) {
    PyErr_Format(PyExc_TypeError,
                 "partial() requires %d arguments (bound and passed together), got %zd",
                 self->required, total);
    return nullptr;
}

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Partial* self = cast(op);
    if (self->function.callable == nullptr) {
        return uninitialized(op);
    }
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Py_ssize_t n = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    Py_ssize_t nbound = Py_SIZE(op);
    Running running(self);
    if (n == 0 || self->required == 0) {
        // The bound arguments alone, still copied: the callee reads the
        // array it is given, and item assignment may replace an entry of
        // the instance's own while the call runs.
        nargs = n = 0;  // the call's arguments are ignored
        kwnames = nullptr;
    } else {
        if (self->required > 0 && self->required != nbound + n) {
            return wrong_count(self, nbound + n);
        }
        if (nbound == 1 && self->method_self == nullptr) {
            PyObject* first = compat::load_ordered(bound(op)[0]);
            if (running.recount()) {
                first = compat::load_ordered(bound(op)[0]);
            }
            return call_prepending(self->function, first, args, nargsf, kwnames);
        }
    }
    Py_ssize_t prefix = self->method_self != nullptr ? 1 : 0;
    ArgumentArray<> buffer(static_cast<size_t>(prefix + nbound + n) + 1);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    if (prefix != 0) {
        slots[0] = self->method_self;
    }
    copy_arguments(copy_bound(slots + prefix, bound(op), nbound), args, n);
    if (running.recount()) {
        copy_bound(slots + prefix, bound(op), nbound);
    }
    const FastCall& target = prefix != 0 ? self->method_function : self->function;
    size_t positional = static_cast<size_t>(prefix + nbound + nargs);
    return target(slots, positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
}

constexpr char where[] = " while calling partial";
constexpr auto vectorcall = guarded<where, call>;

// -1 when absent; otherwise 0 <= required <= INT_MAX, or -2 with an error.
int parse_required(PyObject* kwds) {
    Ref held;
    int given = keyword_argument(kwds, "required", held);
    if (given <= 0) {
        return given == 0 ? -1 : -2;
    }
    PyObject* value = held.get();
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "required parameter: %S wasn't int", value);
        return -2;
    }
    long required = PyLong_AsLong(value);
    if (required < 0) {
        PyErr_Clear();  // an OverflowError becomes the message below
        PyErr_Format(PyExc_TypeError, "required parameter: %S must be >= 0", value);
        return -2;
    }
    if (required > INT_MAX) {
        PyErr_Format(PyExc_TypeError, "required parameter: %S must be at most %d", value,
                     INT_MAX);
        return -2;
    }
    return static_cast<int>(required);
}

// An instance over args[0] (the function) and the rest (bound); n >= 1.
PyObject* make(PyTypeObject* type, PyObject* const* args, Py_ssize_t n, int required) {
    PyObject* op = Partial_Type.tp_alloc(type, n - 1);
    if (op == nullptr) {
        return nullptr;
    }
    Partial* self = cast(op);
    PyObject* function = args[0];
    self->function = FastCall::any(Py_NewRef(function));
    if (PyMethod_Check(function)) {
        self->method_function = FastCall::any(PyMethod_GET_FUNCTION(function));
        self->method_self = PyMethod_GET_SELF(function);
    }
    store_all(bound(op), args + 1, n - 1);
    self->required = required;
    set_entry(self->vectorcall, vectorcall);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) {
        PyErr_SetString(PyExc_TypeError, "partial requires at least one positional argument");
        return nullptr;
    }
    int required = parse_required(kwds);
    if (required == -2 || warn_ignored_keywords("partial", kwds, "required") < 0) {
        return nullptr;
    }
    return make(type, &PyTuple_GET_ITEM(args, 0), n, required);
}

// Keywords (`required`) take the generic path, which parses them.
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
        return generic_construct(reinterpret_cast<PyObject*>(&Partial_Type), args,
                                 static_cast<size_t>(nargs), kwnames);
    }
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError, "partial requires at least one positional argument");
        return nullptr;
    }
    return make(&Partial_Type, args, nargs, -1);
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Partial* self = cast(op);
    Py_VISIT(self->function.callable);
    if (int failed = visit_all(bound(op), Py_SIZE(op), visit, arg)) {
        return failed;
    }
    Py_VISIT(self->retired);
    Py_VISIT(self->dict);
    Py_VISIT(kept_object(self));
    return 0;
}

int clear(PyObject* op) {
    Partial* self = cast(op);
    Py_CLEAR(self->function.callable);
    clear_all(bound(op), Py_SIZE(op));
    Py_CLEAR(self->retired);
    Py_CLEAR(self->dict);
    clear_kept(self);
    return 0;
}

// Item access to the bound arguments --------------------------------------

int normalize_index(PyObject* op, Py_ssize_t i, Py_ssize_t* index) {
    if (i < 0 || i >= Py_SIZE(op)) {
        PyErr_SetString(PyExc_IndexError, "partial index out of range");
        return -1;
    }
    *index = i;
    return 0;
}

Py_ssize_t length(PyObject* op) { return Py_SIZE(op); }

PyObject* item(PyObject* op, Py_ssize_t i) {
    Py_ssize_t index;
    if (normalize_index(op, i, &index) < 0) {
        return nullptr;
    }
    PyObject* value = read_held(op, bound(op)[index]);
    if (value == nullptr) {  // emptied by the collector
        return uninitialized(op);
    }
    return value;
}

int ass_item(PyObject* op, Py_ssize_t i, PyObject* value) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_TypeError, "partial does not support item deletion");
        return -1;
    }
    Py_ssize_t index;
    if (normalize_index(op, i, &index) < 0) {
        return -1;
    }
    Partial* self = cast(op);
    PyObject** slot = &bound(op)[index];
    if (compat::free_threaded && unchanged(self) && keep_held(self, nullptr) < 0) {
        return -1;
    }
    // A list for the retired values, made before the critical section: the
    // allocation may run the collector, and with it code.
    Ref fresh;
    if (compat::load_shared(self->retired) == nullptr) {
        fresh = Ref::steal(PyList_New(0));
        if (!fresh) {
            return -1;
        }
    }
    PyObject* old;
    {
        compat::CriticalSection section(op);
        old = compat::exchange_ordered(*slot, Py_NewRef(value));
        if (compat::load_ordered(self->running) > 0 && old != nullptr) {
            // A running call may still use the old value: keep it until it ends.
            if (self->retired == nullptr) {
                // Released by a call that ended since it was looked at: made
                // here, the rare time.
                compat::store_shared(self->retired, fresh ? fresh.release() : PyList_New(0));
            }
            if (self->retired == nullptr || PyList_Append(self->retired, old) < 0) {
                // Not kept: the old value stays in place, the new one goes.
                PyObject* refused = *slot;
                compat::store_shared(*slot, old);
                old = refused;
                value = nullptr;
            }
        }
    }
    Py_XDECREF(old);
    return value != nullptr ? 0 : -1;
}

PyObject* repr(PyObject* op) {
    return repr_bound("quandrel.functional.partial(%S)", op, cast(op)->function.callable, bound(op),
                      Py_SIZE(op));
}

PySequenceMethods sequence_methods = {
    .sq_length = length,
    .sq_item = item,
    .sq_ass_item = ass_item,
};

constexpr char doc[] =
    "partial(func, *args, required=None)\n--\n\n"
    "Create a partial application of a function with fixed arguments.\n\n"
    "Similar to functools.partial, but calls through vectorcall and joins the\n"
    "stored and the new arguments on the stack for minimal overhead.\n\n"
    "Args:\n"
    "    func: The callable to wrap.\n"
    "    *args: Positional arguments placed before the arguments of each call.\n"
    "    required: 0 calls func with the stored arguments only, ignoring the\n"
    "        call's; N > 0 requires the stored and passed arguments together\n"
    "        to number exactly N; left out, the call's arguments are appended.\n\n"
    "Returns:\n"
    "    A callable that prepends the stored arguments to any new ones.\n\n"
    "Example:\n"
    "    >>> add = lambda a, b: a + b\n"
    "    >>> add5 = partial(add, 5)\n"
    "    >>> add5(3)\n"
    "    8\n"
    "    >>> partial(divmod, 7)(2)  # divmod(7, 2): the stored arguments first\n"
    "    (3, 1)";

// `required` has no positional form: given, it is passed as a keyword.
PyObject* recipe(PyObject* op) {
    Partial* self = cast(op);
    Py_ssize_t n = Py_SIZE(op);
    pickling::Rebuild rebuild(op, n + 1);
    rebuild << self->function;
    rebuild.all(bound(op), n);
    if (self->required < 0) {
        return rebuild.by_type();
    }
    Ref keywords = Ref::steal(Py_BuildValue("{s:i}", "required", self->required));
    return keywords ? rebuild.by_type(keywords.get()) : nullptr;
}

}  // namespace partial

constinit PyTypeObject Partial_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.partial",
    .tp_basicsize = sizeof(Partial),
    .tp_itemsize = sizeof(PyObject*),
    .tp_dealloc = dealloc<partial::clear>,
    .tp_vectorcall_offset = offsetof(Partial, vectorcall),
    .tp_repr = partial::repr,
    .tp_as_sequence = &partial::sequence_methods,
    .tp_call = PyVectorcall_Call,
    .tp_str = partial::repr,
    .tp_getattro = forwarding::getattro<Partial, &Partial::function>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .tp_doc = partial::doc,
    .tp_traverse = partial::traverse,
    .tp_clear = partial::clear,
    .tp_methods = pickling::methods<partial::recipe>,
    .tp_descr_get = descr_get,
    .tp_dictoffset = offsetof(Partial, dict),
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = partial::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Partial_Type, partial::build>,
};

}  // namespace quandrel
