"""The slide side of the Python face: adding slides from layouts, slide
accessors, masters and their themes, layouts, one slide's header and footer,
notes text, slide text replacement and slide comparison."""
from __future__ import annotations

import re

import pytest

import kavlo
from decks import deck_bytes, entries, rezip, template_bytes
from kavlo import KavloError, ReplacementCountError, StaleElementError
from kavlo.dml.color import RGBColor


def layout_named(prs: kavlo.Presentation, name: str) -> kavlo.SlideLayout:
    for layout in prs.slide_layouts:
        if layout.name == name:
            return layout
    raise AssertionError(name)


class RevisionProbe:
    """Reads the revision without changing the deck: a slide added and
    removed up front leaves a stale handle whose message names the revision."""

    def __init__(self, prs: kavlo.Presentation):
        ghost = prs.slides.add_slide(prs.slide_layouts[-1])
        prs.slides.remove(ghost)
        self.ghost = ghost

    def __call__(self) -> int:
        with pytest.raises(StaleElementError) as info:
            self.ghost.slide_id
        return int(re.search(r"now at revision (\d+)", str(info.value)).group(1))


def deck(*layouts: str) -> kavlo.Presentation:
    prs = kavlo.Presentation()
    for name in layouts:
        prs.slides.add_slide(layout_named(prs, name))
    return prs


# ---------------------------------------------------------------------------
# End to end


def test_a_deck_built_from_the_template_saves_and_reopens_with_its_values(tmp_path):
    prs = kavlo.Presentation()
    names = ["Title Slide", "Title and Content", "Picture with Caption", "Blank"]
    slides = [prs.slides.add_slide(layout_named(prs, name)) for name in names]
    theme = prs.slide_masters[0].theme
    theme.colors["accent1"] = "#ff8000"
    theme.fonts.major.latin = "Georgia"
    theme.name = "Kavlo\tTheme"
    layout_named(prs, "Blank").name = "Empty"
    hf = slides[1].header_footer
    hf.footer = "Team"
    hf.slide_number = True
    slides[1].notes_text = "first line\nsecond line"
    assert [s.slide_layout.name for s in prs.slides] == ["Title Slide", "Title and Content",
                                                          "Picture with Caption", "Empty"]

    path = tmp_path / "deck.pptx"
    prs.save(path)
    again = kavlo.Presentation(path)
    assert [s.slide_layout.name for s in again.slides] == ["Title Slide", "Title and Content",
                                                            "Picture with Caption", "Empty"]
    theme = again.slide_masters[0].theme
    assert theme.colors["accent1"] == (255, 128, 0)
    assert isinstance(theme.colors["accent1"], RGBColor)
    assert theme.fonts.major.latin == "Georgia"
    assert theme.name == "Kavlo\tTheme"
    hf = again.slides[1].header_footer
    assert (hf.footer, hf.slide_number, hf.date, hf.source) == ("Team", True, None, "slide")
    assert again.slides[1].notes_text == "first line\nsecond line"
    assert again.slides[1].notes_slide.notes_text_frame.text == "first line\nsecond line"
    assert again.slides[0].notes_text is None
    assert again.validate() == ()

    # Parts the edits did not touch keep the template's bytes.
    before = entries(template_bytes())
    after = entries(path.read_bytes())
    changed = {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "[Content_Types].xml",
               "ppt/theme/theme1.xml"}
    blank = next(name for name, data in before.items()
                 if name.startswith("ppt/slideLayouts/slideLayout") and b'name="Blank"' in data)
    changed.add(blank)
    untouched = [name for name in before if name not in changed and not name.startswith("docProps/")]
    assert untouched
    for name in untouched:
        assert after[name] == before[name], name


# ---------------------------------------------------------------------------
# Revisions


