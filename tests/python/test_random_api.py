"""A short run of the seeded random API driver of tools/: random edits on
the default template with save and reopen checks. Only documented
exceptions may come out; the long sanitizer runs use the tool itself."""
import os
import sys

import pytest

import kavlo

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import random_api_driver  # noqa: E402


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_edits_save_and_reopen(seed):
    assert random_api_driver.run(kavlo, seed, steps=120, save_every=20) == 120
