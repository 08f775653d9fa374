"""A short run of the seeded random API driver of tools/: random edits on
the default template with save and reopen checks. Only documented
exceptions may come out; the long sanitizer runs use the tool itself."""
import os
import sys

import pytest

import kavlo

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "corpus"))
import random_api_driver  # noqa: E402


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_edits_save_and_reopen(seed):
    assert random_api_driver.run(kavlo, seed, steps=120, save_every=20) == 120


def test_random_edits_from_a_deck_folder(tmp_path):
    """--decks: files that do not open are skipped, and a seed starts from a
    deck that does (here a saved deck with an extra slide and a table)."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    slide.shapes.add_table(2, 2, 0, 0, 914400, 914400)
    (tmp_path / "good.pptx").write_bytes(prs.to_bytes())
    (tmp_path / "broken.pptx").write_bytes(b"not a zip")
    decks = random_api_driver.openable_decks(kavlo, str(tmp_path))
    assert [name for name, _ in decks] == ["good.pptx"]
    assert random_api_driver.run(kavlo, 5, steps=60, save_every=20, deck=decks[0][1]) == 60
