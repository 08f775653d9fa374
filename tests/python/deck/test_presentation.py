"""Presentation: opening, saving and the deck-wide settings.

Decks are built from the module's own template with zipfile edits (see
`decks`). The document revision is not exposed; where a test needs it, it
reads it from the stale-handle error of a slide collection made stale on
purpose (`revision`).
"""
import os
import pathlib
import re

import pytest

import kavlo
from kavlo import KavloError, PackageError, StaleElementError, XmlError

import decks
from decks import edit_part, entries, rezip

MAIN = "ppt/presentation.xml"
CT = {
    "pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "pptm": "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "potx": "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "potm": "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
    "ppsx": "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "ppsm": "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
}
VBA_TYPE = "http://schemas.microsoft.com/office/2006/relationships/vbaProject"


# --- Package helpers -----------------------------------------------------------

def main_type(data):
    types = entries(data)["[Content_Types].xml"].decode()
    match = re.search(r'<Override PartName="/ppt/presentation.xml" ContentType="([^"]+)"', types)
    return match.group(1)


def root_tag(data):
    xml = entries(data)[MAIN].decode()
    return re.search(r"<p:presentation[^>]*>", xml).group(0)


def root_attributes(data):
    """The attributes of p:presentation other than namespace declarations, in order."""
    return [a for a in re.findall(r'([\w:]+)="([^"]*)"', root_tag(data)) if not a[0].startswith("xmlns")]


def with_root_attributes(data, attributes):
    """The deck with `attributes` (text) added to the p:presentation start tag."""
    return edit_part(data, MAIN, lambda xml: re.sub(rb"<p:presentation\b([^>]*)>",
                                                    lambda m: b"<p:presentation" + m.group(1) + b" " +
                                                    attributes.encode() + b">", xml, count=1))


def macro_deck(main="pptm"):
    """The template with a macro project, its main part of type `main`."""
    parts = entries(decks.template_bytes())
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        CT["pptx"].encode(), CT[main].encode()).replace(
        b"</Types>", b'<Override PartName="/ppt/vbaProject.bin" '
                     b'ContentType="application/vnd.ms-office.vbaProject"/></Types>')
    rels = "ppt/_rels/presentation.xml.rels"
    parts[rels] = parts[rels].replace(
        b"</Relationships>",
        f'<Relationship Id="rId900" Type="{VBA_TYPE}" Target="vbaProject.bin"/></Relationships>'.encode())
    parts["ppt/vbaProject.bin"] = b"VBA project"
    return rezip(parts)


def revision(prs):
    """The current revision. Removes the last slide to read it, so call it last."""
    last = prs.slides[-1]
    view = last.element
    prs.slides.remove(last)
    with pytest.raises(StaleElementError) as info:
        view.xml
    return int(re.search(r"now at revision (\d+)", str(info.value)).group(1)) - 1


# --- Opening -----------------------------------------------------------------

@pytest.mark.parametrize("args", [(), (None,)], ids=["no argument", "None"])
def test_no_path_opens_the_default_template(args):
    prs = kavlo.Presentation(*args)
    assert type(prs) is kavlo.Presentation
    assert (len(prs.slides), len(prs.slide_layouts), len(prs.slide_masters)) == (0, 11, 1)
    assert main_type(prs.to_bytes()) == CT["pptx"]


def test_keyword_path_and_path_like_objects(tmp_path):
    target = tmp_path / "deck.pptx"
    target.write_bytes(decks.deck_bytes(2))
    for path in (str(target), target, pathlib.PurePosixPath(str(target))):
        assert len(kavlo.Presentation(path).slides) == 2
    assert len(kavlo.Presentation(path=target).slides) == 2


class BytesPath:
    def __fspath__(self):
        return b"/tmp/deck.pptx"


@pytest.mark.parametrize("path", [b"/tmp/deck.pptx", BytesPath(), 3, ["deck.pptx"]],
                         ids=["bytes", "path-like giving bytes", "int", "list"])
def test_path_must_be_a_str_path(path):
    with pytest.raises(TypeError, match="path"):
        kavlo.Presentation(path)


@pytest.mark.parametrize("make,kind", [(lambda d: d / "missing.pptx", FileNotFoundError),
                                       (lambda d: d, IsADirectoryError)], ids=["missing file", "directory"])
def test_unreadable_files_are_os_errors_of_their_kind(tmp_path, make, kind):
    with pytest.raises(kind) as info:
        kavlo.Presentation(make(tmp_path))
    assert info.value.strerror.startswith(f"I/O error: {make(tmp_path)}: ")


class Bytes(bytes):
    pass


def test_from_bytes_takes_bytes_and_subclasses():
    data = decks.deck_bytes(1)
    for value in (data, Bytes(data)):
        prs = kavlo.Presentation.from_bytes(value)
        assert type(prs) is kavlo.Presentation and len(prs.slides) == 1
    assert len(kavlo.Presentation.from_bytes(bytes=data).slides) == 1


