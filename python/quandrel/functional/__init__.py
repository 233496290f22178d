"""Fast functional-programming building blocks, as native vectorcall types.

The documented way in: ``import quandrel.functional as qf``. Every public
attribute of the extension module ``_quandrel_functional_debug`` is here under
the same name, and is the same object: ``qf.compose`` is the extension's own
type, so pickle and help() find the types where their ``__module__`` says.

    >>> import quandrel.functional as qf
    >>> import _quandrel_functional_debug
    >>> qf.compose is _quandrel_functional_debug.compose
    True
    >>> qf.compose.__module__, 'compose' in qf.__all__
    ('quandrel.functional', True)
"""
import _quandrel_functional_debug as _native
from _quandrel_functional_debug import *  # noqa: F403

from ._version import __version__

__all__ = sorted(name for name in vars(_native) if not name.startswith("_"))

del _native
