// positional_param(index): the positional argument at `index`; keywords
// are ignored.
#include "constructor.hpp"
#include "pickling.hpp"
#include "registry.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Picks one positional argument out of a call and returns a new reference to it. An instance is
// filled by build or by init, and both end in setup, which refuses a negative index before storing
// anything. A call then needs only an upper bound check against the positional count, because no
// negative index gets past setup. The repr and the pickling recipe read the same field, which is
// the whole state besides the call entry.
struct PositionalParam {
    PyObject_HEAD
    int index;  // >= 0
    vectorcallfunc vectorcall;
};

static_assert(std::is_standard_layout_v<PositionalParam>);

namespace positional_param {

PositionalParam* cast(PyObject* op) { return reinterpret_cast<PositionalParam*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject*) {
    int index = compat::load_shared(cast(op)->index);  // __init__ may store another meanwhile
    // NARGS strips the flag bit that may be set in nargsf. Keyword values follow the positional
    // ones in args, so this count is what keeps them out: with index 1, a call ('a', key='x') has
    // p = 1 and raises, although args[1] holds 'x'.
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    if (index < p) {
        return Py_NewRef(args[index]);
    }
    // Counted in Py_ssize_t: index + 1 overflows an int at INT_MAX.
    PyErr_Format(PyExc_IndexError,
                 "positional_param(%d): expected at least %zd positional args, got %zd", index,
                 static_cast<Py_ssize_t>(index) + 1, p);
    return nullptr;
}

// The range check comes before any store, so a refused second __init__ leaves the earlier index in
// force. The entry is set after the index, so it is never installed ahead of the value it reads.
int setup(PyObject* op, int index) {
    if (index < 0) {
        PyErr_SetString(PyExc_ValueError, "positional_param index must be >= 0");
        return -1;
    }
    PositionalParam* self = cast(op);
    compat::store_shared(self->index, index);
    set_entry(self->vectorcall, call);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("index");
    int index;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&:positional_param", keywords.names,
                                     converter<int, convert_int>, &index)) {
        return -1;
    }
    return setup(op, index);
}

constexpr Signature<1> signature{"positional_param", {"index"}, 1};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    int index = 0;
    // The position is ignored because the signature has a single parameter.
    if (parse_arguments(signature, args, nargs, kwnames, [&](size_t, PyObject* value) {
            return convert_int(value, &index);
        }) < 0) {
        return nullptr;
    }
    // The Ref owns the new object until release, so a refusal in setup drops it instead of leaking
    // it.
    Ref op = Ref::steal(PyType_GenericAlloc(&PositionalParam_Type, 0));
    if (!op || setup(op.get(), index) < 0) {
        return nullptr;
    }
    return op.release();
}

PyObject* repr(PyObject* op) {
    return PyUnicode_FromFormat("quandrel.functional.positional_param(%d)",
                                compat::load_shared(cast(op)->index));
}

PyGetSetDef getset[] = {
    int_field<&PositionalParam::index>("index", "Positional index."),
    {nullptr},  // sentinel
};

// No signature section: the first line is read as prose.
constexpr char doc[] =
    "positional_param(index) -> callable\n\n"
    "Extract a positional argument by index. Ignores kwargs.\n\n"
    "Raises IndexError if fewer positional args than needed; a negative\n"
    "index is refused.\n\n"
    "Example:\n"
    "    >>> second = positional_param(1)\n"
    "    >>> second('a', 'b', 'c', key='ignored')\n"
    "    'b'";

// One argument is enough to rebuild the instance, as the constructor takes nothing but the index.
PyObject* recipe(PyObject* op) {
    return pickling::Rebuild(op, 1).number(compat::load_shared(cast(op)->index)).by_type();
}

}  // namespace positional_param

constinit PyTypeObject PositionalParam_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.positional_param",
    .tp_basicsize = sizeof(PositionalParam),
    .tp_vectorcall_offset = offsetof(PositionalParam, vectorcall),
    .tp_repr = positional_param::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = positional_param::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = positional_param::doc,
    .tp_methods = pickling::methods<positional_param::recipe>,
    .tp_getset = positional_param::getset,
    .tp_init = positional_param::init,
    .tp_new = PyType_GenericNew,
    .tp_vectorcall = constructor<&PositionalParam_Type, positional_param::build>,
};

}  // namespace quandrel
