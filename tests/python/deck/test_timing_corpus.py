"""Every p:timing and p:transition of the deck corpus comes back byte for
byte after its part is written again (tools/corpus/check_timing_corpus.py);
skipped without the corpus."""
import os
import pathlib
import sys

import pytest

CORPUS = pathlib.Path(__file__).resolve().parents[3] / ".." / "shared" / "corpus" / "decks"
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "corpus"))

pytestmark = pytest.mark.skipif(not CORPUS.is_dir(), reason="no deck corpus at ../shared/corpus/decks")


def test_timing_and_transitions_are_written_back_unchanged():
    import check_timing_corpus

    counts, failures = check_timing_corpus.check(CORPUS)
    assert failures == []
    assert counts["p:timing"] > 0 and counts["p:transition"] > 0
