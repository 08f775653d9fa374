"""Core, application and custom document properties seen from Python.

Decks come from the default template; a deck without one of the property
parts, or with a hand-written one, is made by editing the package.
"""
from __future__ import annotations

import math
import re

import pytest

import kavlo
from kavlo import KavloError

from decks import entries, rezip, template_bytes

CORE_TYPE = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
APP_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"
CUSTOM_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"
CORE_CT = "application/vnd.openxmlformats-package.core-properties+xml"
APP_CT = "application/vnd.openxmlformats-officedocument.extended-properties+xml"
CUSTOM_CT = "application/vnd.openxmlformats-officedocument.custom-properties+xml"


def without_part(data: bytes, part: str, rel_type: str) -> bytes:
    """The package without `part`, its package relationship and its override."""
    parts = entries(data)
    parts.pop(part, None)
    parts["_rels/.rels"] = re.sub(
        rb'<Relationship [^>]*Type="' + re.escape(rel_type.encode()) + rb'"[^>]*/>', b"", parts["_rels/.rels"])
    parts["[Content_Types].xml"] = re.sub(
        rb'<Override [^>]*PartName="/' + re.escape(part.encode()) + rb'"[^>]*/>', b"", parts["[Content_Types].xml"])
    return rezip(parts)


def with_part(data: bytes, part: str, payload: bytes) -> bytes:
    parts = entries(data)
    assert part in parts
    parts[part] = payload
    return rezip(parts)


def reopen(prs: kavlo.Presentation) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(prs.to_bytes())


def changed_entries(before: bytes, after: bytes) -> set[str]:
    a, b = entries(before), entries(after)
    return {name for name in a.keys() | b.keys() if a.get(name) != b.get(name)}


CORE_NS = ('xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/"')


def core_deck(body: str) -> kavlo.Presentation:
    xml = f'<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties {CORE_NS}>{body}</cp:coreProperties>'
    return kavlo.Presentation.from_bytes(with_part(template_bytes(), "docProps/core.xml", xml.encode()))


# --- Core properties

CORE_VALUES = [
    ("title", "Quarterly <review> & 'plans'"),
    ("subject", "Subject \u00e9\u263a"),
    ("author", "Ada"),
    ("keywords", "a; b; c"),
    ("comments", "line one\nline two\ttabbed\r\n"),
    ("last_modified_by", "Grace"),
    ("revision", 42),
    ("last_printed", "2024-05-01T09:30:00Z"),
    ("created", "not a date at all"),
    ("modified", "2024-13-45"),
    ("category", "\U0001f600"),
    ("content_status", "Draft"),
    ("identifier", "urn:x"),
    ("language", "en-GB"),
    ("version", "1.0"),
]


def test_every_core_property_set_saved_and_read_back():
    prs = kavlo.Presentation()
    for name, value in CORE_VALUES:
        setattr(prs.core_properties, name, value)
    again = reopen(prs)
    for name, value in CORE_VALUES:
        assert getattr(again.core_properties, name) == value, name


def test_white_space_controls_are_written_as_character_references():
    prs = kavlo.Presentation()
    prs.core_properties.title = "a\tb\nc\rd"
    xml = entries(prs.to_bytes())["docProps/core.xml"]
    assert b"a&#9;b&#10;c&#13;d" in xml
    assert reopen(prs).core_properties.title == "a\tb\nc\rd"


@pytest.mark.parametrize("name, value, message", [
    ("title", "ab\x01", "core property holds U+0001 at character 3, a character XML 1.0 cannot carry"),
    ("created", "\ufffe", "core property holds U+FFFE at character 1, a character XML 1.0 cannot carry"),
    ("keywords", "\U0001f600\x1f", "core property holds U+001F at character 2, a character XML 1.0 cannot carry"),
])
def test_characters_xml_cannot_carry_are_refused(name, value, message):
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        setattr(prs.core_properties, name, value)
    assert prs.to_bytes() == before


@pytest.mark.parametrize("name, value, error, message", [
    ("title", "x" * 256, ValueError, "a core property holds at most 255 characters"),
    ("author", "\u00e9" * 256, ValueError, "a core property holds at most 255 characters"),
    ("revision", 0, ValueError, "revision must be a positive integer"),
    ("revision", -1, ValueError, "revision must be a positive integer"),
    ("revision", 2**63, OverflowError, None),
    ("revision", "3", TypeError, None),
    ("title", 5, TypeError, None),
    ("created", b"2024", TypeError, None),
])
def test_core_values_refused_before_anything_changes(name, value, error, message):
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(error) as caught:
        setattr(prs.core_properties, name, value)
    if message:
        assert str(caught.value) == message
    assert prs.to_bytes() == before