@pytest.mark.parametrize("value", [bytearray(b"PK"), memoryview(b"PK"), "PK", None])
def test_from_bytes_refuses_other_types(value):
    with pytest.raises(TypeError, match="bytes"):
        kavlo.Presentation.from_bytes(value)


@pytest.mark.parametrize("data", [b"", b"not a zip archive", b"PK\x03\x04" + b"\0" * 40])
def test_from_bytes_of_no_package_is_a_package_error(data):
    with pytest.raises(PackageError):
        kavlo.Presentation.from_bytes(data)


def test_a_deck_that_is_no_presentation_is_refused():
    parts = entries(decks.template_bytes())
    parts["_rels/.rels"] = (b'<?xml version="1.0" encoding="UTF-8"?>'
                            b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>')
    with pytest.raises(KavloError):
        kavlo.Presentation.from_bytes(rezip(parts))


# --- Writing -----------------------------------------------------------------

def test_every_part_survives_opening_and_writing(tmp_path):
    data = decks.deck_bytes(3, shapes=2)
    prs = kavlo.Presentation.from_bytes(data)
    out = prs.to_bytes()
    assert type(out) is bytes
    assert entries(out) == entries(data)

    target = tmp_path / "copy.pptx"
    assert prs.save(target) is None
    assert entries(target.read_bytes()) == entries(data)
    assert entries(kavlo.Presentation(target).to_bytes()) == entries(data)


@pytest.mark.parametrize("name,expected", [
    ("deck.pptx", "pptx"), ("deck.PPSM", "ppsm"), ("deck.Potx", "potx"), ("a.b.potm", "potm"),
    ("deck.ppsx", "ppsx"), ("deck.pptm", "pptm"),
    ("deck.zip", "pptx"), ("deck", "pptx"), (".pptx", "pptx"), ("deck.", "pptx"),
])
def test_save_chooses_the_main_type_by_extension(tmp_path, name, expected):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1))
    before = prs.to_bytes()
    prs.save(tmp_path / name)
    assert main_type((tmp_path / name).read_bytes()) == CT[expected]
    # The live deck keeps its type; its handles stay valid.
    assert prs.to_bytes() == before
    assert prs.slides[0].slide_id == decks.FIRST_SLIDE_ID


def test_save_without_class_change_writes_what_to_bytes_gives(tmp_path):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(2))
    prs.save(tmp_path / "deck.zip")
    assert (tmp_path / "deck.zip").read_bytes() == prs.to_bytes()


def test_macro_project_is_not_saved_under_a_macro_free_class(tmp_path):
    prs = kavlo.Presentation.from_bytes(macro_deck())
    target = tmp_path / "deck.pptx"
    with pytest.raises(KavloError) as info:
        prs.save(target)
    assert type(info.value) is KavloError
    assert str(info.value) == (
        f"save failed: {target} cannot be written: the presentation carries a VBA project and the "
        "extension names a macro-free class, save it as .pptm, .potm, or .ppsm")
    assert not target.exists()

    target.write_bytes(b"old")
    with pytest.raises(KavloError):
        prs.save(target)
    assert target.read_bytes() == b"old"

    for name, expected in (("deck.ppsm", "ppsm"), ("deck.pptm", "pptm")):
        prs.save(tmp_path / name)
        assert main_type((tmp_path / name).read_bytes()) == CT[expected]
        assert "ppt/vbaProject.bin" in entries((tmp_path / name).read_bytes())


def test_macro_project_under_a_macro_free_type_saves_as_it_is(tmp_path):
    prs = kavlo.Presentation.from_bytes(macro_deck(main="pptx"))
    prs.save(tmp_path / "deck.pptx")
    assert main_type((tmp_path / "deck.pptx").read_bytes()) == CT["pptx"]


@pytest.mark.parametrize("make,kind,message", [
    (lambda d: os.path.join(d, ".."), PackageError, "I/O error: {}: invalid PowerPoint package file name"),
    (lambda d: os.path.join(d, "missing", "deck.pptx"), FileNotFoundError, None),
    (lambda d: d, IsADirectoryError, None),
], ids=["parent directory", "missing directory", "directory"])
def test_save_failures_are_io_errors_naming_the_path(tmp_path, make, kind, message):
    """A name kavlo refuses is a PackageError; what the system refuses, its OSError subclass."""
    prs = kavlo.Presentation()
    path = make(str(tmp_path))
    with pytest.raises(kind) as info:
        prs.save(path)
    # The message names the path.
    if message:
        assert str(info.value) == message.format(path)
    else:
        assert info.value.strerror.startswith(f"I/O error: {path}: ")
    assert os.listdir(tmp_path) == []  # no staging file is left behind


