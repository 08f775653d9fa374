"""Slides, layouts and masters reached from Python, and the slide-list edits.

Every object below a Presentation is a handle: it is checked and resolved
again on each access, follows its element through moves, and becomes stale
when an edit removes what it stood for. The document revision is not
exposed; the tests read it from the text of a stale-handle error. The
slide collection itself outlives every slide-list edit: it counts the
slides afresh on each access.
"""
import operator
import re

import pytest

import kavlo
from kavlo import StaleElementError

import decks

LAYOUT_NAMES = [
    "Title Slide", "Title and Content", "Section Header", "Two Content", "Comparison",
    "Title Only", "Blank", "Content with Caption", "Picture with Caption",
    "Title and Vertical Text", "Vertical Title and Text",
]
FIRST_ID = decks.FIRST_SLIDE_ID
ORDERINGS = [operator.lt, operator.le, operator.gt, operator.ge]


def stale_text(kind, created, now, label, committed, path):
    return (
        f"stale {kind} handle was created at document revision {created}, but the document is now "
        f"at revision {now} (a structural change invalidated it). First invalidated by {label} at "
        f"committed revision {committed}. Re-fetch it with {path}."
    )


def ids(prs):
    return [slide.slide_id for slide in prs.slides]


def revision_seen_by(stale_handle):
    """The current revision, as the stale-handle error of `stale_handle` reports it."""
    with pytest.raises(StaleElementError) as info:
        stale_handle.slide_id
    return int(re.search(r"now at revision (\d+)", str(info.value)).group(1))


# --- SlideCollection as a sequence ------------------------------------------

@pytest.mark.parametrize("count", [0, 1, 3])
def test_length_is_the_live_slide_count(count):
    assert len(decks.open_deck(count).slides) == count


@pytest.mark.parametrize("key,position", [(0, 0), (2, 2), (-1, 2), (-3, 0), (True, 1)])
def test_integer_keys_follow_python_indexing(key, position):
    prs = decks.open_deck(3)
    slide = prs.slides[key]
    assert isinstance(slide, kavlo.Slide)
    assert slide.slide_id == FIRST_ID + position


@pytest.mark.parametrize("count,key", [(3, 3), (3, -4), (3, 2**62), (3, -(2**63)), (0, 0), (0, -1)])
def test_integer_keys_out_of_range(count, key):
    with pytest.raises(IndexError) as info:
        decks.open_deck(count).slides[key]
    assert str(info.value) == "slide index out of range"


@pytest.mark.parametrize("key", [1.0, "0", None, b"\x00", [0], (0,), 2**63, -(2**63) - 1, 2**70])
def test_other_keys_are_refused(key):
    with pytest.raises(TypeError) as info:
        decks.open_deck(3).slides[key]
    assert str(info.value) == "slide indices must be integers or slices"


@pytest.mark.parametrize("key", [
    slice(None), slice(None, None, -1), slice(5, None), slice(1, None), slice(None, -1),
    slice(-2, None), slice(None, None, 2), slice(2, 0, -1), slice(10, -10, -1), slice(-100, 100),
    slice(1, 1), slice(2, 1),
])
def test_slices_give_lists_like_python_lists(key):
    prs = decks.open_deck(3)
    got = prs.slides[key]
    assert type(got) is list
    assert [slide.slide_id for slide in got] == [FIRST_ID, FIRST_ID + 1, FIRST_ID + 2][key]


def test_zero_slice_step_is_refused():
    with pytest.raises(ValueError):
        decks.open_deck(3).slides[::0]


def test_each_access_makes_a_new_handle_on_the_same_slide():
    prs = decks.open_deck(2)
    first, again = prs.slides[0], prs.slides[0]
    assert first is not again
    assert first == again
    assert prs.slides is not prs.slides


def test_iteration_yields_every_slide_in_order():
    prs = decks.open_deck(4)
    assert [slide.slide_id for slide in prs.slides] == [FIRST_ID + k for k in range(4)]
    assert list(decks.open_deck(0).slides) == []