def test_core_limits_and_unchecked_dates():
    prs = kavlo.Presentation()
    prs.core_properties.title = "x" * 255
    prs.core_properties.created = "y" * 1000
    again = reopen(prs)
    assert again.core_properties.title == "x" * 255
    assert again.core_properties.created == "y" * 1000


def test_setting_a_value_to_itself_changes_no_byte():
    prs = kavlo.Presentation()
    prs.core_properties.title = "Same"
    before = prs.to_bytes()
    prs.core_properties.title = "Same"
    prs.core_properties.title = prs.core_properties.title
    assert prs.to_bytes() == before


def test_an_assignment_rewrites_only_the_core_part_in_place():
    prs = core_deck('<!-- kept --><dc:title a="1">Old</dc:title><x:unknown xmlns:x="urn:x">kept</x:unknown>')
    before = prs.to_bytes()
    prs.core_properties.title = "New"
    after = prs.to_bytes()
    assert changed_entries(before, after) == {"docProps/core.xml"}
    xml = entries(after)["docProps/core.xml"].decode()
    assert '<!-- kept --><dc:title a="1">New</dc:title><x:unknown xmlns:x="urn:x">kept</x:unknown>' in xml


def test_empty_text_and_none_clear_a_core_property():
    prs = kavlo.Presentation()
    prs.core_properties.title = "T"
    prs.core_properties.created = "2024"
    prs.core_properties.title = ""
    prs.core_properties.created = None
    assert prs.core_properties.title == ""
    assert prs.core_properties.created is None
    xml = entries(prs.to_bytes())["docProps/core.xml"].decode()
    assert "<dc:title></dc:title>" in xml


@pytest.mark.parametrize("stored, read", [(" 7 ", 7), ("x", 0), ("0", 0), ("+12", 12), ("-4", 0)])
def test_revision_reads_as_a_positive_integer_or_zero(stored, read):
    assert core_deck(f"<cp:revision>{stored}</cp:revision>").core_properties.revision == read


def test_a_deck_without_core_properties_reads_defaults_and_creates_the_part():
    prs = kavlo.Presentation.from_bytes(without_part(template_bytes(), "docProps/core.xml", CORE_TYPE))
    core = prs.core_properties
    assert (core.title, core.author, core.created, core.revision) == ("", None, None, 0)
    before = prs.to_bytes()
    core.title = None
    core.author = ""
    assert prs.to_bytes() == before
    core.title = "Made"
    parts = entries(prs.to_bytes())
    assert b"<dc:title>Made</dc:title>" in parts["docProps/core.xml"]
    assert CORE_CT.encode() in parts["[Content_Types].xml"]
    assert parts["_rels/.rels"].count(CORE_TYPE.encode()) == 1
    assert reopen(prs).core_properties.title == "Made"


def test_core_edit_errors_leave_the_deck_as_it_was():
    prs = core_deck("<dc:title>a</dc:title><dc:title>b</dc:title>")
    before = prs.to_bytes()
    with pytest.raises(KavloError, match="^core properties failed: duplicate owned title$"):
        prs.core_properties.title = "c"
    assert prs.to_bytes() == before
    prs.core_properties.subject = "fine"
    assert prs.core_properties.subject == "fine"


def test_core_views_are_live_and_keep_handles_and_revision():
    prs = kavlo.Presentation()
    layouts = prs.slide_layouts
    first, second = prs.core_properties, prs.core_properties
    assert first is not second
    first.subject = "shared"
    assert second.subject == "shared"
    assert len(layouts) == len(prs.slide_layouts)
    with pytest.raises(AttributeError, match="property has no deleter"):
        del first.subject
    assert first.subject == "shared"
    with pytest.raises(TypeError):
        type(first)()


# --- Application properties

APP_VALUES = [
    ("template", "Office Theme"), ("manager", "M"), ("company", ""), ("pages", -3), ("words", 2**31 - 1),
    ("characters", -2**31), ("presentation_format", "On-screen Show (16:9)"), ("lines", 0), ("paragraphs", 9),
    ("slides", 3), ("notes", 1), ("total_time", 12), ("hidden_slides", 0), ("multimedia_clips", 2),
    ("scale_crop", True), ("links_up_to_date", False), ("characters_with_spaces", 7), ("shared_document", False),
    ("hyperlinks_changed", True), ("application", "kavlo\ttab"), ("application_version", "16.0000"),
]