def test_structural_edits_advance_the_revision_once_and_in_place_edits_and_no_ops_not_at_all():
    prs = deck("Title Slide", "Title and Content")
    probe = RevisionProbe(prs)
    slide = prs.slides[1]
    layout = layout_named(prs, "Title and Content")
    theme = prs.slide_masters[0].theme

    slide.header_footer.footer = "Same"
    theme.name = "Office Theme"

    cases = [
        ("add_slide", lambda: prs.slides.add_slide(layout), 1),
        ("add_slide_at", lambda: prs.slides.add_slide_at(layout, 0), 1),
        ("duplicate layout", lambda: prs.slide_layouts.duplicate(layout), 1),
        ("remove layout", lambda: prs.slide_layouts.remove(prs.slide_layouts[-1]), 1),
        ("notes_text", lambda: setattr(slide, "notes_text", "n"), 1),
        ("theme colour", lambda: theme.colors.__setitem__("accent2", (1, 2, 3)), 1),
        ("theme colour unchanged still commits", lambda: theme.colors.__setitem__("accent2", (1, 2, 3)), 1),
        ("theme font", lambda: setattr(theme.fonts.minor, "latin", "Arial"), 1),
        ("theme name", lambda: setattr(theme, "name", "Renamed"), 1),
        ("header footer", lambda: setattr(slide.header_footer, "footer", "Other"), 1),
        ("try_replace_text", lambda: slide.try_replace_text("Other", "Else"), 1),
        ("SlideLayout.name", lambda: setattr(layout, "name", "Content"), 0),
        ("Slide.hidden", lambda: setattr(slide, "hidden", True), 0),
        ("theme name unchanged", lambda: setattr(theme, "name", "Renamed"), 0),
        ("header footer unchanged", lambda: setattr(slide.header_footer, "footer", "Else"), 0),
        ("slide_layout unchanged", lambda: setattr(slide, "slide_layout", slide.slide_layout), 0),
        ("try_replace_text without a match", lambda: slide.try_replace_text("absent", "x"), 0),
        ("move in place", lambda: prs.slides.move(0, 0), 0),
    ]
    for name, edit, step in cases:
        before = probe()
        edit()
        assert probe() - before == step, name


# ---------------------------------------------------------------------------
# Slides


def test_add_slide_at_inserts_and_existing_handles_follow():
    prs = deck("Title Slide", "Blank", "Blank")
    third = prs.slides[2]
    third_id = third.slide_id
    new = prs.slides.add_slide_at(layout_named(prs, "Title Slide"), 0)
    assert prs.slides[0] == new
    assert third == prs.slides[3] and third.slide_id == third_id
    appended = prs.slides.add_slide_at(prs.slide_layouts[0], len(prs.slides))
    assert prs.slides[-1] == appended
    with pytest.raises(OverflowError):
        prs.slides.add_slide_at(prs.slide_layouts[0], -1)
    with pytest.raises(TypeError):
        prs.slides.add_slide("Blank")
    other = kavlo.Presentation()
    with pytest.raises(ValueError, match="^layout belongs to a different presentation$"):
        prs.slides.add_slide(other.slide_layouts[0])


def test_slide_accessors():
    prs = deck("Title and Content")
    slide = prs.slides[0]
    assert (slide.hidden, slide.show_master_shapes, slide.follow_master_background) == (False, None, True)
    assert slide.notes_text is None and slide.has_notes_slide is False
    notes = slide.notes_slide
    assert slide.has_notes_slide is True and slide.notes_text == ""
    assert notes.notes_text_frame.text == ""
    slide.slide_layout = layout_named(prs, "Blank")
    assert slide.slide_layout.name == "Blank"
    assert slide.slide_layout == layout_named(prs, "Blank")
    slide.show_master_shapes = False
    assert slide.show_master_shapes is False
    slide.show_master_shapes = None
    assert slide.show_master_shapes is None
    other = kavlo.Presentation()
    for attempt, error, message in [
        (lambda: setattr(slide, "slide_layout", other.slide_layouts[0]), ValueError,
         "slide layout is not in this presentation"),
        (lambda: setattr(slide, "notes_text", None), TypeError, None),
        (lambda: setattr(slide, "show_master_shapes", 1), TypeError, None),
        (lambda: setattr(slide, "follow_master_background", None), TypeError, None),
        (lambda: setattr(slide, "has_notes_slide", True), AttributeError, None),
        (lambda: setattr(slide, "notes_slide", None), AttributeError, None),
    ]:
        with pytest.raises(error) as info:
            attempt()
        if message:
            assert str(info.value) == message


def test_slides_compare_by_owner():
    prs = deck("Blank", "Blank")
    other = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert prs.slides[0] == prs.slides[0]
    assert prs.slides[0] != prs.slides[1]
    assert prs.slides[0] != other.slides[0]
    assert (prs.slides[0] == None) is False and prs.slides[0] != "slide"  # noqa: E711
    with pytest.raises(TypeError):
        prs.slides[0] < prs.slides[1]


def test_try_replace_text_counts_slide_and_notes():
    prs = deck("Title and Content")
    slide = prs.slides[0]
    slide.notes_text = "x-x-x"
    assert slide.try_replace_text("x", "y", notes=False) == 0
    assert slide.try_replace_text("x", "y", expect=3) == 3
    assert slide.notes_text == "y-y-y"
    with pytest.raises(ReplacementCountError) as info:
        slide.try_replace_text("y", "z", expect=0)
    assert str(info.value) == 'expected 0 replacement(s) of "y", found 3'
    assert slide.notes_text == "y-y-y"
    with pytest.raises(ValueError, match=r"^replacement holds U\+0001 at character 2"):
        slide.try_replace_text("y", "a\x01b")
    assert slide.notes_text == "y-y-y"
    with pytest.raises(KavloError, match="^replace text failed: placeholder must not be empty$"):
        slide.try_replace_text("", "z")
    with pytest.raises(OverflowError):
        slide.try_replace_text("a", "b", expect=-1)