def test_slide_iterator_class_is_private_and_shared():
    prs = decks.open_deck(2)
    it = iter(prs.slides)
    assert type(it).__name__ == "PySlideIterator"
    assert type(it) is type(iter(decks.open_deck(1).slides))
    assert iter(it) is it
    assert not hasattr(kavlo._kavlo, "PySlideIterator")
    assert "PySlideIterator" not in kavlo._kavlo.__all__
    assert [next(it).slide_id, next(it).slide_id] == [FIRST_ID, FIRST_ID + 1]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)


def test_iterator_recounts_after_an_edit():
    prs = decks.open_deck(3)
    it = iter(prs.slides)
    assert next(it).slide_id == FIRST_ID
    prs.slides.remove(prs.slides[2])
    assert [s.slide_id for s in it] == [FIRST_ID + 1]
    it = iter(prs.slides)
    next(it)
    prs.slides.add_slide(prs.slide_layouts[6])
    assert len(list(it)) == 2


def test_sldidlst_is_refused_with_directions():
    with pytest.raises(NotImplementedError) as info:
        decks.open_deck(1).slides._sldIdLst
    assert str(info.value) == (
        "use prs.slides.remove(slide) to delete a slide and "
        "prs.slides.move(old_index, new_index) to reorder"
    )


SLIDE_LIST_EDITS = [
    ("add_slide", lambda sl, prs: sl.add_slide(prs.slide_layouts[6]), 4),
    ("add_slide_at", lambda sl, prs: sl.add_slide_at(prs.slide_layouts[6], 0), 4),
    ("move", lambda sl, prs: sl.move(0, 2), 3),
    ("remove", lambda sl, prs: sl.remove(sl[0]), 2),
]


@pytest.mark.parametrize("name,edit,count", SLIDE_LIST_EDITS, ids=[e[0] for e in SLIDE_LIST_EDITS])
def test_collection_stays_valid_across_slide_list_edits(name, edit, count):
    prs = decks.open_deck(3)
    slides = prs.slides
    first = slides[0]
    it = iter(slides)
    edit(slides, prs)
    assert len(slides) == count
    assert [s.slide_id for s in slides] == ids(prs)
    assert slides[-1] == prs.slides[-1]
    assert len(list(it)) == count
    with pytest.raises(NotImplementedError):
        slides._sldIdLst
    # Only what the edit removed goes stale.
    if name == "remove":
        with pytest.raises(StaleElementError, match="SlideCollection.remove"):
            first.slide_id
    else:
        assert first.slide_id == FIRST_ID
    # The same collection object takes the next edit too.
    slides.add_slide(prs.slide_layouts[6])
    assert len(slides) == count + 1


@pytest.mark.parametrize("owner,member,signature,doc", [
    ("SlideCollection", "move", "($self, from_, to)",
     "Moves the slide at `from_` so that it ends up at index `to`."),
    ("SlideCollection", "remove", "($self, slide)",
     "Removes one slide of this presentation with its notes and owned media."),
    ("SlideLayoutCollection", "index", "($self, slide_layout)",
     "Returns the zero-based index of a layout of this presentation."),
    ("SlideMaster", "slide_layouts", None, "The layouts this master owns, as `prs.slide_layouts` members."),
])
def test_members_present_their_signature_and_text(owner, member, signature, doc):
    attribute = getattr(getattr(kavlo, owner), member)
    assert getattr(attribute, "__text_signature__", None) == signature
    assert attribute.__doc__.startswith(doc)


# --- Slide handles: identity and comparison ----------------------------------

def test_slide_ids_come_from_the_slide_list():
    assert ids(decks.open_deck(3)) == [FIRST_ID, FIRST_ID + 1, FIRST_ID + 2]


def test_slides_compare_by_the_slide_they_stand_for():
    prs = decks.open_deck(3)
    twin = decks.open_deck(3)
    first, second = prs.slides[0], prs.slides[1]
    assert (first == prs.slides[0]) is True
    assert (first != prs.slides[0]) is False
    assert (first == second) is False
    assert (first != second) is True
    assert first != twin.slides[0]
    for other in (prs.slide_layouts[0], prs.slide_master, "slide", None, 0):
        assert (first == other) is False
        assert (first != other) is True