def test_save_takes_its_claim_before_converting_the_path(tmp_path):
    prs = kavlo.Presentation()
    seen = []

    class Sneaky:
        def __fspath__(self):
            try:
                prs.slide_width = 5
            except RuntimeError as error:
                seen.append(str(error))
            return str(tmp_path / "deck.pptx")

    prs.save(Sneaky())
    assert seen == ["Already borrowed"]
    assert prs.slide_width == 12192000
    prs.slide_width = 5  # the claim is given up again


@pytest.mark.parametrize("path", [b"deck.pptx", 1, None])
def test_save_path_types(tmp_path, path):
    with pytest.raises(TypeError, match="path"):
        kavlo.Presentation().save(path)


# --- Slide size --------------------------------------------------------------

def sizeless(count=1):
    return kavlo.Presentation.from_bytes(edit_part(decks.deck_bytes(count), MAIN,
                                                   lambda xml: re.sub(rb"<p:sldSz[^>]*/>", b"", xml)))


def test_slide_size_reads_as_lengths():
    prs = kavlo.Presentation()
    assert (prs.slide_width, prs.slide_height) == (12192000, 6858000)
    assert type(prs.slide_width) is kavlo.Length
    assert prs.slide_width.inches == pytest.approx(13.333, abs=1e-3)


@pytest.mark.parametrize("first,value,expected", [
    ("slide_width", 9144000, (9144000, 6858000)),
    ("slide_height", 5143500, (12192000, 5143500)),
])
def test_setting_one_side_without_slide_size_takes_the_default_other_side(first, value, expected):
    prs = sizeless()
    assert (prs.slide_width, prs.slide_height) == (None, None)
    setattr(prs, first, value)
    assert (prs.slide_width, prs.slide_height) == expected
    assert re.search(rb'<p:sldSz cx="%d" cy="%d"/>' % expected, entries(prs.to_bytes())[MAIN])


@pytest.mark.parametrize("side,value,attribute", [
    ("slide_width", 0, "cx"), ("slide_width", -1, "cx"), ("slide_height", 0, "cy"), ("slide_height", -2**63, "cy"),
])
def test_slide_size_must_be_positive(side, value, attribute):
    prs = kavlo.Presentation()
    with pytest.raises(KavloError) as info:
        setattr(prs, side, value)
    assert str(info.value) == f"set slide size failed: invalid value: sldSz @{attribute} must be a positive EMU value"
    assert (prs.slide_width, prs.slide_height) == (12192000, 6858000)


@pytest.mark.parametrize("side,value,attribute", [
    ("slide_width", 51206401, "cx"), ("slide_height", 2**62, "cy"),
])
def test_slide_size_is_at_most_56_inches(side, value, attribute):
    prs = kavlo.Presentation()
    with pytest.raises(KavloError) as info:
        setattr(prs, side, value)
    assert str(info.value) == f"set slide size failed: invalid value: sldSz @{attribute} must be at most 51206400 EMU"
    assert (prs.slide_width, prs.slide_height) == (12192000, 6858000)


def test_slide_size_is_written_in_place():
    prs = decks.open_deck(1)
    slide = prs.slides[0]
    collection = prs.slides
    prs.slide_width = 51206400
    prs.slide_height = kavlo.util.Inches(10)
    assert (prs.slide_width, prs.slide_height) == (51206400, 9144000)
    # No publication: every handle, even the collection, is still valid.
    assert slide.slide_id == decks.FIRST_SLIDE_ID and len(collection) == 1
    assert revision(prs) == 0


@pytest.mark.parametrize("value,error", [(2**63, OverflowError), ("1", TypeError), (1.5, TypeError), (None, TypeError)])
def test_slide_size_conversion(value, error):
    with pytest.raises(error):
        kavlo.Presentation().slide_width = value


def test_settings_cannot_be_deleted():
    prs = kavlo.Presentation()
    for name in ("slide_width", "slide_height", "slide_number_start", "embed_true_type_fonts", "save_subset_fonts"):
        with pytest.raises(AttributeError, match="^property has no deleter$"):
            delattr(prs, name)


# --- First slide number ------------------------------------------------------

def test_slide_number_start_is_a_transaction():
    prs = decks.open_deck(3)
    assert prs.slide_number_start is None
    prs.slide_number_start = 1
    assert prs.slide_number_start == 1
    assert 'firstSlideNum="1"' in root_tag(prs.to_bytes())
    prs.slide_number_start = None
    assert prs.slide_number_start is None
    assert "firstSlideNum" not in root_tag(prs.to_bytes())
    assert revision(prs) == 2


def test_setting_the_current_first_number_changes_nothing():
    prs = kavlo.Presentation.from_bytes(with_root_attributes(decks.deck_bytes(1), 'firstSlideNum="+7"'))
    before = prs.to_bytes()
    assert prs.slide_number_start == 7
    prs.slide_number_start = 7
    assert prs.to_bytes() == before
    assert revision(prs) == 0
    fresh = decks.open_deck(1)
    fresh.slide_number_start = None
    assert revision(fresh) == 0


