"""Exception classes raised by kavlo.

The compiled extension looks these classes up by name on the ``kavlo``
package when it raises an error, and calls each with its message (and, for
:class:`ReplacementCountError`, the two counts as well).
"""

from __future__ import annotations

import operator
from typing import Any

__all__ = [
    "KavloError",
    "PackageError",
    "XmlError",
    "StaleElementError",
    "ReplacementCountError",
]


class KavloError(Exception):
    """Base class of every error kavlo raises for a document problem.

    Argument errors use the built-in exceptions (``TypeError``,
    ``ValueError``, ``IndexError`` and so on) instead.
    """


class PackageError(KavloError):
    """The file is not a usable package: ZIP, content types, relationships or parts."""


class XmlError(KavloError):
    """A part's XML is malformed or breaks the structure the reader expects."""


class StaleElementError(KavloError):
    """An element object refers to something that an earlier edit removed or replaced."""


class ReplacementCountError(KavloError):
    """A text replacement made a different number of replacements than the caller expected.

    ``args`` holds all three constructor arguments (message, expected count,
    found count) so the instance pickles and copies faithfully, while
    ``str(error)`` shows the message alone.
    """

    expected: int
    found: int

    def __init__(self, message: str, expected: int, found: int) -> None:
        expected = operator.index(expected)
        found = operator.index(found)
        super().__init__(message, expected, found)
        self.expected = expected
        self.found = found

    @property
    def message(self) -> str:
        """The error message, without the counts."""
        return str(self.args[0]) if self.args else ""

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> tuple[Any, ...]:
        # Rebuild from the three constructor arguments, then restore any
        # attributes set after construction (the instance __dict__).
        return (
            type(self),
            (self.message, self.expected, self.found),
            dict(self.__dict__),
        )