# ---------------------------------------------------------------------------
# Masters and themes


def test_theme_reads_and_edits():
    prs = kavlo.Presentation()
    master = prs.slide_masters[0]
    theme = master.theme
    colors = theme.colors
    assert list(colors) == list(colors.keys()) == ["dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3",
                                                   "accent4", "accent5", "accent6", "hlink", "folHlink"]
    assert len(colors) == 12
    colors["dk1"] = "00FF00"
    assert colors["dk1"] == (0, 255, 0)
    with pytest.raises(KeyError):
        colors["accent7"]
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del colors["dk1"]
    fonts = theme.fonts
    fonts.minor.east_asian = ""
    assert fonts.minor.east_asian == ""
    assert master.slide_layouts[0] == prs.slide_layouts[0]
    assert len(master.slide_layouts) == len(prs.slide_layouts)


@pytest.mark.parametrize("attempt, error, message", [
    (lambda t: t.colors.__setitem__("accent7", "000000"), KavloError,
     "edit theme color failed: unknown theme color slot"),
    (lambda t: setattr(t, "name", "a\x01b"), KavloError,
     "edit theme name failed: invalid value: theme name holds U+0001 at character 2, a character XML 1.0 cannot "
     "carry"),
    (lambda t: setattr(t, "name", "\ufffe"), KavloError,
     "edit theme name failed: invalid value: theme name holds U+FFFE at character 1, a character XML 1.0 cannot "
     "carry"),
    (lambda t: setattr(t.fonts.major, "latin", "a\tb"), KavloError,
     "edit theme font failed: typeface contains a control character"),
    (lambda t: t.colors.__setitem__("dk1", "12345"), ValueError,
     "Theme.colors must contain exactly six ASCII hexadecimal digits, optionally preceded by one #"),
    (lambda t: t.colors.__setitem__(1, "000000"), TypeError, None),
    (lambda t: setattr(t, "name", None), TypeError, None),
])
def test_theme_refusals_change_nothing(attempt, error, message):
    prs = kavlo.Presentation()
    theme = prs.slide_masters[0].theme
    before = prs.to_bytes()
    with pytest.raises(error) as info:
        attempt(theme)
    if message is not None:
        assert str(info.value) == message
    assert prs.to_bytes() == before


def test_a_master_without_a_theme_relationship_is_named_by_reads_and_edits():
    parts = entries(template_bytes())
    rels = "ppt/slideMasters/_rels/slideMaster1.xml.rels"
    parts[rels] = parts[rels].replace(
        b'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme"', b'Type="urn:other"')
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    theme = prs.slide_masters[0].theme
    part = "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: "
    for read in (lambda: theme.name, lambda: theme.colors, lambda: theme.fonts):
        with pytest.raises(kavlo.XmlError) as info:
            read()
        assert str(info.value) == part + "slide master has no theme relationship"
    with pytest.raises(kavlo.XmlError) as info:
        theme.name = "x"
    assert str(info.value) == part + "master has no theme relationship"


def test_theme_name_keeps_tab_line_feed_and_carriage_return():
    prs = kavlo.Presentation()
    theme = prs.slide_masters[0].theme
    theme.name = "a\tb\nc\rd"
    assert theme.name == "a\tb\nc\rd"
    xml = entries(bytes(prs.to_bytes()))["ppt/theme/theme1.xml"].decode()
    assert 'name="a&#9;b&#10;c&#13;d"' in xml
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert again.slide_masters[0].theme.name == "a\tb\nc\rd"


# ---------------------------------------------------------------------------
# Layouts


def test_layout_members():
    prs = deck("Title and Content", "Title and Content")
    layout = layout_named(prs, "Title and Content")
    assert [prs.slides.__getitem__(0) == s for s in layout.used_by_slides] == [True, False]
    assert layout.slide_master == prs.slide_masters[0]
    assert layout.show_master_shapes is None and layout.follow_master_background is True
    layout.show_master_shapes = False
    assert layout.show_master_shapes is False
    layout.name = None
    assert layout.name is None
    layout.name = "Back"
    assert layout.name == "Back"
    copy = prs.slide_layouts.duplicate(layout)
    assert copy.name == "Back" and copy != layout
    assert copy.slide_master == layout.slide_master
    assert copy.used_by_slides == ()
    count = len(prs.slide_layouts)
    prs.slide_layouts.remove(copy)
    assert len(prs.slide_layouts) == count - 1
    with pytest.raises(TypeError):
        layout.name = 3


