"""DrawingML enumerations: fills, colours, lines and arrowheads.

Each class here is a :class:`kavlo.enum.BaseEnum` named as Office names it.
Members that stand for an XML token carry it (``member.to_xml()``).
"""

from __future__ import annotations

from kavlo.enum import BaseEnum

__all__ = [
    "MSO_ARROWHEAD_LENGTH",
    "MSO_ARROWHEAD_STYLE",
    "MSO_ARROWHEAD_WIDTH",
    "MSO_COLOR_TYPE",
    "MSO_FILL",
    "MSO_FILL_TYPE",
    "MSO_LINE",
    "MSO_LINE_DASH_STYLE",
    "MSO_PATTERN",
    "MSO_PATTERN_TYPE",
    "MSO_THEME_COLOR",
    "MSO_THEME_COLOR_INDEX",
]


class MSO_FILL_TYPE(BaseEnum):
    """The kind of a fill."""

    MIXED = -2
    SOLID = (1, "solidFill", "A solid colour.")
    PATTERNED = (2, "pattFill", "A two-colour preset pattern.")
    GRADIENT = (3, "gradFill", "A gradient between colour stops.")
    TEXTURED = (4, None, "A tiled texture.")
    BACKGROUND = (5, "noFill", "No fill: what lies behind shows through.")
    PICTURE = (6, "blipFill", "An image.")
    GROUP = (101, "grpFill", "The fill of the enclosing group.")


MSO_FILL = MSO_FILL_TYPE


class MSO_PATTERN_TYPE(BaseEnum):
    """The 54 preset patterns of a pattern fill."""

    MIXED = -2
    PERCENT_5 = (1, "pct5")
    PERCENT_10 = (2, "pct10")
    PERCENT_20 = (3, "pct20")
    PERCENT_25 = (4, "pct25")
    PERCENT_30 = (5, "pct30")
    PERCENT_40 = (6, "pct40")
    PERCENT_50 = (7, "pct50")
    PERCENT_60 = (8, "pct60")
    PERCENT_70 = (9, "pct70")
    PERCENT_75 = (10, "pct75")
    PERCENT_80 = (11, "pct80")
    PERCENT_90 = (12, "pct90")
    DARK_HORIZONTAL = (13, "dkHorz")
    DARK_VERTICAL = (14, "dkVert")
    DARK_DOWNWARD_DIAGONAL = (15, "dkDnDiag")
    DARK_UPWARD_DIAGONAL = (16, "dkUpDiag")
    SMALL_CHECKER_BOARD = (17, "smCheck")
    TRELLIS = (18, "trellis")
    LIGHT_HORIZONTAL = (19, "ltHorz")
    LIGHT_VERTICAL = (20, "ltVert")
    LIGHT_DOWNWARD_DIAGONAL = (21, "ltDnDiag")
    LIGHT_UPWARD_DIAGONAL = (22, "ltUpDiag")
    SMALL_GRID = (23, "smGrid")
    DOTTED_DIAMOND = (24, "dotDmnd")
    WIDE_DOWNWARD_DIAGONAL = (25, "wdDnDiag")
    WIDE_UPWARD_DIAGONAL = (26, "wdUpDiag")
    DASHED_UPWARD_DIAGONAL = (27, "dashUpDiag")
    DASHED_DOWNWARD_DIAGONAL = (28, "dashDnDiag")
    NARROW_VERTICAL = (29, "narVert")
    NARROW_HORIZONTAL = (30, "narHorz")
    DASHED_VERTICAL = (31, "dashVert")
    DASHED_HORIZONTAL = (32, "dashHorz")
    LARGE_CONFETTI = (33, "lgConfetti")
    LARGE_GRID = (34, "lgGrid")
    HORIZONTAL_BRICK = (35, "horzBrick")
    LARGE_CHECKER_BOARD = (36, "lgCheck")
    SMALL_CONFETTI = (37, "smConfetti")
    ZIG_ZAG = (38, "zigZag")
    SOLID_DIAMOND = (39, "solidDmnd")
    DIAGONAL_BRICK = (40, "diagBrick")
    OUTLINED_DIAMOND = (41, "openDmnd")
    PLAID = (42, "plaid")
    SPHERE = (43, "sphere")
    WEAVE = (44, "weave")
    DOTTED_GRID = (45, "dotGrid")
    DIVOT = (46, "divot")
    SHINGLE = (47, "shingle")
    WAVE = (48, "wave")
    HORIZONTAL = (49, "horz")
    VERTICAL = (50, "vert")
    CROSS = (51, "cross")
    DOWNWARD_DIAGONAL = (52, "dnDiag")
    UPWARD_DIAGONAL = (53, "upDiag")
    DIAGONAL_CROSS = (54, "diagCross")