def test_every_application_property_set_saved_and_read_back():
    prs = kavlo.Presentation()
    for name, value in APP_VALUES:
        setattr(prs.app_properties, name, value)
    again = reopen(prs)
    for name, value in APP_VALUES:
        got = getattr(again.app_properties, name)
        assert got == value and type(got) is type(value), name


@pytest.mark.parametrize("name, value, error", [
    ("slides", 2**31, OverflowError), ("slides", -2**31 - 1, OverflowError), ("slides", 2.0, TypeError),
    ("slides", "3", TypeError), ("slides", True, TypeError), ("scale_crop", 1, TypeError),
    ("scale_crop", "true", TypeError), ("company", 3, TypeError),
])
def test_application_values_of_the_wrong_type_are_refused(name, value, error):
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(error):
        setattr(prs.app_properties, name, value)
    assert prs.to_bytes() == before


def test_application_text_with_a_forbidden_character_is_a_value_error():
    prs = kavlo.Presentation()
    with pytest.raises(ValueError, match=r"^application property holds U\+0008 at character 2, "):
        prs.app_properties.company = "a\x08"


def test_application_version_form_is_checked_on_every_edit():
    app_xml = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
               '<AppVersion>12.0</AppVersion><HeadingPairs><x>kept</x></HeadingPairs></Properties>')
    prs = kavlo.Presentation.from_bytes(with_part(template_bytes(), "docProps/app.xml", app_xml.encode()))
    before = prs.to_bytes()
    for attempt in ("company", "application_version"):
        with pytest.raises(KavloError, match=r"^application properties failed: application_version must be XX\.YYYY$"):
            setattr(prs.app_properties, attempt, "16.0")
    assert prs.to_bytes() == before
    prs.app_properties.application_version = "12.0000"
    prs.app_properties.company = "Now fine"
    xml = entries(prs.to_bytes())["docProps/app.xml"].decode()
    assert "<HeadingPairs><x>kept</x></HeadingPairs>" in xml
    assert "<AppVersion>12.0000</AppVersion>" in xml


def test_a_deck_without_application_properties_creates_the_part_on_the_first_edit():
    prs = kavlo.Presentation.from_bytes(without_part(template_bytes(), "docProps/app.xml", APP_TYPE))
    assert prs.app_properties.slides is None
    before = prs.to_bytes()
    prs.app_properties.slides = None
    assert prs.to_bytes() == before
    prs.app_properties.slides = 3
    parts = entries(prs.to_bytes())
    assert b"<Slides>3</Slides>" in parts["docProps/app.xml"]
    assert APP_CT.encode() in parts["[Content_Types].xml"]
    assert APP_TYPE.encode() in parts["_rels/.rels"]
    assert reopen(prs).app_properties.slides == 3


def test_an_unchanged_application_value_changes_no_byte():
    prs = kavlo.Presentation()
    prs.app_properties.company = "Same"
    before = prs.to_bytes()
    prs.app_properties.company = "Same"
    assert prs.to_bytes() == before
    prs.app_properties.company = "Other"
    assert changed_entries(before, prs.to_bytes()) == {"docProps/app.xml"}



# --- The counts a save brings up to date

COUNTS = ("Slides", "Notes", "HiddenSlides", "MMClips")


def app_xml_of(data: bytes) -> str:
    return entries(data)["docProps/app.xml"].decode()


def without_counts(xml: str) -> str:
    for name in COUNTS:
        xml = re.sub(f"<{name}>[^<]*</{name}>", f"<{name}/>", xml)
    return xml


def three_slide_deck() -> kavlo.Presentation:
    prs = kavlo.Presentation()
    for _ in range(3):
        prs.slides.add_slide(prs.slide_layouts[6])
    prs.slides[1].notes_text = "Speaker notes"
    prs.slides[2].hidden = True
    return prs


def test_a_changed_deck_saves_the_counts_it_holds_and_every_other_byte_of_the_part():
    template_app = app_xml_of(template_bytes())
    assert "<Slides>0</Slides>" in template_app
    saved = three_slide_deck().to_bytes()
    xml = app_xml_of(saved)
    for name, count in zip(COUNTS, (3, 1, 1, 0)):
        assert f"<{name}>{count}</{name}>" in xml, name
    # Only those four element texts are rewritten.
    assert without_counts(xml) == without_counts(template_app)
    again = kavlo.Presentation.from_bytes(saved).app_properties
    assert (again.slides, again.notes, again.hidden_slides, again.multimedia_clips) == (3, 1, 1, 0)
    assert again.application == kavlo.Presentation().app_properties.application


