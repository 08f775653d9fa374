"""An allocation failure inside a call raises MemoryError and leaves the deck as it was.

`Presentation._fail_allocation_after(n)` is the module's private test hook:
the n-th allocation checkpoint reached after it throws std::bad_alloc inside
the operation, as a failed allocation there would, and the hook disarms.
It returns how many checkpoints the previous arming still had to pass, so a
call that returns more than 0 after an operation shows that the operation
passed fewer checkpoints than armed and did not fail.
"""
import gc
import sys

import pytest

import kavlo

import decks
from decks import entries, rezip

hook = kavlo.Presentation._fail_allocation_after

# Far more checkpoints than any edit below passes; the sweep must end before.
MAX_CHECKPOINTS = 200


@pytest.fixture(autouse=True)
def disarmed():
    hook(0)
    yield
    hook(0)


def state(prs):
    """Everything the tests compare: package bytes, slides, their XML and sections."""
    return (bytes(prs.to_bytes()), [s.slide_id for s in prs.slides], [s.element.xml for s in prs.slides],
            [(s.name, s.slide_indices) for s in prs.sections], prs.validate())


def replace_first_slide_xml(prs):
    slide = prs.slides[0]
    slide.element.replace_xml(slide.element.xml.replace("Slide 0 box 0", "Replaced"))


EDITS = [
    ("SlideCollection.move", lambda prs: prs.slides.move(0, 2)),
    ("SlideCollection.remove", lambda prs: prs.slides.remove(prs.slides[1])),
    ("Presentation.slide_number_start", lambda prs: setattr(prs, "slide_number_start", 5)),
    ("Presentation.embed_true_type_fonts", lambda prs: setattr(prs, "embed_true_type_fonts", True)),
    ("Element.replace_xml", replace_first_slide_xml),
    ("Presentation.replace_text", lambda prs: prs.replace_text("box", "cell")),
    ("Presentation.replace_all", lambda prs: prs.replace_all([("box", "cell"), ("Slide 1", "Page 1", 2)])),
    ("ShapeCollection.add_textbox", lambda prs: prs.slides[0].shapes.add_textbox(10, 20, 300, 400)),
    ("ShapeCollection.group", lambda prs: prs.slides[1].shapes.group(list(prs.slides[1].shapes))),
    ("Shape.left", lambda prs: setattr(prs.slides[0].shapes[1], "left", 12345)),
    ("Shape.rotation", lambda prs: setattr(prs.slides[2].shapes[0], "rotation", 30.0)),
]


@pytest.mark.parametrize("label, edit", EDITS, ids=[label for label, _ in EDITS])
def test_every_failure_point_of_an_edit_leaves_the_deck_usable(label, edit, tmp_path):
    saved = tmp_path / "after-failure.pptx"
    prs = decks.open_deck(3, shapes=2)
    held = list(prs.slides)  # handles taken before the failures
    before = state(prs)
    failures = 0
    for n in range(1, MAX_CHECKPOINTS):
        hook(n)
        try:
            edit(prs)
        except MemoryError:
            failures += 1
            # The hook fired and disarmed itself; nothing changed, and the
            # handles taken before still reach their slides.
            assert hook(0) == 0
            assert state(prs) == before, f"{label}: failure at checkpoint {n} changed the deck"
            assert [h.slide_id for h in held] == before[1]
            prs.save(str(saved))
            assert saved.read_bytes() == before[0]
            continue
        assert hook(0) > 0, f"{label}: the edit went through although checkpoint {n} should have failed"
        break
    else:
        pytest.fail(f"{label}: still failing after {MAX_CHECKPOINTS} checkpoints")
    assert failures > 0, f"{label}: the edit passes no checkpoint"

    # The edit that finally went through did exactly what it does on a deck
    # that never failed.
    fresh = decks.open_deck(3, shapes=2)
    edit(fresh)
    assert state(prs) == state(fresh)
    assert state(prs) != before
    assert prs.validate() == ()
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert state(again)[1:] == state(prs)[1:]


def broken_deck():
    parts = entries(decks.deck_bytes(2, shapes=2))
    parts["ppt/slides/slide1.xml"] = parts["ppt/slides/slide1.xml"].replace(b'id="3"', b'id="2"')
    parts["ppt/media/image9.png"] = b"\x89PNG\r\n\x1a\n"
    return kavlo.Presentation.from_bytes(rezip(parts))


def test_validation_fails_cleanly_with_or_without_the_interpreter_lock():
    prs = broken_deck()
    expected = prs.validate()
    assert len(expected) == 3
    cls = kavlo.ValidationIssue
    gc.collect()
    refs = sys.getrefcount(cls)
    # Checkpoint 1 fails while the lock is released, 2 to 4 after some issue
    # objects were made; those objects are released again.
    for n in (1, 2, 3, 4):
        hook(n)
        with pytest.raises(MemoryError):
            prs.validate()
        assert hook(0) == 0
        gc.collect()
        assert sys.getrefcount(cls) == refs
        assert prs.validate() == expected
    hook(5)
    assert prs.validate() == expected
    assert hook(0) == 1


def test_a_failed_edit_leaves_no_claim_behind():
    prs = decks.open_deck(2)
    hook(1)
    with pytest.raises(MemoryError):
        prs.slides.move(0, 1)
    # Both a reader and a writer get the deck at once.
    assert [s.slide_id for s in prs.slides] == [256, 257]
    prs.slides.move(0, 1)
    assert [s.slide_id for s in prs.slides] == [257, 256]


def test_the_hook_takes_a_count():
    with pytest.raises(TypeError):
        hook("1")
    with pytest.raises(TypeError):
        hook(1.0)
    with pytest.raises((OverflowError, ValueError)):
        hook(-1)
    assert hook(7) == 0
    assert hook(0) == 7