def test_layout_removal_refusals_and_stale_handles():
    prs = deck("Title and Content")
    used = layout_named(prs, "Title and Content")
    with pytest.raises(KavloError, match="^remove layout failed: layout is used or has an unsupported inbound "
                                         "relationship$"):
        prs.slide_layouts.remove(used)
    other = kavlo.Presentation()
    with pytest.raises(ValueError, match="^layout is not in this presentation$"):
        prs.slide_layouts.remove(other.slide_layouts[0])
    with pytest.raises(ValueError, match="^layout not in this SlideLayouts collection$"):
        prs.slide_layouts.index(other.slide_layouts[0])
    index = len(prs.slide_layouts) - 2
    doomed = prs.slide_layouts[index]
    follower = prs.slide_layouts[index + 1]
    prs.slide_layouts.remove(doomed)
    with pytest.raises(StaleElementError) as info:
        doomed.name
    message = str(info.value)
    assert "First invalidated by SlideLayoutCollection.remove at committed revision" in message
    # Index {index} holds the follower now: the hint names the layout list.
    assert message.endswith("Re-fetch it with prs.slide_layouts.")
    assert prs.slide_layouts.index(follower) == index


def test_the_layout_collection_stays_valid_through_duplicate_and_remove():
    prs = deck("Title and Content")
    layouts = prs.slide_layouts
    iterator = iter(layouts)
    count = len(layouts)
    first = layouts[0]
    copy = layouts.duplicate(layouts[0])
    assert len(layouts) == count + 1 and layouts[-1] == copy
    assert layouts.index(copy) == count
    layouts.remove(copy)
    assert len(layouts) == count and layouts[0] == first
    assert len(list(iterator)) == count


# ---------------------------------------------------------------------------
# Header and footer of one slide


def test_header_footer_of_one_slide():
    prs = deck("Title and Content", "Title and Content")
    hf = prs.slides[0].header_footer
    assert (hf.date, hf.date_mode, hf.date_format, hf.date_cache) == (None, "off", None, None)
    assert (hf.footer, hf.footer_present, hf.slide_number, hf.slide_number_present) == (None, False, False, False)
    assert hf.source == hf.policy_source
    hf.date = "auto"
    assert (hf.date, hf.date_mode, hf.date_format) == ("auto", "automatic", "datetime1")
    hf.date_format = "datetime4"
    assert (hf.date_format, hf.date_cache) == ("datetime4", None)
    # The bare type counts as datetime1: a datetime1 field stays as it is.
    hf.date_format = "datetime1"
    hf.date_format = "datetime"
    assert hf.date_format == "datetime1"
    hf.footer = ""
    assert (hf.footer, hf.footer_present, hf.source) == ("", True, "slide")
    hf.slide_number = True
    xml = prs.slides[0].element.xml
    assert 'type="slidenum"' in xml and "<a:t>1</a:t>" in xml and "\u2039#\u203a" not in xml
    assert 'type="sldNum"' not in prs.slides[1].element.xml
    hf.date = "Auto"
    assert (hf.date, hf.date_mode) == ("Auto", "fixed")
    hf.date = None
    assert hf.date_present is False


@pytest.mark.parametrize("attempt, error, message", [
    (lambda hf: setattr(hf, "date_format", "datetime2"), ValueError,
     'the slide has no date field, set header_footer.date = "auto" first'),
    (lambda hf: (setattr(hf, "date", "auto"), setattr(hf, "date_format", "datetime14")), KavloError,
     "set the header and footer failed: use datetime1 to datetime13"),
    (lambda hf: (setattr(hf, "date", "auto"), setattr(hf, "date_format", "DateTime1")), KavloError,
     "set the header and footer failed: use datetime1 to datetime13"),
    (lambda hf: setattr(hf, "footer", "a\x00b"), KavloError,
     "set the header and footer failed: invalid value: footer text holds U+0000 at character 2, a character XML "
     "1.0 cannot carry"),
    (lambda hf: setattr(hf, "slide_number", 1), TypeError, None),
    (lambda hf: setattr(hf, "footer", 1), TypeError, None),
])
def test_header_footer_refusals(attempt, error, message):
    prs = deck("Title and Content")
    hf = prs.slides[0].header_footer
    with pytest.raises(error) as info:
        attempt(hf)
    if message is not None:
        assert str(info.value) == message