def test_an_unchanged_deck_saves_its_part_as_it_was_even_when_its_counts_are_stale():
    stale = with_part(three_slide_deck().to_bytes(), "docProps/app.xml", app_xml_of(template_bytes()).encode())
    prs = kavlo.Presentation.from_bytes(stale)
    assert prs.app_properties.slides == 0
    assert entries(prs.to_bytes()) == entries(stale)
    # The first change brings them up to date.
    prs.slides[0].hidden = True
    xml = app_xml_of(prs.to_bytes())
    assert "<Slides>3</Slides>" in xml and "<HiddenSlides>2</HiddenSlides>" in xml


def test_media_clips_count_the_audio_and_video_of_slides_only():
    from test_media import EMU, MP3, MP4

    prs = three_slide_deck()
    prs.slides[0].shapes.add_movie(MP4, EMU, EMU, 4 * EMU, 3 * EMU, mime_type="video/mp4")
    prs.slides[2].shapes.add_movie(MP3, 0, 0, EMU, EMU, mime_type="audio/mpeg")
    xml = app_xml_of(prs.to_bytes())
    assert "<MMClips>2</MMClips>" in xml
    # Removing a clip's slide takes its clip out of the count.
    prs.slides.remove(prs.slides[0])
    assert "<MMClips>1</MMClips>" in app_xml_of(prs.to_bytes())


def test_a_part_without_the_counts_gains_none():
    app_xml = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
               '<Application>Other</Application></Properties>')
    prs = kavlo.Presentation.from_bytes(with_part(template_bytes(), "docProps/app.xml", app_xml.encode()))
    prs.slides.add_slide(prs.slide_layouts[6])
    # The changed deck names its producer, in the element the part has and
    # in a new one for the version; no count is added.
    written = app_xml_of(prs.to_bytes())
    assert written.startswith(app_xml.replace("Other", "kavlo").replace("</Properties>", ""))
    assert re.search(r"<ap:AppVersion xmlns:ap=\"[^\"]+\">\d\d\.\d{4}</ap:AppVersion></Properties>$", written)
    assert not re.search(r"Slides|Words|Paragraphs|Notes", written)


# --- Custom properties

CUSTOM_VALUES = [
    ("text", "caf\u00e9 & <co>", "lpwstr", "caf\u00e9 & <co>"),
    ("number", 7, "i4", 7),
    ("negative", -2**31, "i4", -2**31),
    ("real", 2.5, "r8", 2.5),
    ("flag", True, "bool", True),
    ("nothing", None, "empty", None),
]


def test_a_custom_property_of_each_type_round_trips():
    prs = kavlo.Presentation()
    custom = prs.custom_properties
    for name, value, _, _ in CUSTOM_VALUES:
        custom.set(name, value)
    custom.set("when", kavlo.CustomFileTime("2024-05-01T00:00:00Z"))
    again = reopen(prs).custom_properties
    assert len(again) == len(CUSTOM_VALUES) + 1
    for name, _, kind, expected in CUSTOM_VALUES:
        prop = again.get(name)
        assert (prop.kind, prop.value, type(prop.value)) == (kind, expected, type(expected)), name
    when = again.get("when")
    assert when.kind == "filetime" and when.value.value == "2024-05-01T00:00:00Z"
    assert [p.pid for p in again] == list(range(2, 2 + len(CUSTOM_VALUES) + 1))
    assert {p.fmtid for p in again} == {"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"}


def test_custom_set_creates_the_part_and_keeps_kinds_pids_and_format_ids():
    prs = kavlo.Presentation()
    assert len(prs.custom_properties) == 0 and prs.custom_properties.get("x") is None
    prs.custom_properties.set("x", 1)
    parts = entries(prs.to_bytes())
    assert CUSTOM_CT.encode() in parts["[Content_Types].xml"]
    assert CUSTOM_TYPE.encode() in parts["_rels/.rels"]
    custom = prs.custom_properties
    custom.set("y", 2)
    custom.set("z", 3)
    custom.delete("x")
    custom.set("w", "new")
    assert [(p.name, p.pid) for p in custom] == [("y", 3), ("z", 4), ("w", 2)]
    custom.set("y", "now text")
    y = custom.get("y")
    assert (y.kind, y.pid, y.value) == ("lpwstr", 3, "now text")