@pytest.mark.parametrize("pick", [
    lambda prs: (prs.slides[0], prs.slides[1]),
    lambda prs: (prs.slide_layouts[0], prs.slide_layouts[1]),
    lambda prs: (prs.slide_masters[0], prs.slide_master),
])
def test_ordering_comparisons_are_refused(pick):
    left, right = pick(decks.open_deck(2))
    for op in ORDERINGS:
        with pytest.raises(TypeError):
            op(left, right)


@pytest.mark.parametrize("pick", [
    lambda prs: prs.slides[0],
    lambda prs: prs.slide_layouts[0],
    lambda prs: prs.slide_master,
])
def test_comparable_handles_are_unhashable(pick):
    with pytest.raises(TypeError):
        hash(pick(decks.open_deck(1)))


# --- SlideCollection.remove --------------------------------------------------

def test_remove_retires_only_the_removed_slide():
    prs = decks.open_deck(3)
    first, middle, last = list(prs.slides)
    assert prs.slides.remove(middle) is None
    assert ids(prs) == [FIRST_ID, FIRST_ID + 2]
    assert first.slide_id == FIRST_ID
    assert last.slide_id == FIRST_ID + 2
    assert last == prs.slides[1]
    assert first == prs.slides[0]
    # The hint names the slide list: index 1 now holds another slide.
    expected = stale_text("slide", 0, 1, "SlideCollection.remove", 1, "prs.slides")
    for access in (lambda: middle.slide_id, lambda: middle.hidden, lambda: prs.slides.remove(middle)):
        with pytest.raises(StaleElementError) as info:
            access()
        assert str(info.value) == expected
        assert isinstance(info.value, kavlo.KavloError)


def test_stale_error_names_the_first_invalidation_and_the_current_revision():
    prs = decks.open_deck(4)
    gone = prs.slides[3]
    prs.slides.remove(gone)
    prs.slides.move(0, 1)
    prs.slides.remove(prs.slides[0])
    with pytest.raises(StaleElementError) as info:
        gone.slide_id
    assert str(info.value) == stale_text("slide", 0, 3, "SlideCollection.remove", 1, "prs.slides")


def test_stale_hint_of_a_removed_slide_names_the_slide_list_whatever_index_it_was_made_for():
    prs = decks.open_deck(3)
    moved = prs.slides[0]
    prs.slides.move(0, 2)
    # Made at revision 1 for index 2, where the slide now sits.
    again = prs.slides[2]
    assert again == moved
    prs.slides.remove(again)
    for handle, created in ((moved, 0), (again, 1)):
        with pytest.raises(StaleElementError) as info:
            handle.slide_id
        assert str(info.value) == stale_text("slide", created, 2, "SlideCollection.remove", 2, "prs.slides")


@pytest.mark.parametrize("position", [0, -1])
def test_remove_at_either_end(position):
    prs = decks.open_deck(3)
    kept = list(prs.slides)
    victim = prs.slides[position]
    gone_id = victim.slide_id
    prs.slides.remove(slide=victim)
    expected = [FIRST_ID + k for k in range(3) if FIRST_ID + k != gone_id]
    assert ids(prs) == expected
    assert [h.slide_id for h in kept if h != victim] == expected


def test_removing_every_slide_leaves_an_empty_list():
    prs = decks.open_deck(3)
    while len(prs.slides):
        prs.slides.remove(prs.slides[0])
    assert list(prs.slides) == []
    assert prs.slides[:] == []
    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert len(reopened.slides) == 0


def test_remove_is_saved():
    prs = decks.open_deck(3)
    prs.slides.remove(prs.slides[0])
    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert ids(reopened) == [FIRST_ID + 1, FIRST_ID + 2]


