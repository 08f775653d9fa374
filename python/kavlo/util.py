"""Lengths and the unit helpers that build them.

Every length in a presentation is an integer number of EMU (English Metric
Units): 914400 per inch, 360000 per centimetre, 36000 per millimetre, 12700
per point and 127 per centipoint (hundredth of a point).  :class:`Length` is
an ``int`` holding EMU with read-only views in the other units; the helpers
:class:`Emu`, :class:`Inches`, :class:`Cm`, :class:`Mm`, :class:`Pt` and
:class:`Centipoints` take a value in their unit and round it to whole EMU::

    >>> Inches(1)
    Length(914400)
    >>> Pt(10.5).pt
    10.5
"""

from __future__ import annotations

import decimal
import fractions
import math
import numbers
import operator
from typing import Any, Union

__all__ = [
    "Length",
    "Emu",
    "Inches",
    "Cm",
    "Mm",
    "Pt",
    "Centipoints",
    "EMU_PER_INCH",
    "EMU_PER_CM",
    "EMU_PER_MM",
    "EMU_PER_PT",
    "EMU_PER_CENTIPOINT",
]

EMU_PER_INCH = 914400
EMU_PER_CM = 360000
EMU_PER_MM = 36000
EMU_PER_PT = 12700
EMU_PER_CENTIPOINT = 127

Number = Union[int, float, fractions.Fraction, decimal.Decimal]


def _restore_length(cls: type, emu: int) -> Length:
    # Unpickling target: rebuilds the exact class from its EMU value without
    # running the unit conversion of the subclass constructors again.
    return int.__new__(cls, emu)


class Length(int):
    """A length in EMU.

    ``Length(n)`` takes an integer EMU count; use the unit helpers to convert
    from other units.  Arithmetic gives plain ``int`` results, as it does for
    any ``int`` subclass.
    """

    __slots__ = ()

    def __new__(cls, emu: int) -> Length:
        if isinstance(emu, bool):
            raise TypeError("Length takes an integer number of EMU, got bool")
        try:
            value = operator.index(emu)
        except TypeError:
            raise TypeError(
                "Length takes an integer number of EMU, got "
                f"{type(emu).__name__}; use kavlo.util.Emu, Inches, Cm, Mm or Pt "
                "to convert other values"
            ) from None
        return int.__new__(cls, value)

    @property
    def emu(self) -> int:
        """The length in EMU, as a plain ``int``."""
        return int(self)

    @property
    def inches(self) -> float:
        """The length in inches."""
        return int(self) / EMU_PER_INCH

    @property
    def cm(self) -> float:
        """The length in centimetres."""
        return int(self) / EMU_PER_CM

    @property
    def mm(self) -> float:
        """The length in millimetres."""
        return int(self) / EMU_PER_MM

    @property
    def pt(self) -> float:
        """The length in points."""
        return int(self) / EMU_PER_PT

    @property
    def centipoints(self) -> int:
        """The length in hundredths of a point, rounded down."""
        return int(self) // EMU_PER_CENTIPOINT

    def __repr__(self) -> str:
        return f"Length({int(self)})"

    def __reduce__(self) -> tuple[Any, ...]:
        return (_restore_length, (type(self), int(self)))


def _exact(value: Any, unit: str) -> fractions.Fraction:
    """Return ``value`` as an exact fraction, refusing non-numbers and bool."""
    if isinstance(value, bool):
        raise TypeError(f"{unit} takes a number, got bool")
    if isinstance(value, numbers.Integral):
        return fractions.Fraction(int(value))
    if isinstance(value, numbers.Rational):
        return fractions.Fraction(int(value.numerator), int(value.denominator))
    if isinstance(value, (numbers.Real, decimal.Decimal)):
        if isinstance(value, decimal.Decimal):
            finite = value.is_finite()
        else:
            value = float(value)
            finite = math.isfinite(value)
        if not finite:
            raise ValueError(f"{unit} takes a finite number, got {value!r}")
        # Fraction of a float or Decimal is its exact value, so the only
        # rounding is the final one to whole EMU.
        return fractions.Fraction(value)
    raise TypeError(f"{unit} takes a number, got {type(value).__name__}")


def _round_half_away(q: fractions.Fraction) -> int:
    magnitude = math.floor(abs(q) + fractions.Fraction(1, 2))
    return -magnitude if q < 0 else magnitude


class _UnitLength(Length):
    """A Length built from a value in one unit, rounded to the nearest EMU.

    Halves round away from zero.  Subclasses set ``_emu_per_unit``.
    """

    __slots__ = ()
    _emu_per_unit: int = 1

    def __new__(cls, value: Number) -> "_UnitLength":
        emu = _round_half_away(_exact(value, cls.__name__) * cls._emu_per_unit)
        return int.__new__(cls, emu)


class Emu(_UnitLength):
    """A length given in EMU; a non-integral value is rounded to the nearest EMU."""

    __slots__ = ()
    _emu_per_unit = 1


class Inches(_UnitLength):
    """A length given in inches."""

    __slots__ = ()
    _emu_per_unit = EMU_PER_INCH


class Cm(_UnitLength):
    """A length given in centimetres."""

    __slots__ = ()
    _emu_per_unit = EMU_PER_CM


class Mm(_UnitLength):
    """A length given in millimetres."""

    __slots__ = ()
    _emu_per_unit = EMU_PER_MM


class Pt(_UnitLength):
    """A length given in points (1/72 inch)."""

    __slots__ = ()
    _emu_per_unit = EMU_PER_PT


class Centipoints(_UnitLength):
    """A length given in hundredths of a point."""

    __slots__ = ()
    _emu_per_unit = EMU_PER_CENTIPOINT
