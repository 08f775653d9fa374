"""The DrawingML enumerations: the integer values and XML tokens the
formatting classes exchange with them."""
from __future__ import annotations

import pytest

from kavlo.enum import dml

PATTERN_TOKENS = (
    "pct5 pct10 pct20 pct25 pct30 pct40 pct50 pct60 pct70 pct75 pct80 pct90 dkHorz dkVert dkDnDiag dkUpDiag "
    "smCheck trellis ltHorz ltVert ltDnDiag ltUpDiag smGrid dotDmnd wdDnDiag wdUpDiag dashUpDiag dashDnDiag "
    "narVert narHorz dashVert dashHorz lgConfetti lgGrid horzBrick lgCheck smConfetti zigZag solidDmnd diagBrick "
    "openDmnd plaid sphere weave dotGrid divot shingle wave horz vert cross dnDiag upDiag diagCross"
).split()

TOKENS = {
    "MSO_FILL_TYPE": {1: "solidFill", 2: "pattFill", 3: "gradFill", 5: "noFill", 6: "blipFill"},
    "MSO_PATTERN_TYPE": {i + 1: token for i, token in enumerate(PATTERN_TOKENS)},
    "MSO_COLOR_TYPE": {1: "srgbClr", 2: "schemeClr", 102: "prstClr", 104: "sysClr"},
    "MSO_THEME_COLOR": {1: "dk1", 2: "lt1", 3: "dk2", 4: "lt2", 5: "accent1", 6: "accent2", 7: "accent3",
                        8: "accent4", 9: "accent5", 10: "accent6", 11: "hlink", 12: "folHlink", 13: "tx1",
                        14: "bg1", 15: "tx2", 16: "bg2"},
    "MSO_LINE_DASH_STYLE": {1: "solid", 2: "sysDash", 3: "sysDot", 4: "dash", 5: "dashDot", 6: "lgDashDotDot",
                            7: "lgDash", 8: "lgDashDot", 12: "sysDashDot", 13: "dot", 14: "sysDashDotDot"},
    "MSO_ARROWHEAD_STYLE": {1: "none", 2: "triangle", 3: "arrow", 4: "stealth", 5: "diamond", 6: "oval"},
    "MSO_ARROWHEAD_WIDTH": {1: "sm", 2: "med", 3: "lg"},
    "MSO_ARROWHEAD_LENGTH": {1: "sm", 2: "med", 3: "lg"},
}


@pytest.mark.parametrize("name", sorted(TOKENS))
def test_values_and_tokens(name):
    cls = getattr(dml, name)
    for value, token in TOKENS[name].items():
        member = cls(value)
        assert member == value and member.to_xml() == token
        assert cls.from_xml(token) is member
    with pytest.raises(ValueError):
        cls(999)


def test_names_the_formatting_classes_rely_on():
    assert dml.MSO_ARROWHEAD_STYLE.NONE == 1
    assert dml.MSO_LINE_DASH_STYLE.DASH_STYLE_MIXED < 0
    assert dml.MSO_THEME_COLOR.NOT_THEME_COLOR == 0
    assert dml.MSO_PATTERN_TYPE(48).name == "WAVE" and dml.MSO_PATTERN_TYPE(54).name == "DIAGONAL_CROSS"