def test_remove_refuses_a_slide_of_another_presentation():
    prs, twin = decks.open_deck(2), decks.open_deck(2)
    with pytest.raises(ValueError) as info:
        prs.slides.remove(twin.slides[0])
    assert str(info.value) == "slide is not in this collection"
    assert ids(prs) == ids(twin) == [FIRST_ID, FIRST_ID + 1]


@pytest.mark.parametrize("argument", ["slide", None, 0, lambda prs: prs.slide_layouts[0],
                                      lambda prs: prs.slide_master])
def test_remove_refuses_what_is_not_a_slide(argument):
    prs = decks.open_deck(2)
    if callable(argument):
        argument = argument(prs)
    with pytest.raises(TypeError):
        prs.slides.remove(argument)
    assert len(prs.slides) == 2


# --- SlideCollection.move ----------------------------------------------------

@pytest.mark.parametrize("from_,to,order", [
    (0, 2, [1, 2, 0, 3]),
    (3, 0, [3, 0, 1, 2]),
    (-1, 0, [3, 0, 1, 2]),
    (1, -1, [0, 2, 3, 1]),
    (2, 1, [0, 2, 1, 3]),
    (0, 3, [1, 2, 3, 0]),
])
def test_move_reorders_and_handles_follow_their_slides(from_, to, order):
    prs = decks.open_deck(4)
    before = list(prs.slides)
    assert prs.slides.move(from_, to) is None
    assert ids(prs) == [FIRST_ID + k for k in order]
    for number, handle in enumerate(before):
        assert handle.slide_id == FIRST_ID + number
        assert handle == prs.slides[order.index(number)]


def test_move_takes_keywords():
    prs = decks.open_deck(3)
    prs.slides.move(from_=2, to=0)
    assert ids(prs) == [FIRST_ID + 2, FIRST_ID, FIRST_ID + 1]


def test_move_is_saved():
    prs = decks.open_deck(3)
    prs.slides.move(0, -1)
    assert ids(kavlo.Presentation.from_bytes(prs.to_bytes())) == [FIRST_ID + 1, FIRST_ID + 2, FIRST_ID]


@pytest.mark.parametrize("from_,to", [(0, 0), (-1, 3), (1, -3), (-4, 0)])
def test_move_to_the_same_place_publishes_nothing(from_, to):
    prs = decks.open_deck(4)
    ghost = prs.slides.add_slide(prs.slide_layouts[6])
    prs.slides.remove(ghost)
    before = revision_seen_by(ghost)
    prs.slides.move(from_, to)
    assert revision_seen_by(ghost) == before
    assert ids(prs) == [FIRST_ID + k for k in range(4)]


@pytest.mark.parametrize("from_,to", [(0, 4), (4, 0), (-5, 0), (0, -5), (2**62, 0)])
def test_move_out_of_range(from_, to):
    prs = decks.open_deck(4)
    with pytest.raises(IndexError) as info:
        prs.slides.move(from_, to)
    assert str(info.value) == "slide index out of range"


@pytest.mark.parametrize("from_,to,name", [("0", 1, "from_"), (0, 1.5, "to"), (None, 1, "from_")])
def test_move_refuses_non_integers(from_, to, name):
    prs = decks.open_deck(3)
    with pytest.raises(TypeError) as info:
        prs.slides.move(from_, to)
    assert name in str(info.value)


def test_failed_edits_change_nothing():
    prs, twin = decks.open_deck(4), decks.open_deck(4)
    gone = prs.slides[1]
    prs.slides.remove(gone)
    kept = list(prs.slides)
    slides = prs.slides
    failures = [
        (lambda: slides.move(0, 3), IndexError),
        (lambda: slides.move("a", 0), TypeError),
        (lambda: slides.remove(twin.slides[0]), ValueError),
        (lambda: slides.remove("slide"), TypeError),
        (lambda: slides.remove(gone), StaleElementError),
        (lambda: slides[7], IndexError),
        (lambda: slides._sldIdLst, NotImplementedError),
    ]
    for call, error in failures:
        with pytest.raises(error):
            call()
    assert revision_seen_by(gone) == 1
    assert len(slides) == 3
    assert [h.slide_id for h in kept] == ids(prs) == [FIRST_ID, FIRST_ID + 2, FIRST_ID + 3]
    # The claim taken by the failed calls was given back.
    slides.move(0, 1)
    assert revision_seen_by(gone) == 2