MSO_PATTERN = MSO_PATTERN_TYPE


class MSO_COLOR_TYPE(BaseEnum):
    """The kind of a colour."""

    RGB = (1, "srgbClr", "Three 8-bit channels.")
    SCHEME = (2, "schemeClr", "A slot of the theme's colour scheme.")
    HSL = (101, "hslClr", "Hue, saturation and luminance.")
    PRESET = (102, "prstClr", "A named preset colour.")
    SCRGB = (103, "scrgbClr", "Linear RGB percentages.")
    SYSTEM = (104, "sysClr", "A colour of the operating system.")


class MSO_THEME_COLOR_INDEX(BaseEnum):
    """The slots of a theme's colour scheme."""

    NOT_THEME_COLOR = (0, None, "Not a theme colour.")
    MIXED = -2
    DARK_1 = (1, "dk1")
    LIGHT_1 = (2, "lt1")
    DARK_2 = (3, "dk2")
    LIGHT_2 = (4, "lt2")
    ACCENT_1 = (5, "accent1")
    ACCENT_2 = (6, "accent2")
    ACCENT_3 = (7, "accent3")
    ACCENT_4 = (8, "accent4")
    ACCENT_5 = (9, "accent5")
    ACCENT_6 = (10, "accent6")
    HYPERLINK = (11, "hlink")
    FOLLOWED_HYPERLINK = (12, "folHlink")
    TEXT_1 = (13, "tx1")
    BACKGROUND_1 = (14, "bg1")
    TEXT_2 = (15, "tx2")
    BACKGROUND_2 = (16, "bg2")


MSO_THEME_COLOR = MSO_THEME_COLOR_INDEX


class MSO_LINE_DASH_STYLE(BaseEnum):
    """The preset dashes of a line."""

    DASH_STYLE_MIXED = -2
    SOLID = (1, "solid")
    SQUARE_DOT = (2, "sysDash")
    ROUND_DOT = (3, "sysDot")
    DASH = (4, "dash")
    DASH_DOT = (5, "dashDot")
    DASH_DOT_DOT = (6, "lgDashDotDot")
    LONG_DASH = (7, "lgDash")
    LONG_DASH_DOT = (8, "lgDashDot")
    LONG_DASH_DOT_DOT = (9, None)
    SYSTEM_DASH = (10, None)
    SYSTEM_DOT = (11, None)
    SYSTEM_DASH_DOT = (12, "sysDashDot")
    DOT = (13, "dot")
    SYSTEM_DASH_DOT_DOT = (14, "sysDashDotDot")


MSO_LINE = MSO_LINE_DASH_STYLE


class MSO_ARROWHEAD_STYLE(BaseEnum):
    """The shape drawn at one end of a line."""

    MIXED = -2
    NONE = (1, "none", "No line end.")
    TRIANGLE = (2, "triangle")
    OPEN = (3, "arrow")
    STEALTH = (4, "stealth")
    DIAMOND = (5, "diamond")
    OVAL = (6, "oval")


class MSO_ARROWHEAD_WIDTH(BaseEnum):
    """The width of a line end."""

    MIXED = -2
    NARROW = (1, "sm")
    MEDIUM = (2, "med")
    WIDE = (3, "lg")


class MSO_ARROWHEAD_LENGTH(BaseEnum):
    """The length of a line end."""

    MIXED = -2
    SHORT = (1, "sm")
    MEDIUM = (2, "med")
    LONG = (3, "lg")