# ---------------------------------------------------------------------------
# Notes text frame


def test_notes_text_frame():
    prs = deck("Blank")
    slide = prs.slides[0]
    assert slide.notes_slide.notes_text_frame.text == ""
    frame = slide.notes_slide.notes_text_frame
    frame.text = "one\ntwo"
    assert frame.text == "one\ntwo" and slide.notes_text == "one\ntwo"
    probe = RevisionProbe(prs)
    before = probe()
    frame.text = "one\ntwo"
    assert probe() == before
    with pytest.raises(TypeError):
        frame.text = None


STRUCTURAL_EDITS = {
    "add_slide": lambda prs: prs.slides.add_slide(prs.slide_layouts[6]),
    "add_slide_at": lambda prs: prs.slides.add_slide_at(prs.slide_layouts[6], 1),
    "remove": lambda prs: prs.slides.remove(prs.slides[len(prs.slides) - 1]),
    "move": lambda prs: prs.slides.move(len(prs.slides) - 1, 0),
    "notes_text": lambda prs: setattr(prs.slides[2], "notes_text", "notes"),
}


@pytest.mark.parametrize("edit", STRUCTURAL_EDITS.values(), ids=STRUCTURAL_EDITS.keys())
def test_in_place_edits_survive_structural_edits_and_saves(edit):
    # The deck's slides lie in several chunks of the slide list: edits made
    # in place on slides of each, before and after a structural edit and a
    # save, are all saved.
    prs = kavlo.Presentation.from_bytes(deck_bytes(40, shapes=2))
    ids = [prs.slides[i].slide_id for i in range(40)]
    before = {3: 11, 20: 22, 37: 33}
    for index, left in before.items():
        prs.slides[index].shapes[0].left = left
    edit(prs)
    prs.to_bytes()
    after = {5: 44, 20: 55}
    by_id = {slide.slide_id: slide for slide in prs.slides}
    for index, left in after.items():
        by_id[ids[index]].shapes[1].left = left

    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    by_id = {slide.slide_id: slide for slide in reopened.slides}
    for index, left in before.items():
        if ids[index] in by_id:
            assert by_id[ids[index]].shapes[0].left == left
    for index, left in after.items():
        assert by_id[ids[index]].shapes[1].left == left


def test_notes_given_across_a_long_deck_reach_only_their_slide():
    # Forty slides span several chunks of the slide list; each step gives
    # notes to a slide without them, sets them again, or opens the notes
    # slide, and every slide reads its own notes afterwards.
    prs = kavlo.Presentation.from_bytes(deck_bytes(40))
    steps = [(0, "first"), (39, "last"), (17, "middle"), (17, "middle again"), (25, None), (16, "next to it")]
    expected = {}
    for index, text in steps:
        slide = prs.slides[index]
        if text is None:
            assert slide.notes_slide.notes_text_frame.text == ""
            expected[index] = ""
        else:
            slide.notes_text = text
            expected[index] = text
        assert [s.notes_text for s in prs.slides] == [expected.get(i) for i in range(40)]
    data = prs.to_bytes()
    again = kavlo.Presentation.from_bytes(data)
    assert [s.notes_text for s in again.slides] == [expected.get(i) for i in range(40)]
    assert again.to_bytes() == data


@pytest.mark.parametrize("change, left_out", [
    (lambda x: re.sub(r'<p:sldLayoutId id="\d+"', "<p:sldLayoutId", x, count=1), "master layout entry lacks ID"),
    (lambda x: re.sub(r'<p:sldLayoutId id="\d+"', '<p:sldLayoutId id="-4"', x, count=1), "invalid master layout ID"),
])
def test_a_master_layout_entry_the_list_cannot_hold_is_left_out_and_reported(change, left_out):
    from decks import edit_part
    data = edit_part(kavlo.Presentation().to_bytes(), "ppt/slideMasters/slideMaster1.xml",
                     lambda b: change(b.decode()).encode())
    prs = kavlo.Presentation.from_bytes(data)
    master = prs.slide_masters[0]
    listed = master.slide_layouts
    assert len(listed) == len(prs.slide_layouts) - 1
    assert [layout.name for layout in listed] == [layout.name for layout in prs.slide_layouts][1:]
    assert [(issue.kind, issue.message) for issue in prs.validate()] == [
        ("damaged_part", f'DamagedPart {{ part: "/ppt/slideMasters/slideMaster1.xml", message: "invalid value: {left_out}" }}')]
    # Slides still use the layouts the master lists.
    slide = prs.slides.add_slide(listed[0])
    assert slide.slide_layout.name == listed[0].name
