"""Text enumerations: auto-size, anchoring, alignment and underline kinds.

Each class here is a :class:`kavlo.enum.BaseEnum` named as Office names it.
Members carry the token that stands for them in DrawingML where there is one.
"""

from __future__ import annotations

from kavlo.enum import BaseEnum

__all__ = [
    "MSO_ANCHOR",
    "MSO_AUTO_SIZE",
    "MSO_TEXT_UNDERLINE_TYPE",
    "MSO_UNDERLINE",
    "MSO_VERTICAL_ANCHOR",
    "PP_ALIGN",
    "PP_PARAGRAPH_ALIGNMENT",
]


class MSO_AUTO_SIZE(BaseEnum):
    """How a text frame and its text fit each other."""

    MIXED = (-2, None, "A mix of settings in a selection.")
    NONE = (0, "noAutofit", "Neither the shape nor the text changes size.")
    SHAPE_TO_FIT_TEXT = (1, "spAutoFit", "The shape grows or shrinks to fit its text.")
    TEXT_TO_FIT_SHAPE = (2, "normAutofit", "The text shrinks to fit the shape.")


class MSO_VERTICAL_ANCHOR(BaseEnum):
    """Where text sits vertically in its frame."""

    MIXED = (-2, None, "A mix of settings in a selection.")
    TOP = (1, "t", "Text is anchored at the top of the frame.")
    MIDDLE = (3, "ctr", "Text is centred vertically.")
    BOTTOM = (4, "b", "Text is anchored at the bottom of the frame.")
    JUSTIFIED = (6, "just", "Lines are spread to fill the frame's height.")
    DISTRIBUTED = (7, "dist", "Lines are distributed over the frame's height.")


MSO_ANCHOR = MSO_VERTICAL_ANCHOR


class PP_PARAGRAPH_ALIGNMENT(BaseEnum):
    """Horizontal alignment of a paragraph."""

    MIXED = (-2, None, "A mix of settings in a selection.")
    LEFT = (1, "l", "Aligned at the left.")
    CENTER = (2, "ctr", "Centred.")
    RIGHT = (3, "r", "Aligned at the right.")
    JUSTIFY = (4, "just", "Justified on both sides.")
    DISTRIBUTE = (5, "dist", "Characters are spread over the whole line.")
    THAI_DISTRIBUTE = (6, "thaiDist", "Distributed the Thai way.")
    JUSTIFY_LOW = (7, "justLow", "Justified with a low justification for Kashida.")


PP_ALIGN = PP_PARAGRAPH_ALIGNMENT


class MSO_TEXT_UNDERLINE_TYPE(BaseEnum):
    """The kind of a text underline."""

    MIXED = (-2, None, "A mix of settings in a selection.")
    NONE = (0, "none", "No underline.")
    WORDS = (1, "words", "Words only, not the spaces between them.")
    SINGLE_LINE = (2, "sng", "A single line.")
    DOUBLE_LINE = (3, "dbl", "A double line.")
    HEAVY_LINE = (4, "heavy", "A heavy line.")
    DOTTED_LINE = (5, "dotted", "A dotted line.")
    DOTTED_HEAVY_LINE = (6, "dottedHeavy", "A heavy dotted line.")
    DASH_LINE = (7, "dash", "A dashed line.")
    DASH_HEAVY_LINE = (8, "dashHeavy", "A heavy dashed line.")
    DASH_LONG_LINE = (9, "dashLong", "A long-dashed line.")
    DASH_LONG_HEAVY_LINE = (10, "dashLongHeavy", "A heavy long-dashed line.")
    DOT_DASH_LINE = (11, "dotDash", "A dot-dash line.")
    DOT_DASH_HEAVY_LINE = (12, "dotDashHeavy", "A heavy dot-dash line.")
    DOT_DOT_DASH_LINE = (13, "dotDotDash", "A dot-dot-dash line.")
    DOT_DOT_DASH_HEAVY_LINE = (14, "dotDotDashHeavy", "A heavy dot-dot-dash line.")
    WAVY_LINE = (15, "wavy", "A wavy line.")
    WAVY_HEAVY_LINE = (16, "wavyHeavy", "A heavy wavy line.")
    WAVY_DOUBLE_LINE = (17, "wavyDbl", "A double wavy line.")


MSO_UNDERLINE = MSO_TEXT_UNDERLINE_TYPE