def test_custom_text_keeps_an_lpstr_kind():
    custom_xml = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
                  'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
                  '<property fmtid="{X}" pid="5" name="s"><vt:lpstr>old</vt:lpstr></property></Properties>')
    parts = entries(template_bytes())
    parts["docProps/custom.xml"] = custom_xml.encode()
    parts["_rels/.rels"] = parts["_rels/.rels"].replace(
        b"</Relationships>",
        f'<Relationship Id="rIdC" Type="{CUSTOM_TYPE}" Target="docProps/custom.xml"/></Relationships>'.encode())
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>", f'<Override PartName="/docProps/custom.xml" ContentType="{CUSTOM_CT}"/></Types>'.encode())
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    prs.custom_properties.set("s", "new\ttext")
    prop = prs.custom_properties.get("s")
    assert (prop.kind, prop.pid, prop.fmtid, prop.value) == ("lpstr", 5, "{X}", "new\ttext")
    xml = entries(prs.to_bytes())["docProps/custom.xml"].decode()
    assert '<property fmtid="{X}" pid="5" name="s"><vt:lpstr>new&#9;text</vt:lpstr></property>' in xml


@pytest.mark.parametrize("value, error, message", [
    (math.inf, ValueError, "custom float must be finite"),
    (math.nan, ValueError, "custom float must be finite"),
    (2**31, OverflowError, "out of range integral type conversion attempted"),
    (b"raw", TypeError, "custom value must be string, signed32 int, finite float, bool, CustomFileTime or None"),
    ([1], TypeError, "custom value must be string, signed32 int, finite float, bool, CustomFileTime or None"),
    ("a\x00b", ValueError,
     "custom property value holds U+0000 at character 2, a character XML 1.0 cannot carry"),
])
def test_custom_values_refused(value, error, message):
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(error, match="^" + re.escape(message) + "$"):
        prs.custom_properties.set("p", value)
    assert prs.to_bytes() == before


def test_custom_name_rules():
    prs = kavlo.Presentation()
    with pytest.raises(KavloError, match="^custom properties failed: property name must not be empty$"):
        prs.custom_properties.set("", 1)
    with pytest.raises(KavloError, match=r"^custom properties failed: invalid value: custom property name holds U\+0001"):
        prs.custom_properties.set("\x01", 1)
    with pytest.raises(TypeError):
        prs.custom_properties.set(1, 1)


def test_custom_set_to_the_current_value_and_absent_delete_change_no_byte():
    prs = kavlo.Presentation()
    prs.custom_properties.set("n", 1.0)
    before = prs.to_bytes()
    prs.custom_properties.set("n", 1.0)
    prs.custom_properties.delete("absent")
    assert prs.to_bytes() == before
    prs.custom_properties.delete("n")
    assert len(prs.custom_properties) == 0
    assert b"<Properties" in entries(prs.to_bytes())["docProps/custom.xml"]


def test_custom_file_time_wraps_any_text():
    assert kavlo.CustomFileTime("whenever").value == "whenever"
    with pytest.raises(TypeError):
        kavlo.CustomFileTime(5)


def app_counts(data: bytes) -> tuple[int, ...]:
    xml = app_xml_of(data)
    return tuple(int(re.search(f"<{name}>([^<]*)</{name}>", xml).group(1)) for name in COUNTS)


def test_the_counts_follow_edits_of_a_long_deck_saved_between_them():
    """The counts are kept with the slide list's pages and chunks (16 slides
    a chunk): each edit below changes one chunk of a deck saved just before,
    and the saved counts follow it."""
    from test_media import EMU, MP4

    prs = kavlo.Presentation()
    for _ in range(300):
        prs.slides.add_slide(prs.slide_layouts[6])
    edits = [
        (lambda: setattr(prs.slides[270], "hidden", True), (300, 0, 1, 0)),
        (lambda: setattr(prs.slides[5], "notes_text", "Speaker notes"), (300, 1, 1, 0)),
        (lambda: setattr(prs.slides[17], "hidden", True), (300, 1, 2, 0)),
        (lambda: prs.slides.remove(prs.slides[270]), (299, 1, 1, 0)),
        (lambda: prs.slides[280].shapes.add_movie(MP4, EMU, EMU, 4 * EMU, 3 * EMU, mime_type="video/mp4"),
         (299, 1, 1, 1)),
        (lambda: prs.slides.move(5, 290), (299, 1, 1, 1)),
        # The move took slide 17 one place nearer the start.
        (lambda: setattr(prs.slides[16], "hidden", False), (299, 1, 0, 1)),
        (lambda: prs.slides.duplicate(prs.slides[290]), (300, 2, 0, 1)),
    ]
    assert app_counts(prs.to_bytes()) == (300, 0, 0, 0)
    for step, (edit, expected) in enumerate(edits):
        edit()
        assert app_counts(prs.to_bytes()) == expected, step
