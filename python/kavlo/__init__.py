"""kavlo: read, edit and write PowerPoint .pptx files.

The document classes come from the compiled extension ``kavlo._kavlo``;
this package supplies what the extension hands back or raises: the
exception classes, :class:`Length` (with its unit helpers in
:mod:`kavlo.util`), :class:`kavlo.dml.color.RGBColor` and the enumerations
of :mod:`kavlo.enum`.

Importing ``kavlo`` does not load the extension.  Names that are not
defined here are looked up in ``kavlo._kavlo`` on first access, so the pure
Python parts stay usable when the extension is missing.
"""

import importlib as _importlib
import sys as _sys
import threading as _threading
from types import ModuleType as _ModuleType
from typing import TYPE_CHECKING as _TYPE_CHECKING, Any as _Any, List as _List

from kavlo.exceptions import (
    KavloError,
    PackageError,
    ReplacementCountError,
    StaleElementError,
    XmlError,
)
from kavlo.util import Length

__version__ = "0.1.0"

__all__ = [
    "KavloError",
    "PackageError",
    "XmlError",
    "StaleElementError",
    "ReplacementCountError",
    "Length",
]

_EXTENSION = "kavlo._kavlo"

if _TYPE_CHECKING:
    # Type checkers see the extension's classes here, as the lookup below
    # gives them at run time; the stubs in _kavlo.pyi describe them.
    from kavlo._kavlo import *  # noqa: F403

# Set while this thread is importing the extension through __getattr__, so
# that an attribute lookup made on kavlo during the extension's own
# initialisation fails plainly instead of starting the import again.
_loading = _threading.local()


def _extension() -> _ModuleType:
    if getattr(_loading, "active", False):
        raise ImportError(f"{_EXTENSION} is still being initialised")
    _loading.active = True
    try:
        return _importlib.import_module(_EXTENSION)
    finally:
        _loading.active = False


def __getattr__(name: str) -> _Any:
    # Called only for names not found in this module: forward them to
    # the compiled extension.  Dunder names are never forwarded, so probes
    # such as copy's or inspect's do not import the extension.
    if name.startswith("__") and name.endswith("__"):
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    try:
        extension = _extension()
    except ImportError as exc:
        raise AttributeError(
            f"module {__name__!r} has no attribute {name!r} "
            f"(the compiled extension {_EXTENSION} could not be imported: {exc})"
        ) from exc
    if name == "_kavlo":
        # `kavlo._kavlo` before the submodule was imported.
        return extension
    try:
        return getattr(extension, name)
    except AttributeError:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}") from None


def __dir__() -> _List[str]:
    # List the extension's public names only when it is already loaded;
    # dir() should not trigger the import.
    names = set(globals())
    extension = _sys.modules.get(_EXTENSION)
    if extension is not None:
        names.update(n for n in dir(extension) if not n.startswith("_"))
    return sorted(names)
