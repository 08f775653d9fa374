"""RGB colour values."""

from __future__ import annotations

import operator
from typing import Any

__all__ = ["RGBColor"]

_HEX_DIGITS = frozenset("0123456789abcdefABCDEF")


def _channel(value: Any, name: str) -> int:
    if isinstance(value, bool):
        raise TypeError(f"RGBColor channel {name} must be an int, got bool")
    try:
        channel = operator.index(value)
    except TypeError:
        raise TypeError(
            f"RGBColor channel {name} must be an int, got {type(value).__name__}"
        ) from None
    if not 0 <= channel <= 255:
        raise ValueError(f"RGBColor channel {name} must be from 0 to 255, got {channel}")
    return channel


class RGBColor(tuple[int, int, int]):
    """An sRGB colour: a tuple of three integer channels (red, green, blue), each 0 to 255.

    It stays a plain 3-tuple for every tuple operation, so it compares equal
    to (and hashes like) ``(r, g, b)`` and is accepted wherever a colour
    triple is.
    """

    __slots__ = ()

    def __new__(cls, r: int, g: int, b: int) -> RGBColor:
        return tuple.__new__(cls, (_channel(r, "r"), _channel(g, "g"), _channel(b, "b")))

    @classmethod
    def from_string(cls, text: str) -> RGBColor:
        """Build a colour from six hexadecimal digits, optionally preceded by one "#"."""
        if not isinstance(text, str):
            raise TypeError(f"RGBColor.from_string takes a str, got {type(text).__name__}")
        digits = text[1:] if text.startswith("#") else text
        if len(digits) != 6 or not _HEX_DIGITS.issuperset(digits):
            raise ValueError(
                "RGBColor.from_string needs six hexadecimal digits with an optional "
                f"leading '#', got {text!r}"
            )
        return cls(int(digits[0:2], 16), int(digits[2:4], 16), int(digits[4:6], 16))

    @property
    def r(self) -> int:
        """The red channel."""
        return int(self[0])

    @property
    def g(self) -> int:
        """The green channel."""
        return int(self[1])

    @property
    def b(self) -> int:
        """The blue channel."""
        return int(self[2])

    def __str__(self) -> str:
        return "{:02X}{:02X}{:02X}".format(*self)

    def __repr__(self) -> str:
        return "RGBColor(0x{:02x}, 0x{:02x}, 0x{:02x})".format(*self)

    def __getnewargs__(self) -> tuple[int, int, int]:
        # tuple's own version would pass one tuple argument; the constructor takes three.
        return (self[0], self[1], self[2])
