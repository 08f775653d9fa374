"""Tests of the pure-Python parts of the kavlo package.

None of these needs the compiled extension; where the extension matters
(attribute forwarding) a stand-in module is put in its place.
"""

from __future__ import annotations

import copy
import decimal
import fractions
import importlib
import math
import os
import pickle
import subprocess
import sys
import types
from pathlib import Path

import pytest

import kavlo
from kavlo import (
    KavloError,
    Length,
    PackageError,
    ReplacementCountError,
    StaleElementError,
    XmlError,
)
from kavlo.dml.color import RGBColor
from kavlo.enum import BaseEnum
from kavlo.enum.lang import MSO_LANGUAGE_ID, _from_tag, _to_tag
from kavlo.util import Centipoints, Cm, Emu, Inches, Mm, Pt

SUBCLASSES = [PackageError, XmlError, StaleElementError]


def _roundtrips(value):
    """The value after pickling (every protocol), copy and deepcopy."""
    out = [pickle.loads(pickle.dumps(value, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    return out + [copy.copy(value), copy.deepcopy(value)]


# --- package import and the extension hook ----------------------------------


def test_import_does_not_load_the_extension():
    # A fresh interpreter, so an extension imported by other tests cannot mask it.
    code = (
        "import sys, kavlo, kavlo.util, kavlo.dml.color, kavlo.enum.lang, "
        "kavlo.enum.dml, kavlo.enum.text, kavlo.enum.shapes\n"
        "assert 'kavlo._kavlo' not in sys.modules, 'extension was imported'\n"
        "print(kavlo.__version__)\n"
    )
    package_root = str(Path(kavlo.__file__).resolve().parent.parent)
    result = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        env={**os.environ, "PYTHONPATH": package_root},
        check=False,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "0.1.0"


@pytest.mark.parametrize(
    "name", ["KavloError", "PackageError", "XmlError", "StaleElementError", "ReplacementCountError", "Length"]
)
def test_top_level_names_are_classes_listed_in_all(name):
    # The extension fetches these by name from the package and needs classes.
    assert isinstance(getattr(kavlo, name), type)
    assert name in kavlo.__all__


def test_unknown_name_raises_attribute_error_when_extension_is_missing(monkeypatch):
    # A None entry in sys.modules makes the import fail as if the file were absent.
    monkeypatch.setitem(sys.modules, "kavlo._kavlo", None)
    with pytest.raises(AttributeError, match="'Presentation'") as info:
        kavlo.Presentation  # noqa: B018
    assert isinstance(info.value.__cause__, ImportError)
    assert not hasattr(kavlo, "Presentation")


def test_unknown_name_is_forwarded_to_the_extension(monkeypatch):
    fake = types.ModuleType("kavlo._kavlo")
    fake.Presentation = object()
    monkeypatch.setitem(sys.modules, "kavlo._kavlo", fake)
    assert kavlo.Presentation is fake.Presentation
    assert "Presentation" in dir(kavlo)
    with pytest.raises(AttributeError, match="'NoSuchName'"):
        kavlo.NoSuchName  # noqa: B018


def test_dunder_lookups_never_import_the_extension(monkeypatch):
    def explode():
        raise AssertionError("extension imported for a dunder name")

    monkeypatch.setattr(kavlo, "_extension", explode)
    assert not hasattr(kavlo, "__wrapped__")


def test_lookup_during_extension_initialisation_does_not_recurse(monkeypatch):
    # An extension that touches a missing kavlo attribute while it is being
    # imported must get AttributeError, not a second import of itself.
    seen = []

    def import_module(name):
        seen.append(name)
        assert not hasattr(kavlo, "Anything")
        raise ImportError("stop")

    monkeypatch.setattr(kavlo._importlib, "import_module", import_module)
    assert not hasattr(kavlo, "Presentation")
    assert seen == ["kavlo._kavlo"]


# --- exceptions -------------------------------------------------------------


@pytest.mark.parametrize("cls", SUBCLASSES + [ReplacementCountError])
def test_every_error_is_a_kavlo_error(cls):
    assert issubclass(cls, KavloError)
    assert issubclass(KavloError, Exception)


@pytest.mark.parametrize("cls", SUBCLASSES)
def test_subclasses_do_not_catch_each_other(cls):
    error = cls("boom")
    for other in SUBCLASSES:
        assert isinstance(error, other) == (other is cls)


@pytest.mark.parametrize("cls", [KavloError] + SUBCLASSES)
def test_message_is_the_single_argument(cls):
    message = 'set sections failed: duplicate section name "Intro"'
    error = cls(message)
    assert str(error) == message
    assert error.args == (message,)
    for copied in _roundtrips(error):
        assert type(copied) is cls and str(copied) == message


def test_replacement_count_error_carries_message_and_counts():
    message = 'expected 2 replacement(s) of "old", found 3'
    error = ReplacementCountError(message, 2, 3)
    assert str(error) == message
    assert error.args == (message, 2, 3)
    assert (error.expected, error.found) == (2, 3)
    assert type(error.expected) is int and type(error.found) is int


def test_replacement_count_error_accepts_attribute_assignment_and_keeps_it_when_pickled():
    error = ReplacementCountError("msg", 0, 5)
    error.found = 6
    error.search = "needle"
    for copied in _roundtrips(error):
        assert type(copied) is ReplacementCountError
        assert str(copied) == "msg"
        assert (copied.expected, copied.found, copied.search) == (0, 6, "needle")


@pytest.mark.parametrize("counts", [("1", 2), (1, 2.0), (None, 0)])
def test_replacement_count_error_refuses_non_integer_counts(counts):
    with pytest.raises(TypeError):
        ReplacementCountError("msg", *counts)


# --- Length and the unit helpers --------------------------------------------

CONVERSIONS = [
    # helper, argument, expected EMU
    (Emu, 0, 0),
    (Emu, 914400, 914400),
    (Emu, -5, -5),
    (Emu, 2.5, 3),  # halves round away from zero
    (Emu, -2.5, -3),
    (Emu, 2.4999, 2),
    (Inches, 1, 914400),
    (Inches, 0.5, 457200),
    (Inches, -1.25, -1143000),
    (Inches, 0.1, 91440),  # 0.1 is not exact in binary; still lands on 91440
    (Inches, fractions.Fraction(1, 3), 304800),
    (Inches, decimal.Decimal("2.5"), 2286000),
    (Cm, 1, 360000),
    (Cm, 2.54, 914400),
    (Cm, 0.001, 360),
    (Mm, 1, 36000),
    (Mm, 0.1, 3600),
    (Mm, 25.4, 914400),
    (Pt, 1, 12700),
    (Pt, 72, 914400),
    (Pt, 10.5, 133350),
    (Pt, 0.1, 1270),
    (Pt, fractions.Fraction(1, 25400), 1),  # exactly half an EMU rounds up
    (Pt, fractions.Fraction(-1, 25400), -1),
    (Pt, fractions.Fraction(3, 25400), 2),
    (Pt, 1e-9, 0),
    (Centipoints, 1, 127),
    (Centipoints, 100, 12700),
    (Centipoints, 1050, 133350),
    (Centipoints, -3, -381),
    (Inches, 10**20, 914400 * 10**20),  # no float overflow for big ints
]


@pytest.mark.parametrize(("helper", "value", "emu"), CONVERSIONS)
def test_unit_helpers_convert_to_rounded_emu(helper, value, emu):
    length = helper(value)
    assert isinstance(length, Length)
    assert length == emu
    assert type(int(length)) is int


@pytest.mark.parametrize("helper", [Length, Emu, Inches, Cm, Mm, Pt, Centipoints])
@pytest.mark.parametrize("value", [True, False, "1", b"1", None, [1], 1j])
def test_non_numbers_and_bool_are_refused(helper, value):
    with pytest.raises(TypeError):
        helper(value)


@pytest.mark.parametrize("helper", [Emu, Inches, Cm, Mm, Pt, Centipoints])
@pytest.mark.parametrize("value", [math.inf, -math.inf, math.nan, decimal.Decimal("NaN"), decimal.Decimal("-Infinity")])
def test_non_finite_values_are_refused(helper, value):
    with pytest.raises(ValueError):
        helper(value)


@pytest.mark.parametrize("value", [1.0, 1.5, fractions.Fraction(1, 2)])
def test_length_takes_integers_only(value):
    # Length is built by the extension from integer EMU; silently truncating
    # a float would hide a units mistake.
    with pytest.raises(TypeError):
        Length(value)


@pytest.mark.parametrize(
    ("emu", "inches", "cm", "mm", "pt", "centipoints"),
    [
        (914400, 1.0, 2.54, 25.4, 72.0, 7200),
        (0, 0.0, 0.0, 0.0, 0.0, 0),
        (133350, 133350 / 914400, 0.370416666, 3.70416666, 10.5, 1050),
        (200, 200 / 914400, 200 / 360000, 200 / 36000, 200 / 12700, 1),  # 1.57 centipoints, floored
        (-200, -200 / 914400, -200 / 360000, -200 / 36000, -200 / 12700, -2),  # floor, not truncation
    ],
)
def test_length_views(emu, inches, cm, mm, pt, centipoints):
    length = Length(emu)
    assert length.inches == pytest.approx(inches)
    assert length.cm == pytest.approx(cm)
    assert length.mm == pytest.approx(mm)
    assert length.pt == pytest.approx(pt)
    assert length.centipoints == centipoints
    assert length.emu == emu
    assert type(length.emu) is int and type(length.centipoints) is int
    assert all(type(v) is float for v in (length.inches, length.cm, length.mm, length.pt))


@pytest.mark.parametrize("view", ["emu", "inches", "cm", "mm", "pt", "centipoints"])
def test_length_views_are_read_only(view):
    with pytest.raises(AttributeError):
        setattr(Length(1), view, 2)


@pytest.mark.parametrize(
    "result",
    [
        lambda: Inches(1) + Inches(1),
        lambda: Inches(1) - 1,
        lambda: Inches(1) * 2,
        lambda: Inches(1) // 2,
        lambda: -Inches(1),
        lambda: abs(Length(-3)),
        lambda: +Length(3),
        lambda: round(Length(3)),
    ],
)
def test_arithmetic_gives_plain_ints(result):
    assert type(result()) is int


def test_length_repr_and_equality():
    assert repr(Length(914400)) == "Length(914400)"
    assert repr(Inches(1)) == "Length(914400)"
    assert Inches(1) == Pt(72) == Length(914400) == 914400
    assert hash(Inches(1)) == hash(914400)
    assert Length(Inches(2)) == 1828800  # a Length is itself an integer EMU


@pytest.mark.parametrize("length", [Length(5), Emu(7), Inches(1.5), Cm(1), Mm(-2), Pt(10.5), Centipoints(3)])
def test_lengths_pickle_and_copy_without_reconverting(length):
    for copied in _roundtrips(length):
        assert type(copied) is type(length)
        assert copied == length


# --- RGBColor ---------------------------------------------------------------


def test_rgbcolor_is_a_plain_three_tuple():
    color = RGBColor(255, 128, 0)
    assert isinstance(color, tuple)
    assert len(color) == 3
    assert (color[0], color[1], color[2]) == (255, 128, 0)
    assert color[-1] == 0 and color[:2] == (255, 128)
    r, g, b = color
    assert (r, g, b) == (color.r, color.g, color.b) == (255, 128, 0)
    assert color == (255, 128, 0) and (255, 128, 0) == color
    assert hash(color) == hash((255, 128, 0))
    assert {(255, 128, 0): "orange"}[color] == "orange"


@pytest.mark.parametrize("channels", [(0, 0, 0), (255, 255, 255), (1, 2, 3)])
def test_rgbcolor_channels_are_plain_ints(channels):
    assert all(type(c) is int for c in RGBColor(*channels))


@pytest.mark.parametrize(
    ("channels", "error"),
    [
        ((256, 0, 0), ValueError),
        ((0, -1, 0), ValueError),
        ((0, 0, 1000), ValueError),
        ((255.0, 0, 0), TypeError),
        (("255", 0, 0), TypeError),
        ((0, None, 0), TypeError),
        ((True, 0, 0), TypeError),
        ((0, 0, False), TypeError),
    ],
)
def test_rgbcolor_refuses_bad_channels(channels, error):
    with pytest.raises(error):
        RGBColor(*channels)


@pytest.mark.parametrize("args", [(), (255, 0), (255, 0, 0, 0), ((255, 0, 0),)])
def test_rgbcolor_takes_exactly_three_channels(args):
    with pytest.raises(TypeError):
        RGBColor(*args)


def test_rgbcolor_is_immutable():
    color = RGBColor(1, 2, 3)
    with pytest.raises(AttributeError):
        color.r = 4
    with pytest.raises(AttributeError):
        color.extra = 1


@pytest.mark.parametrize(
    ("text", "channels"),
    [
        ("FF8000", (255, 128, 0)),
        ("#ff8000", (255, 128, 0)),
        ("Ff8000", (255, 128, 0)),
        ("000000", (0, 0, 0)),
        ("#FFFFFF", (255, 255, 255)),
        ("0a0B0c", (10, 11, 12)),
    ],
)
def test_rgbcolor_from_string(text, channels):
    color = RGBColor.from_string(text)
    assert type(color) is RGBColor
    assert color == channels


@pytest.mark.parametrize(
    "text",
    [
        "",
        "#",
        "FF800",
        "FF80000",
        "#FF800",
        "##FF8000",
        "FF800G",
        " FF8000",
        "FF8000 ",
        "FF 800",
        "0xFF80",
        "FF_800",
        "+FF800",
        "FF800\n",
        "\uff26\uff26\uff18\uff10\uff10\uff10",  # full-width digits that int() would accept
        "٠٠٠٠٠٠",  # Arabic-Indic digits
    ],
)
def test_rgbcolor_from_string_refuses_anything_but_six_hex_digits(text):
    with pytest.raises(ValueError):
        RGBColor.from_string(text)


@pytest.mark.parametrize("value", [None, 0xFF8000, b"FF8000"])
def test_rgbcolor_from_string_refuses_non_str(value):
    with pytest.raises(TypeError):
        RGBColor.from_string(value)


@pytest.mark.parametrize(
    ("channels", "text", "representation"),
    [
        ((255, 128, 0), "FF8000", "RGBColor(0xff, 0x80, 0x00)"),
        ((0, 0, 0), "000000", "RGBColor(0x00, 0x00, 0x00)"),
        ((10, 171, 205), "0AABCD", "RGBColor(0x0a, 0xab, 0xcd)"),
    ],
)
def test_rgbcolor_text_forms(channels, text, representation):
    color = RGBColor(*channels)
    assert str(color) == text
    assert repr(color) == representation
    assert RGBColor.from_string(str(color)) == color


def test_rgbcolor_pickles_and_copies():
    color = RGBColor(255, 128, 0)
    for copied in _roundtrips(color):
        assert type(copied) is RGBColor and copied == color


# --- enumeration base -------------------------------------------------------


class MSO_SAMPLE(BaseEnum):
    NONE = 0
    TOP = (1, "t", "Top edge.")
    MIDDLE = (3, "ctr")
    BOTTOM = (4, "b")
    ALSO_TOP = (5, "t")  # shares a token: from_xml keeps the first


def test_enum_members_are_ints_callable_by_value():
    assert MSO_SAMPLE(1) is MSO_SAMPLE.TOP
    assert MSO_SAMPLE.TOP == 1 and isinstance(MSO_SAMPLE.TOP, int)
    assert MSO_SAMPLE.TOP.description == "Top edge."
    with pytest.raises(ValueError):
        MSO_SAMPLE(2)


@pytest.mark.parametrize(
    ("member", "token"),
    [(MSO_SAMPLE.TOP, "t"), (MSO_SAMPLE.MIDDLE, "ctr"), (MSO_SAMPLE.BOTTOM, "b")],
)
def test_enum_xml_tokens_round_trip(member, token):
    assert member.xml_value == token
    assert member.to_xml() == token
    assert MSO_SAMPLE.from_xml(token) is member


def test_enum_shared_token_maps_to_first_member():
    assert MSO_SAMPLE.from_xml("t") is MSO_SAMPLE.TOP
    assert MSO_SAMPLE.ALSO_TOP.to_xml() == "t"


@pytest.mark.parametrize(("token", "error"), [("T", ValueError), ("", ValueError), ("x", ValueError), (None, TypeError), (1, TypeError)])
def test_enum_from_xml_refuses_unknown_tokens(token, error):
    with pytest.raises(error):
        MSO_SAMPLE.from_xml(token)


def test_enum_member_without_token():
    assert MSO_SAMPLE.NONE.xml_value is None
    with pytest.raises(ValueError):
        MSO_SAMPLE.NONE.to_xml()


def test_enum_str_names_member_and_value():
    assert str(MSO_SAMPLE.MIDDLE) == "MIDDLE (3)"
    assert str(MSO_LANGUAGE_ID.MIXED) == "MIXED (-2)"


def test_enum_maps_are_per_class():
    class MSO_OTHER(BaseEnum):
        LEFT = (1, "t")

    assert MSO_OTHER.from_xml("t") is MSO_OTHER.LEFT
    assert MSO_SAMPLE.from_xml("t") is MSO_SAMPLE.TOP


@pytest.mark.parametrize("module_name", ["kavlo.enum.dml", "kavlo.enum.text", "kavlo.enum.shapes"])
def test_enum_modules_import(module_name):
    module = importlib.import_module(module_name)
    assert isinstance(module.__all__, list)
    assert module.__doc__


# --- language ids -----------------------------------------------------------

LANGUAGES = [
    ("ENGLISH_US", 1033, "en-US"),
    ("ENGLISH_UK", 2057, "en-GB"),
    ("GERMAN", 1031, "de-DE"),
    ("FRENCH", 1036, "fr-FR"),
    ("SPANISH", 3082, "es-ES"),
    ("ITALIAN", 1040, "it-IT"),
    ("JAPANESE", 1041, "ja-JP"),
    ("CHINESE_SIMPLIFIED", 2052, "zh-CN"),
    ("CHINESE_TRADITIONAL", 1028, "zh-TW"),
    ("KOREAN", 1042, "ko-KR"),
    ("ARABIC", 1025, "ar-SA"),
    ("HEBREW", 1037, "he-IL"),
    ("RUSSIAN", 1049, "ru-RU"),
    ("BRAZILIAN_PORTUGUESE", 1046, "pt-BR"),
    ("PORTUGUESE", 2070, "pt-PT"),
    ("DUTCH", 1043, "nl-NL"),
    ("POLISH", 1045, "pl-PL"),
    ("THAI", 1054, "th-TH"),
    ("HINDI", 1081, "hi-IN"),
]


@pytest.mark.parametrize(("name", "lcid", "tag"), LANGUAGES)
def test_language_ids_carry_office_values_and_tags(name, lcid, tag):
    member = MSO_LANGUAGE_ID[name]
    assert member == lcid
    assert MSO_LANGUAGE_ID(lcid) is member
    assert member.xml_value == tag


@pytest.mark.parametrize(("name", "lcid", "tag"), LANGUAGES)
def test_language_tags_map_both_ways(name, lcid, tag):
    member = MSO_LANGUAGE_ID[name]
    assert _from_tag(tag) is member
    assert _to_tag(member) == tag


@pytest.mark.parametrize("tag", ["en-us", "EN-US", "eN-uS"])
def test_language_tag_lookup_ignores_ascii_case(tag):
    assert _from_tag(tag) is MSO_LANGUAGE_ID.ENGLISH_US


def test_language_tag_lookup_does_not_fold_non_ascii():
    # KELVIN SIGN lower-cases to "k" with str.lower(); it must not match "ko-KR".
    assert _from_tag("\u212ao-KR") == "\u212ao-KR"


def test_every_tag_in_the_table_is_unique_and_round_trips():
    tags = [m.xml_value for m in MSO_LANGUAGE_ID if m.xml_value is not None]
    assert len({t.lower() for t in tags}) == len(tags)
    for member in MSO_LANGUAGE_ID:
        if member.xml_value is not None:
            assert _from_tag(_to_tag(member)) is member


def test_portuguese_brazil_is_an_alias():
    assert MSO_LANGUAGE_ID.PORTUGUESE_BRAZIL is MSO_LANGUAGE_ID.BRAZILIAN_PORTUGUESE


@pytest.mark.parametrize("tag", ["x-none", "zh-Hans-CN", "en", "sr-Latn-RS", "-", "en_US", "not a tag"])
def test_unknown_tags_come_back_unchanged(tag):
    # What a document stores is shown as it is, even a tag the setter would refuse.
    result = _from_tag(tag)
    assert result == tag and type(result) is str


def test_no_language_maps_to_none():
    assert _from_tag(None) is None
    assert _to_tag(None) is None


def test_none_member_removes_the_language():
    assert _to_tag(MSO_LANGUAGE_ID.NONE) is None


def test_mixed_member_cannot_be_assigned():
    with pytest.raises(ValueError, match="MIXED"):
        _to_tag(MSO_LANGUAGE_ID.MIXED)


@pytest.mark.parametrize("tag", ["en-US", "EN-us", "x-none", "zh-Hans-CN", "-", "qaa", "i-klingon", "de-CH-1996"])
def test_tag_text_is_stored_unchanged(tag):
    assert _to_tag(tag) == tag


def test_tag_text_of_a_str_subclass_comes_back_as_str():
    class Tag(str):
        pass

    result = _to_tag(Tag("en-US"))
    assert type(result) is str and result == "en-US"


@pytest.mark.parametrize("tag", ["", "en_US", "en US", " en-US", "en-US\n", "fr-Fran\u00e7", "\u212ao-KR", "de\x00"])
def test_malformed_tag_text_is_refused(tag):
    with pytest.raises(ValueError):
        _to_tag(tag)


@pytest.mark.parametrize("value", [1033, True, 1033.0, b"en-US", MSO_SAMPLE.TOP, ["en-US"]])
def test_other_values_are_refused_by_to_tag(value):
    with pytest.raises(TypeError):
        _to_tag(value)


@pytest.mark.parametrize("value", [1033, b"en-US", MSO_LANGUAGE_ID.ENGLISH_US])
def test_from_tag_takes_only_text_or_none(value):
    with pytest.raises(TypeError):
        _from_tag(value)


def test_language_members_pickle_by_identity():
    for copied in _roundtrips(MSO_LANGUAGE_ID.KOREAN):
        assert copied is MSO_LANGUAGE_ID.KOREAN
