"""Enumerations named after Office's (``MSO_...``, ``PP_...``).

Each enumeration is a subclass of :class:`BaseEnum`, an ``IntEnum`` whose
members may also carry the token that stands for them in the XML and a
short description.  A member is declared with its integer value alone, or
with a tuple ``(value, xml_value)`` or ``(value, xml_value, description)``::

    class MSO_EXAMPLE(BaseEnum):
        NONE = 0
        TOP = (1, "t", "Anchored at the top.")

    MSO_EXAMPLE(1) is MSO_EXAMPLE.TOP
    MSO_EXAMPLE.from_xml("t") is MSO_EXAMPLE.TOP
    MSO_EXAMPLE.TOP.to_xml() == "t"
    str(MSO_EXAMPLE.TOP) == "TOP (1)"

The enumerations themselves live in the submodules ``kavlo.enum.dml``,
``kavlo.enum.text``, ``kavlo.enum.shapes``, ``kavlo.enum.chart`` and
``kavlo.enum.lang``.
"""

from __future__ import annotations

import enum
from typing import Any, Dict, Optional, Type, TypeVar

__all__ = ["BaseEnum"]

_E = TypeVar("_E", bound="BaseEnum")

# Per enumeration class: xml token -> member, built on first use.  Kept
# outside the classes so it never looks like a member to the Enum machinery.
_XML_MAPS: Dict[type, Dict[str, Any]] = {}


class BaseEnum(enum.IntEnum):
    """Base of kavlo's enumerations: an ``IntEnum`` with an optional XML token per member."""

    xml_value: Optional[str]
    description: str

    def __new__(
        cls, value: int, xml_value: Optional[str] = None, description: str = ""
    ) -> BaseEnum:
        member = int.__new__(cls, value)
        member._value_ = value
        member.xml_value = xml_value
        member.description = description
        return member

    def __str__(self) -> str:
        return f"{self.name} ({self.value})"

    @classmethod
    def _xml_map(cls: Type[_E]) -> Dict[str, _E]:
        mapping = _XML_MAPS.get(cls)
        if mapping is None:
            mapping = {}
            # Iterating a class skips aliases, so the first member declared
            # with a token wins when two share it.
            for member in cls:
                if member.xml_value is not None:
                    mapping.setdefault(member.xml_value, member)
            _XML_MAPS[cls] = mapping
        return mapping

    @classmethod
    def from_xml(cls: Type[_E], text: str) -> _E:
        """Return the member whose XML token is ``text`` (matched exactly).

        Raises ``ValueError`` when no member has that token.
        """
        if not isinstance(text, str):
            raise TypeError(f"{cls.__name__}.from_xml takes a str, got {type(text).__name__}")
        try:
            return cls._xml_map()[text]
        except KeyError:
            raise ValueError(f"{cls.__name__} has no member for XML value {text!r}") from None

    def to_xml(self) -> str:
        """Return the member's XML token; ``ValueError`` when it has none."""
        if self.xml_value is None:
            raise ValueError(f"{type(self).__name__}.{self.name} has no XML value")
        return self.xml_value