# --- Slide accessors: slide_id, hidden, element ------------------------------

def test_hidden_reads_the_show_attribute():
    prs = decks.open_deck(3, hidden={1})
    assert [slide.hidden for slide in prs.slides] == [False, True, False]


def test_hidden_is_written_in_place_and_explicitly():
    prs = decks.open_deck(2)
    slides = prs.slides
    slide = slides[0]
    slide.hidden = True
    assert slide.hidden is True
    assert prs.slides[0].hidden is True
    slide.hidden = False
    assert slide.hidden is False
    assert len(slides) == 2  # no commit happened
    xml = decks.slide_part_xml(prs.to_bytes(), 0)
    assert re.search(rb'<p:sld\b[^>]*\sshow="1"', xml)


def test_hidden_survives_a_save():
    prs = decks.open_deck(3)
    prs.slides[2].hidden = True
    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert [slide.hidden for slide in reopened.slides] == [False, False, True]


@pytest.mark.parametrize("value", [1, 0, None, "yes"])
def test_hidden_accepts_only_bool(value):
    slide = decks.open_deck(1).slides[0]
    with pytest.raises(TypeError) as info:
        slide.hidden = value
    assert "value" in str(info.value)
    assert slide.hidden is False


def test_slide_properties_cannot_be_assigned_or_deleted():
    slide = decks.open_deck(1).slides[0]
    with pytest.raises(AttributeError):
        slide.slide_id = 300
    with pytest.raises(AttributeError):
        del slide.hidden
    assert slide.slide_id == FIRST_ID
    assert slide.hidden is False


def test_element_views_of_slides_layouts_and_masters():
    prs = decks.open_deck(2)
    for owner in (prs.slides[1], prs.slide_layouts[4], prs.slide_master):
        view = owner.element
        assert isinstance(view, kavlo.Element)
        assert view is not owner.element
    gone = prs.slides[1]
    prs.slides.remove(gone)
    with pytest.raises(StaleElementError):
        gone.element


# --- SlideLayoutCollection and SlideLayout -----------------------------------

def test_layout_collection_of_the_template():
    prs = kavlo.Presentation()
    layouts = prs.slide_layouts
    assert len(layouts) == 11
    assert [layout.name for layout in layouts] == LAYOUT_NAMES
    assert layouts[-1] == layouts[10]
    assert layouts[-11] == layouts[0]
    assert [layout.name for layout in layouts[::-3]] == LAYOUT_NAMES[::-3]
    assert layouts[20:] == []


@pytest.mark.parametrize("key", [11, -12, 2**62])
def test_layout_keys_out_of_range(key):
    with pytest.raises(IndexError) as info:
        kavlo.Presentation().slide_layouts[key]
    assert str(info.value) == "slide layout index out of range"


@pytest.mark.parametrize("key", ["0", 1.0, None, 2**63, 2**70])
def test_layout_other_keys_are_refused(key):
    with pytest.raises(TypeError) as info:
        kavlo.Presentation().slide_layouts[key]
    assert str(info.value) == "slide layout indices must be integers or slices"


def test_layout_iteration():
    prs = kavlo.Presentation()
    it = iter(prs.slide_layouts)
    assert type(it).__name__ == "PySlideLayoutIterator"
    assert iter(it) is it
    assert not hasattr(kavlo._kavlo, "PySlideLayoutIterator")
    got = list(it)
    assert got == [prs.slide_layouts[k] for k in range(11)]
    with pytest.raises(StopIteration):
        next(it)


