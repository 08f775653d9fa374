"""A chart part with its own theme override or colour map draws its scheme
colours through them instead of the slide's theme and map."""
from __future__ import annotations

import pytest

from test_chart_drawing import FAMILIES, chart_deck, chart_part, chart_pixels, near
import decks

THEME_OVERRIDE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride"
CT_THEME_OVERRIDE = "application/vnd.openxmlformats-officedocument.themeOverride+xml"


def colour_scheme(accent1: str, accent2: str) -> str:
    slots = {"dk1": "000000", "lt1": "FFFFFF", "dk2": "1F497D", "lt2": "EEECE1", "accent1": accent1,
             "accent2": accent2, "accent3": "9BBB59", "accent4": "8064A2", "accent5": "4BACC6",
             "accent6": "F79646", "hlink": "0000FF", "folHlink": "800080"}
    inner = "".join(f'<a:{k}><a:srgbClr val="{v}"/></a:{k}>' for k, v in slots.items())
    return f'<a:clrScheme name="Own">{inner}</a:clrScheme>'


FONTS = ('<a:fontScheme name="Own"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>'
         '</a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
         '</a:fontScheme>')
FORMATS = ('<a:fmtScheme name="Own"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
           '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
           '</a:fillStyleLst><a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
           '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
           '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>'
           '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>'
           '</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>'
           '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
           '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme>')


def theme_override(schemes: str) -> bytes:
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<a:themeOverride xmlns:a="{decks.NS_A}">'
            f'{schemes}</a:themeOverride>').encode()


def colour_map(**changes: str) -> str:
    slots = {"bg1": "lt1", "tx1": "dk1", "bg2": "lt2", "tx2": "dk2", "accent1": "accent1", "accent2": "accent2",
             "accent3": "accent3", "accent4": "accent4", "accent5": "accent5", "accent6": "accent6",
             "hlink": "hlink", "folHlink": "folHlink"}
    slots.update(changes)
    return "<c:clrMapOvr " + " ".join(f'{k}="{v}"' for k, v in slots.items()) + "/>"


def bars_with(space_head: str = "") -> str:
    part = chart_part(FAMILIES["clustered bars"], legend=False)
    return part.replace("<c:chart>", space_head + "<c:chart>", 1)


RED, GREEN = (255, 0, 0), (0, 160, 0)


@pytest.mark.parametrize(
    "name, part, override, shown, absent",
    [
        ("whole override", bars_with(), theme_override(colour_scheme("FF0000", "00A000") + FONTS + FORMATS),
         [RED, GREEN], ["accent1", "accent2"]),
        ("colours alone, the rest the slide's", bars_with(), theme_override(colour_scheme("FF0000", "00A000")),
         [RED, GREEN], ["accent1", "accent2"]),
        ("colour map sends the accents elsewhere", bars_with(colour_map(accent1="accent6", accent2="accent5")), None,
         ["accent6", "accent5"], ["accent1", "accent2"]),
        ("an unreadable override is no override", bars_with(), b"<a:themeOverride",
         ["accent1", "accent2"], []),
    ],
)
def test_scheme_colours_resolve_through_the_charts_own_theme_and_map(name, part, override, shown, absent):
    targets = None
    if override is not None:
        targets = {"rId3": (THEME_OVERRIDE_REL, "ppt/theme/themeOverride1.xml", CT_THEME_OVERRIDE, override)}
    prs = chart_deck(part, chart_targets=targets)
    theme = prs.slide_master.theme.colors

    def rgb(colour):
        if isinstance(colour, tuple):
            return colour
        return tuple(bytes.fromhex(str(theme[colour])))

    pixels = chart_pixels(prs)
    for colour in shown:
        assert near(pixels, rgb(colour)), (name, colour)
    for colour in absent:
        assert not near(pixels, rgb(colour)), (name, colour)