@pytest.mark.parametrize("slides,value,accepted", [
    (3, 4294967293, True), (3, 4294967294, False), (0, 4294967295, True), (1, 4294967295, True),
])
def test_last_displayed_slide_number_must_fit(slides, value, accepted):
    prs = decks.open_deck(slides)
    if accepted:
        prs.slide_number_start = value
        assert prs.slide_number_start == value
    else:
        with pytest.raises(KavloError) as info:
            prs.slide_number_start = value
        assert str(info.value) == "set slide number start failed: displayed slide number overflow"
        assert prs.slide_number_start is None


@pytest.mark.parametrize("value,error", [(-1, OverflowError), (2**32, OverflowError), ("1", TypeError), (1.0, TypeError)])
def test_slide_number_start_conversion(value, error):
    prs = kavlo.Presentation()
    with pytest.raises(error) as info:
        prs.slide_number_start = value
    if error is OverflowError:
        assert str(info.value) == "out of range integral type conversion attempted"


def test_malformed_first_slide_number_is_an_xml_error():
    prs = kavlo.Presentation.from_bytes(with_root_attributes(decks.deck_bytes(1), 'firstSlideNum="-1"'))
    expected = ("malformed PresentationML part /ppt/presentation.xml: invalid value: invalid firstSlideNum: -1")
    with pytest.raises(XmlError) as info:
        prs.slide_number_start
    assert str(info.value) == expected
    with pytest.raises(XmlError) as info:
        prs.slide_number_start = 3
    assert str(info.value) == expected


# --- Font-embedding flags -----------------------------------------------------

@pytest.mark.parametrize("text,value", [("1", True), ("true", True), ("0", False), ("false", False)])
def test_flags_read_their_four_spellings(text, value):
    prs = kavlo.Presentation.from_bytes(with_root_attributes(decks.template_bytes(), f'embedTrueTypeFonts="{text}"'))
    assert prs.embed_true_type_fonts is value


def test_flags_write_one_or_zero_and_remove_for_none():
    prs = decks.open_deck(1)
    assert prs.embed_true_type_fonts is None
    prs.embed_true_type_fonts = False
    assert prs.embed_true_type_fonts is False
    assert 'embedTrueTypeFonts="0"' in root_tag(prs.to_bytes())
    prs.embed_true_type_fonts = None
    assert "embedTrueTypeFonts" not in root_tag(prs.to_bytes())
    assert revision(prs) == 2


def test_malformed_flag_reads_as_an_error_but_can_be_overwritten_in_place():
    data = edit_part(decks.deck_bytes(1), MAIN,
                     lambda xml: xml.replace(b'saveSubsetFonts="1"', b'saveSubsetFonts="yes"'))
    assert b'saveSubsetFonts="yes"' in entries(data)[MAIN]
    prs = kavlo.Presentation.from_bytes(data)
    with pytest.raises(KavloError) as info:
        prs.save_subset_fonts
    assert str(info.value) == "invalid value: invalid embedded font Boolean saveSubsetFonts: yes"
    before = root_attributes(prs.to_bytes())
    prs.save_subset_fonts = True
    assert prs.save_subset_fonts is True
    assert root_attributes(prs.to_bytes()) == [(n, "1" if n == "saveSubsetFonts" else v) for n, v in before]


def test_a_flag_set_to_its_value_publishes_nothing():
    prs = kavlo.Presentation.from_bytes(with_root_attributes(decks.deck_bytes(1), 'embedTrueTypeFonts="0"'))
    before = prs.to_bytes()
    prs.embed_true_type_fonts = False
    assert prs.to_bytes() == before
    assert revision(prs) == 0


@pytest.mark.parametrize("value", [1, 0, "true"])
def test_flags_take_only_bools(value):
    with pytest.raises(TypeError):
        kavlo.Presentation().save_subset_fonts = value


# --- Claims ------------------------------------------------------------------

def test_readers_fail_at_once_while_an_edit_holds_the_deck(tmp_path):
    prs = decks.open_deck(2)
    seen = []

    class Probe(list):
        def __len__(self):
            for read in (lambda: prs.slide_width, lambda: prs.to_bytes(), lambda: prs.sections,
                         lambda: prs.validate(), lambda: prs.save(str(tmp_path / "never.pptx"))):
                try:
                    read()
                except RuntimeError as error:
                    seen.append(str(error))
            return list.__len__(self)

    prs.set_sections(Probe([("All", [0, 1])]))
    assert seen == ["Already mutably borrowed"] * 5
    assert [s.name for s in prs.sections] == ["All"]
    assert prs.slide_width == 12192000