def test_layout_index_gives_the_current_position():
    prs, twin = kavlo.Presentation(), kavlo.Presentation()
    layouts = prs.slide_layouts
    for position, layout in enumerate(layouts):
        assert layouts.index(layout) == position
    assert layouts.index(slide_layout=layouts[-1]) == 10
    with pytest.raises(ValueError) as info:
        layouts.index(twin.slide_layouts[0])
    assert str(info.value) == "layout not in this SlideLayouts collection"
    for wrong in (prs.slide_master, "Blank", None, 3):
        with pytest.raises(TypeError):
            layouts.index(wrong)


def test_layouts_compare_by_the_layout_they_stand_for():
    prs, twin = kavlo.Presentation(), kavlo.Presentation()
    assert prs.slide_layouts[2] == prs.slide_layouts[2]
    assert (prs.slide_layouts[2] != prs.slide_layouts[2]) is False
    assert prs.slide_layouts[2] != prs.slide_layouts[3]
    assert prs.slide_layouts[2] != twin.slide_layouts[2]
    for other in ("Section Header", None, prs.slide_master):
        assert (prs.slide_layouts[2] == other) is False
        assert (prs.slide_layouts[2] != other) is True


def test_layouts_and_their_collection_survive_slide_list_edits():
    prs = decks.open_deck(3)
    layouts = prs.slide_layouts
    layout = layouts[5]
    masters = prs.slide_masters
    master = prs.slide_master
    prs.slides.remove(prs.slides[0])
    prs.slides.move(0, 1)
    assert len(layouts) == 11
    assert layout.name == "Title Only"
    assert layouts.index(layout) == 5
    assert layout == prs.slide_layouts[5]
    assert len(masters) == 1
    assert master == prs.slide_master
    assert len(master.slide_layouts) == 11


# --- SlideMasterCollection and SlideMaster -----------------------------------

def test_master_collection_of_the_template():
    prs = kavlo.Presentation()
    masters = prs.slide_masters
    assert len(masters) == 1
    assert isinstance(masters[0], kavlo.SlideMaster)
    assert masters[0] == masters[-1] == prs.slide_master
    assert masters[1:] == []
    assert masters[::-1] == [prs.slide_master]
    it = iter(masters)
    assert type(it) is type(iter(()))
    assert list(it) == [prs.slide_master]


@pytest.mark.parametrize("key", [1, -2, 2**62])
def test_master_keys_out_of_range(key):
    with pytest.raises(IndexError) as info:
        kavlo.Presentation().slide_masters[key]
    assert str(info.value) == "slide master index out of range"


@pytest.mark.parametrize("key", ["0", 0.0, None, 2**63, 2**70])
def test_master_other_keys_are_refused(key):
    with pytest.raises(TypeError) as info:
        kavlo.Presentation().slide_masters[key]
    assert str(info.value) == "slide master indices must be integers or slices"


def test_masters_compare_by_part_within_one_presentation():
    prs, twin = kavlo.Presentation(), kavlo.Presentation()
    assert prs.slide_master == prs.slide_masters[0]
    assert (prs.slide_master != prs.slide_masters[0]) is False
    assert prs.slide_master != twin.slide_master
    assert (prs.slide_master == prs.slide_layouts[0]) is False


def test_master_lists_its_layouts_as_a_tuple_of_live_handles():
    prs = decks.open_deck(2)
    owned = prs.slide_master.slide_layouts
    assert type(owned) is tuple
    assert list(owned) == [prs.slide_layouts[k] for k in range(11)]
    assert [layout.name for layout in owned] == LAYOUT_NAMES
    prs.slides.remove(prs.slides[0])
    assert owned[3] == prs.slide_layouts[3]


def test_handles_of_another_presentation_are_told_apart():
    prs, twin = decks.open_deck(2), decks.open_deck(2)
    with pytest.raises(ValueError) as info:
        prs.slide_layouts.index(twin.slide_layouts[1])
    assert str(info.value) == "layout not in this SlideLayouts collection"
    with pytest.raises(ValueError) as info:
        prs.slides.remove(twin.slides[1])
    assert str(info.value) == "slide is not in this collection"
    # Each handle still works against its own presentation.
    assert twin.slides[1].slide_id == FIRST_ID + 1
    assert twin.slide_layouts.index(twin.slide_layouts[1]) == 1
